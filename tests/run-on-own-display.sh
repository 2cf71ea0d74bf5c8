#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, then stops the display. The suite's shards run
# side by side, and on one shared display a window that one shard brings to the front takes the
# keyboard focus from a field that a journey test in another shard is typing into. The server picks
# a free display number itself (-displayfd), so shards, and builds tested side by side, never race
# for one.
set -uo pipefail

if ! command -v Xvfb >/dev/null 2>&1; then
  exec "$@"
fi

numberFile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$numberFile" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$numberFile"' EXIT

for _ in $(seq 200); do
  [ -s "$numberFile" ] && break
  sleep 0.05
done
number=$(head -n 1 "$numberFile")
if [ -z "$number" ]; then
  echo "run-on-own-display: the virtual display did not start" >&2
  exit 1
fi

status=0
DISPLAY=":$number" "$@" || status=$?
exit "$status"
