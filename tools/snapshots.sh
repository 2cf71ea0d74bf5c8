#!/usr/bin/env bash
# Renders the snapshot sheets (tools/snapshots/sheets) into build/snapshots/<sheet>.png and
# <sheet>@2x.png. Extra arguments name the sheets to render (all of them by default).
#   PARVANE_SNAPSHOT_PRESET=release  build with another configured preset (default: asan)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

PRESET="${PARVANE_SNAPSHOT_PRESET:-asan}"
JOBS="${PARVANE_JOBS:-3}"

[ -f "build/$PRESET/CMakeCache.txt" ] || cmake --preset "$PRESET" >/dev/null
cmake --build "build/$PRESET" --target parvane_snapshots -j "$JOBS"

# Without the TLS interception: it can crash the exit-time leak check (see tools/test.sh).
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}"
PROGRAM="$ROOT/build/$PRESET/tools/snapshots/parvane_snapshots"

# Without a sound card the "Audio & Midi" window shows the device the standalone program uses
# there: a private JACK server on its dummy driver, stopped again at the end.
if ! ls /dev/snd/pcm* >/dev/null 2>&1 && command -v jackd >/dev/null 2>&1; then
  JACK_NAME="parvane-snapshots-$$"
  jackd -n "$JACK_NAME" --no-realtime -d dummy -r 44100 -p 512 >/dev/null 2>&1 &
  JACK_PID=$!
  trap 'kill "$JACK_PID" 2>/dev/null || true; wait "$JACK_PID" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do [ -e "/dev/shm/jack_${JACK_NAME}_$(id -u)_0" ] && break; sleep 0.1; done
  export JACK_DEFAULT_SERVER="$JACK_NAME"
  export PARVANE_AUDIO_DEVICE_TYPE="${PARVANE_AUDIO_DEVICE_TYPE:-JACK}"
fi
OUT="$ROOT/build/snapshots"

if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$PROGRAM" "$OUT" "$@"
else
  "$PROGRAM" "$OUT" "$@"
fi
