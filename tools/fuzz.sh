#!/usr/bin/env bash
# Builds the fuzz targets of the XML and JSON readers (tools/fuzz) in build/fuzz and runs each for
# the given number of seconds (default 600), on a corpus seeded from the stand-in service's replies
# and preset file and from tools/fuzz/seeds (texts of many entities, references and escapes, and
# references at the edges of Unicode). Not part of CI. Usage: tools/fuzz.sh [seconds] [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-600}"
JOBS="${2:-1}"

cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPARVANE_SANITIZERS="address;undefined" -DPARVANE_BUILD_FUZZERS=ON -DPARVANE_BUILD_TESTS=OFF \
  -DPARVANE_BUILD_PLUGIN=OFF >/dev/null
cmake --build build/fuzz --target parvane_xml_fuzzer parvane_json_fuzzer -j "${PARVANE_JOBS:-3}"

seed() {
  local corpus="$1"; shift
  mkdir -p "$corpus"
  for f in "$@"; do cp -n "$f" "$corpus/" 2>/dev/null || true; done
}
seed build/fuzz/corpus-xml tools/content_service/fixtures/files/presets/*.fx tools/fuzz/seeds/xml/*
seed build/fuzz/corpus-json tools/content_service/fixtures/*.json tests/data/service-replies/*.json \
  tools/fuzz/seeds/json/*

# Every target runs its time even when an earlier one stops; the script fails if any did. With more
# than one job, libFuzzer writes each job's output to fuzz-N.log, kept here per target as
# KIND-fuzz-N.log, with the runs of each job shown at the end.
stopped=()
for kind in xml json; do
  echo "== $kind reader, ${SECONDS_EACH}s"
  rm -f build/fuzz/fuzz-*.log
  if ! (cd build/fuzz && "./tools/fuzz/parvane_${kind}_fuzzer" -max_total_time="$SECONDS_EACH" -max_len=4096 \
      -timeout=10 -rss_limit_mb=4096 -jobs="$JOBS" -workers="$JOBS" -print_final_stats=1 "corpus-$kind"); then
    stopped+=("$kind")
  fi
  for log in build/fuzz/fuzz-*.log; do
    [ -e "$log" ] || continue
    kept="build/fuzz/$kind-$(basename "$log")"
    mv "$log" "$kept"
    echo "$kept: $(grep -h 'stat::number_of_executed_units' "$kept" || echo 'no final count')"
  done
done

if [ "${#stopped[@]}" -gt 0 ]; then
  echo "== stopped with a report: ${stopped[*]}" >&2
  exit 1
fi
echo "== every target ran its time"
