#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS_DIR SECONDS [SEED_GENERATOR]
# Writes the seed corpus (when a generator is given), then fuzzes for SECONDS;
# with SALVORA_FUZZ_RUNS set, from seed 1 for that many inputs at most.
set -euo pipefail
fuzzer=$1 corpus=$2 seconds=$3 seeds=${4:-}
if [ ! -x "$fuzzer" ]; then
  echo "fuzzer not built: $fuzzer" >&2
  exit 1
fi
mkdir -p "$corpus"
if [ -n "$seeds" ]; then
  "$seeds" "$corpus"
fi
artifacts="$corpus/../$(basename "$fuzzer")-artifacts"
mkdir -p "$artifacts"
repeatable=()
if [ -n "${SALVORA_FUZZ_RUNS:-}" ]; then
  repeatable=(-seed=1 -runs="$SALVORA_FUZZ_RUNS")
fi
exec "$fuzzer" "${repeatable[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
