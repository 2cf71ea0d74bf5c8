#!/usr/bin/env bash
# Installs everything, builds Parvane (standalone program and VST3) in Release and starts the
# standalone program. Without a display it runs under Xvfb; without a sound card it plays through
# JACK's dummy driver. Extra arguments are passed to the program.
#   PARVANE_RUN_SECONDS=N  stop the program after N seconds (for scripted runs)
#   PARVANE_SCREENSHOT=F   with Xvfb, save a screenshot of the screen to F just before stopping
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

bash tools/install-deps.sh

cmake --preset release >/dev/null
cmake --build build/release --target Parvane_Standalone Parvane_VST3 -j "${PARVANE_JOBS:-$(nproc)}"

APP="$ROOT/build/release/Parvane_artefacts/Release/Standalone/Parvane"
echo "Built: $APP"
echo "Built: $ROOT/build/release/Parvane_artefacts/Release/VST3/Parvane.vst3"

cleanup_pids=()
cleanup() {
  for pid in "${cleanup_pids[@]:-}"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 -1 90); do
    [ -e "/tmp/.X11-unix/X$n" ] || { DISPLAY_NUM=$n; break; }
  done
  Xvfb ":$DISPLAY_NUM" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
  cleanup_pids+=("$!")
  export DISPLAY=":$DISPLAY_NUM"
  sleep 1
  HEADLESS=1
fi

# No sound card: give the program a real audio clock through JACK's dummy driver, on a server of
# its own (another JACK server on the machine, a test's for example, is not the default one).
if ! ls /dev/snd/pcm* >/dev/null 2>&1; then
  JACK_NAME="parvane-run-$$"
  jackd -n "$JACK_NAME" --no-realtime -d dummy -r 44100 -p 512 >/dev/null 2>&1 &
  cleanup_pids+=("$!")
  for _ in $(seq 100); do [ -e "/dev/shm/jack_${JACK_NAME}_$(id -u)_0" ] && break; sleep 0.1; done
  export JACK_DEFAULT_SERVER="$JACK_NAME"
  # The program opens the device type named here instead of its saved or default one.
  export PARVANE_AUDIO_DEVICE_TYPE="${PARVANE_AUDIO_DEVICE_TYPE:-JACK}"
fi

# The maker's content service is not reachable from here: the program talks to our loopback
# stand-in unless PARVANE_CONTENT_SERVICE_URL already names a service.
if [ -z "${PARVANE_CONTENT_SERVICE_URL:-}" ]; then
  SERVICE_PORT_FILE="$(mktemp)"
  python3 tools/content_service/server.py --port 0 > "$SERVICE_PORT_FILE" 2>/dev/null &
  cleanup_pids+=("$!")
  for _ in $(seq 50); do [ -s "$SERVICE_PORT_FILE" ] && break; sleep 0.1; done
  export PARVANE_CONTENT_SERVICE_URL="http://127.0.0.1:$(head -n1 "$SERVICE_PORT_FILE")/"
  rm -f "$SERVICE_PORT_FILE"
  echo "Content service (loopback stand-in): $PARVANE_CONTENT_SERVICE_URL"
fi

if [ -n "${PARVANE_RUN_SECONDS:-}" ]; then
  "$APP" "$@" &
  APP_PID=$!
  sleep "$PARVANE_RUN_SECONDS"
  if [ -n "${PARVANE_SCREENSHOT:-}" ] && [ -n "${HEADLESS:-}" ]; then
    import -display "$DISPLAY" -window root "$PARVANE_SCREENSHOT" && echo "Screenshot: $PARVANE_SCREENSHOT"
  fi
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
else
  "$APP" "$@"
fi
