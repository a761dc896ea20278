#!/usr/bin/env bash
# run-fuzzer.sh FUZZER CORPUS_DIR RUNS [SEED_GENERATOR]
# The fuzz case ctest runs: the seed corpus written afresh (when a generator
# is given), then RUNS inputs from a fixed seed, so every run does the same.
# Longer random runs are made by hand, outside CI: run the fuzzer itself over
# the corpus with -max_total_time.
set -euo pipefail
fuzzer=$1 corpus=$2 runs=$3 seeds=${4:-}
if [ ! -x "$fuzzer" ]; then
  echo "fuzzer not built: $fuzzer" >&2
  exit 1
fi
# Inputs a previous run added would change what this one does.
rm -rf "$corpus"
mkdir -p "$corpus"
if [ -n "$seeds" ]; then
  "$seeds" "$corpus"
fi
artifacts="$corpus/../$(basename "$fuzzer")-artifacts"
mkdir -p "$artifacts"
# Without address randomisation: code whose paths follow addresses (hashes
# of pointers) would otherwise steer the coverage feedback apart.
exec setarch "$(uname -m)" -R "$fuzzer" -seed=1 -runs="$runs" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus"
