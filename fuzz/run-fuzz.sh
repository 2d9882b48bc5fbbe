#!/bin/sh
# Runs one libFuzzer target for a fixed time from the seeds its replay program writes.
#   run-fuzz.sh FUZZER REPLAY CORPUS_DIR SECONDS [extra libFuzzer options]
# Findings (crash-*, leak-*, timeout-* files) land in CORPUS_DIR/../findings-<target>.
set -eu
fuzzer=$1
replay=$2
corpus=$3
seconds=$4
shift 4
findings="$(dirname "$corpus")/findings-$(basename "$corpus")"
mkdir -p "$corpus" "$findings"
"$replay" --write-seeds "$corpus"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -close_fd_mask=1 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus"
