#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same tests
# under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan) and
# under ThreadSanitizer (build-tsan), the Windows build under Wine
# (build-win), then each fuzz target for ZELTRIX_FUZZ_SECONDS (60; 0 leaves
# them out) seconds (build-fuzz). Every stage runs even when an earlier one
# failed; the exit code is 1 if any did.
source "$(dirname "$0")/scripts/common.sh"

failed=()
stages=0
runner=()
# run_tests NAME DIR [ctest options...], through "${runner[@]}" when set.
run_tests() {
  local name="$1" dir="$2"
  shift 2
  echo "== $name tests" >&2
  stages=$((stages + 1))
  (cd "$dir" && "${runner[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@") || failed+=("$name")
}

zeltrix_build
run_tests normal "$ZELTRIX_BUILD"

# The instrumented builds leave out the benchmarks, which measure speed. The
# Qt viewer's tests run under ASan (Qt's own code is not instrumented, but its
# allocations are watched); ThreadSanitizer would take Qt's uninstrumented
# threads for races, so that build has no viewer, and nothing to install.
zeltrix_build_in "$ZELTRIX_ROOT/build-asan" -DZELTRIX_SANITIZE="address;undefined" -DZELTRIX_BENCH=OFF
run_tests AddressSanitizer+UndefinedBehaviorSanitizer "$ZELTRIX_ROOT/build-asan"
zeltrix_build_in "$ZELTRIX_ROOT/build-tsan" -DZELTRIX_SANITIZE=thread -DZELTRIX_BENCH=OFF -DZELTRIX_VIEWER=OFF
# GCC 12's ThreadSanitizer cannot lay out its shadow memory under the wider
# address randomisation of newer kernels; the tests do not need it.
if setarch "$(uname -m)" -R true 2>/dev/null; then runner=(setarch "$(uname -m)" -R); fi
run_tests ThreadSanitizer "$ZELTRIX_ROOT/build-tsan" -E '^InstallTree$'
runner=()

# The Windows program, cross-built with mingw-w64; its tests run under Wine,
# the end-to-end run on a virtual display against the normal build's renderer.
zeltrix_build_in "$ZELTRIX_ROOT/build-win" -DCMAKE_TOOLCHAIN_FILE="$ZELTRIX_ROOT/cmake/mingw-w64.cmake" \
  -DZELTRIX_BENCH=OFF -DZELTRIX_HOST_RENDER="$ZELTRIX_BUILD/tools/zeltrix-render"
export WINEPREFIX="$ZELTRIX_ROOT/build-win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
run_tests Windows "$ZELTRIX_ROOT/build-win"

fuzz_seconds="${ZELTRIX_FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing" >&2
  stages=$((stages + 1))
  "$ZELTRIX_ROOT/fuzz/run.sh" "$fuzz_seconds" || failed+=(fuzzing)
fi

echo "stages: $((stages - ${#failed[@]})) passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
