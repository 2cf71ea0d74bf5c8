#!/usr/bin/env bash
# Builds the test configurations and runs their tests through ctest; CI runs exactly this. Without
# PARVANE_TEST_PRESET it runs the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
# (preset asan) and then the concurrency tests under ThreadSanitizer (preset tsan); with it, that
# preset's tests alone. Starts a virtual display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
bash tools/check-format.sh
python3 tools/check-includes.py

if [ -n "${PARVANE_TEST_PRESET:-}" ]; then
  PRESETS=("$PARVANE_TEST_PRESET")
else
  PRESETS=(asan tsan)
fi
JOBS="${PARVANE_JOBS:-$(nproc)}"

# The runtime of this clang (14) takes a dynamic TLS block that happens to start 16 bytes into a page
# for one with an old glibc's header and reads a range from the two words before it; the exit-time
# leak check then scans that range and dies ("Tracer caught signal 11", no leak report) now and then.
# Without the interception the leak check no longer scans dynamic TLS, which no test relies on.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_init_order=1:intercept_tls_get_addr=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# JUCE keeps a few process-lifetime singletons (fonts, the message manager's leaked statics) that
# LeakSanitizer cannot tell from leaks.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
# Races inside JUCE that cannot be mended here; each entry says why. Every report fails the run.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$PWD/tests/tsan.supp:print_suppressions=0:second_deadlock_stack=1}"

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
  echo "What failed in build/$1:"
  grep -hE '^\[  FAILED  \] [A-Za-z_][A-Za-z0-9_/]*\.[A-Za-z0-9_/]+' "build/$1/Testing/Temporary/LastTest.log" \
    | sed -E 's/ \([0-9]+ ms\)$//' | sort -u || true
  grep -hE '^SUMMARY: [A-Za-z]+Sanitizer' "build/$1/Testing/Temporary/LastTest.log" | sort -u || true
  # A shard can also fail after its last test: a thread outlives the run, or the leak check itself dies.
  grep -hE '^Threads still running at exit: |^==[0-9]+==LeakSanitizer has encountered a fatal error' \
    "build/$1/Testing/Temporary/LastTest.log" | sed -E 's/^==[0-9]+==//' | sort -u || true
}

# The ThreadSanitizer build runs the concurrency tests (ctest label "concurrency"); every other build
# runs the whole suite (label "suite"). The whole output of a failed shard is kept. Each step's time
# is told, so a slow one shows in the CI log.
run_preset() {
  local preset="$1" label=suite started
  [ "$preset" = tsan ] && label=concurrency
  started=$SECONDS
  # Called where a failure is handled (below), so errexit does not apply inside: each step says.
  cmake --preset "$preset" >/dev/null || return 1
  cmake --build "build/$preset" --target parvane_tests -j "$JOBS" || return 1
  echo "== $preset: built in $((SECONDS - started)) s"
  started=$SECONDS
  local status=0
  (cd "build/$preset" && run_ctest --output-on-failure -j "$JOBS" --test-output-size-failed 4000000 -L "^$label\$") ||
    status=$?
  echo "== $preset: tests ($label) ran in $((SECONDS - started)) s"
  [ "$status" -eq 0 ] || print_failures "$preset"
  return "$status"
}

# A failing build or suite does not keep the next one from running: CI then reports both.
failed=()
for preset in "${PRESETS[@]}"; do
  run_preset "$preset" || failed+=("$preset")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed: ${failed[*]}"
  exit 1
fi
