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

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$ROOT/tests/lsan.supp:print_suppressions=0}"
PROGRAM="$ROOT/build/$PRESET/tools/snapshots/parvane_snapshots"
OUT="$ROOT/build/snapshots"

if [ -z "${DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24" "$PROGRAM" "$OUT" "$@"
else
  "$PROGRAM" "$OUT" "$@"
fi
