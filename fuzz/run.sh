#!/usr/bin/env bash
# Builds the fuzz targets (clang, with AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs each for SECONDS
# (default 60), all at once, starting from the seeds in fuzz/corpus/.
#   fuzz/run.sh [SECONDS] [TARGET...]     targets: formula command_line params
# New inputs go to build-fuzz/corpus/TARGET, findings to
# build-fuzz/findings/TARGET/; the repository's seeds are only read.
source "$(dirname "$0")/../scripts/common.sh"

seconds="${1:-60}"
[ $# -gt 0 ] && shift
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(formula command_line params)

build="$ZELTRIX_ROOT/build-fuzz"
# fuzz/coverage_ignore.txt: functions left out of libFuzzer's coverage.
zeltrix_build_in "$build" -DCMAKE_CXX_COMPILER=clang++ -DZELTRIX_FUZZ=ON \
  -DZELTRIX_SANITIZE="address;undefined" -DZELTRIX_TESTS=OFF -DZELTRIX_BENCH=OFF -DZELTRIX_VIEWER=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize-coverage-ignorelist=$ZELTRIX_ROOT/fuzz/coverage_ignore.txt"

pids=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target" "$build/findings/$target"
  "$build/fuzz/${target}_fuzz" "$build/corpus/$target" "$ZELTRIX_ROOT/fuzz/corpus/$target" \
    -max_total_time="$seconds" -max_len=4096 -timeout=60 -print_final_stats=1 \
    -artifact_prefix="$build/findings/$target/" >"$build/$target.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if wait "${pids[$i]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$target.log")"
    echo "fuzz $target: ${runs:-?} inputs in ${seconds} s, no finding"
  else
    status=1
    echo "fuzz $target: FINDING (log: $build/$target.log)"
    tail -n 40 "$build/$target.log"
    for finding in "$build/findings/$target"/*; do
      [ -e "$finding" ] && echo "  reproduce: $build/fuzz/${target}_fuzz $finding"
    done
  fi
done
exit "$status"
