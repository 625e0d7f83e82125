#!/bin/sh
# fuzz_for.sh SECONDS HARNESS CORPUS WORKDIR [FLAGS...]
# Replays every input of the committed CORPUS, then fuzzes for SECONDS more,
# starting from that corpus. New inputs go to WORKDIR/new and a crashing
# input to WORKDIR/ (the committed corpus is never written). libFuzzer counts
# its time from the start, loading included, so the fuzzing run is given the
# replay's time on top. The last lines of each step give the number of
# executions. The fuzzing starts from a fixed seed (QUILLON_FUZZ_SEED, 1 by
# default), so that the test run explores the same inputs every time; give
# another seed to explore further. FLAGS go to both steps.
set -e
seconds=$1 harness=$2 corpus=$3 work=$4
shift 4
# The editor's harnesses run Mesa and Pango under the sanitizers: they need
# more memory than libFuzzer's default limit of 2 GB.
limits="-rss_limit_mb=6144 -timeout=60"
mkdir -p "$work/new"
start=$(date +%s)
"$harness" -runs=0 $limits "$@" -artifact_prefix="$work/" "$corpus"
replay=$(( $(date +%s) - start ))
echo "replayed $corpus in $replay s"
exec "$harness" -seed="${QUILLON_FUZZ_SEED:-1}" -max_total_time=$(( seconds + replay + 1 )) $limits "$@" -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/new" "$corpus"
