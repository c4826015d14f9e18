#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the same tests
# under AddressSanitizer with UndefinedBehaviorSanitizer (build-asan) and
# under ThreadSanitizer (build-tsan), the Windows build under Wine
# (build-win), then each fuzz target for ZELTRIX_FUZZ_SECONDS (60; 0 leaves
# them out) seconds (build-fuzz). Every stage runs even when an earlier one
# failed, its build included; the exit code is 1 if any did.
#   ./test.sh                     every stage
#   ./test.sh normal asan ...     the stages named: normal asan tsan windows fuzz
source "$(dirname "$0")/scripts/common.sh"

all_stages=(normal asan tsan windows fuzz)
chosen=("$@")
[ ${#chosen[@]} -eq 0 ] && chosen=("${all_stages[@]}")
for stage in "${chosen[@]}"; do
  case " ${all_stages[*]} " in
    *" $stage "*) ;;
    *) echo "unknown stage: $stage (stages: ${all_stages[*]})" >&2; exit 2 ;;
  esac
done
wanted() {
  case " ${chosen[*]} " in *" $1 "*) return 0 ;; esac
  return 1
}

failed=()
passed=0
# run_tests NAME DIR [ctest options...], through "${runner[@]}" when set.
runner=()
run_tests() {
  local name="$1" dir="$2"
  shift 2
  echo "== $name tests" >&2
  if (cd "$dir" && "${runner[@]}" ctest --output-on-failure -j "$(nproc)" --timeout 600 "$@"); then
    passed=$((passed + 1))
  else
    failed+=("$name")
  fi
}
build_failed() {
  echo "== $1: the build failed" >&2
  failed+=("$1")
}

if wanted normal; then
  if zeltrix_build; then run_tests normal "$ZELTRIX_BUILD"; else build_failed normal; fi
fi

# The instrumented builds leave out the benchmarks, which measure speed. The
# Qt viewer's tests run under ASan (Qt's own code is not instrumented, but its
# allocations are watched); ThreadSanitizer would take Qt's uninstrumented
# threads for races, so that build has no viewer, and nothing to install.
if wanted asan; then
  if zeltrix_build_in "$ZELTRIX_ROOT/build-asan" -DZELTRIX_SANITIZE="address;undefined" -DZELTRIX_BENCH=OFF; then
    run_tests AddressSanitizer+UndefinedBehaviorSanitizer "$ZELTRIX_ROOT/build-asan"
  else
    build_failed AddressSanitizer+UndefinedBehaviorSanitizer
  fi
fi
if wanted tsan; then
  if zeltrix_build_in "$ZELTRIX_ROOT/build-tsan" -DZELTRIX_SANITIZE=thread -DZELTRIX_BENCH=OFF -DZELTRIX_VIEWER=OFF; then
    # GCC 12's ThreadSanitizer cannot lay out its shadow memory under the wider
    # address randomisation of newer kernels; the tests do not need it.
    if setarch "$(uname -m)" -R true 2>/dev/null; then runner=(setarch "$(uname -m)" -R); fi
    run_tests ThreadSanitizer "$ZELTRIX_ROOT/build-tsan" -E '^InstallTree$'
    runner=()
  else
    build_failed ThreadSanitizer
  fi
fi

# The Windows program, cross-built with mingw-w64; its tests run under Wine,
# the end-to-end run on a virtual display against the normal build's renderer.
if wanted windows; then
  if zeltrix_build_in "$ZELTRIX_ROOT/build-win" -DCMAKE_TOOLCHAIN_FILE="$ZELTRIX_ROOT/cmake/mingw-w64.cmake" \
    -DZELTRIX_BENCH=OFF -DZELTRIX_HOST_RENDER="$ZELTRIX_BUILD/tools/zeltrix-render" &&
    { [ -x "$ZELTRIX_BUILD/tools/zeltrix-render" ] || zeltrix_build --target zeltrix-render; }; then
    # The build's own Wine prefix, which its tests use too; only its server
    # is stopped at the end, no other Windows program of the user's.
    export WINEPREFIX="$ZELTRIX_ROOT/build-win/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    timeout 300 wineboot --init >/dev/null 2>&1 || true
    # Under load Wine now and then fails to start a test's process (no
    # output, gone within milliseconds): such a test runs once more, and
    # one that fails twice fails.
    run_tests Windows "$ZELTRIX_ROOT/build-win" --repeat until-pass:2
    wineserver -k 2>/dev/null || true
    unset WINEPREFIX
  else
    build_failed Windows
  fi
fi

fuzz_seconds="${ZELTRIX_FUZZ_SECONDS:-60}"
if wanted fuzz && [ "$fuzz_seconds" -gt 0 ]; then
  echo "== fuzzing" >&2
  if "$ZELTRIX_ROOT/fuzz/run.sh" "$fuzz_seconds"; then passed=$((passed + 1)); else failed+=(fuzzing); fi
fi

echo "stages: $passed passed, ${#failed[@]} failed"
if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
