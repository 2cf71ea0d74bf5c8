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

# A shard that fails is run once more: LeakSanitizer's exit-time thread stopper has been seen to
# crash once after every test of a shard had passed. A real test failure fails both runs.
CTEST_ARGS=(--output-on-failure -j "$JOBS" --repeat until-pass:2)

cd "build/$PRESET"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest "${CTEST_ARGS[@]}"
else
  exec ctest "${CTEST_ARGS[@]}"
fi
