#!/usr/bin/env bash
# Builds the test configuration (AddressSanitizer + UndefinedBehaviorSanitizer, warnings as errors)
# and runs every test through ctest. Starts a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/check-format.sh
python3 tools/check-includes.py

PRESET="${PARVANE_TEST_PRESET:-asan}"
JOBS="${PARVANE_JOBS:-$(nproc)}"

cmake --preset "$PRESET" >/dev/null
cmake --build "build/$PRESET" --target parvane_tests -j "$JOBS"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# JUCE keeps a few process-lifetime singletons (fonts, the message manager's leaked statics) that
# LeakSanitizer cannot tell from leaks.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
# Races inside JUCE that cannot be mended here; each entry says why. Every report fails the run.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:print_suppressions=0:second_deadlock_stack=1}"

# The ThreadSanitizer build runs the concurrency tests (ctest label "concurrency"); every other build
# runs the whole suite (label "suite"). The whole output of a failed shard is kept.
if [ "$PRESET" = tsan ]; then
  LABEL=concurrency
else
  LABEL=suite
fi
CTEST_ARGS=(--output-on-failure -j "$JOBS" --test-output-size-failed 4000000 -L "^$LABEL\$")

run_ctest() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest "$@"
  else
    ctest "$@"
  fi
}

# A failed shard's output is long and a CI log may keep only its head and tail, so the run ends by
# naming what failed.
print_failures() {
  echo "What failed:"
  grep -hE '^\[  FAILED  \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' Testing/Temporary/LastTest.log \
    | sed -E 's/ \([0-9]+ ms\)$//' | sort -u || true
  grep -hE '^SUMMARY: [A-Za-z]+Sanitizer' Testing/Temporary/LastTest.log | sort -u || true
}

cd "build/$PRESET"
if run_ctest "${CTEST_ARGS[@]}"; then
  exit 0
fi
print_failures
exit 1
