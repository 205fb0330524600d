#!/usr/bin/env bash
# The builder's deflate levels: size and packing time of the benchmark corpus (make_corpus.py) at each level
# asked for, in one run on the same machine, on one thread so that the levels compare alone. Each level runs
# RUNS times into a fresh output (wall time, the median is reported); sizes are those of the archive without
# the stub.
#
# Usage: bench/compare_levels.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS] [LEVEL...]
#   BUILD_DIR  where tavro-sfx and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory for the corpus and the outputs (default: /tmp/tavro-level-compare)
#   SCALE      percent of the full corpus size (default 10)
#   RUNS       timed runs per level (default 3)
#   LEVEL      the levels to compare (default: 1 6 9 10 11 12)
# Needs: python3, unzip.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-level-compare
SCALE=10
RUNS=3
source "$(dirname "$0")/bench_options.sh"
shift $((OPTIND - 1))
LEVELS=("$@")
[ ${#LEVELS[@]} -gt 0 ] || LEVELS=(1 6 9 10 11 12)
MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
[ -x "$MKSFX" ] || { echo "missing: $MKSFX (build tavro-mksfx and tavro-sfx first)" >&2; exit 1; }

source "$(dirname "$0")/bench_corpus.sh"
make_bench_corpus

median() { python3 -c 'import statistics,sys; print("%.3f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }
STUB=$(stat -c %s "$(dirname "$MKSFX")/tavro-sfx")  # --small below

echo
echo "| level | median time (s) | archive (bytes) | size against level 6 |"
echo "|---|---|---|---|"
declare -A TIME SIZE
for level in 6 "${LEVELS[@]}"; do
    [ -n "${SIZE[$level]:-}" ] && continue
    output=$OUT/corpus-$level.sfx
    times=()
    for _ in $(seq "$RUNS"); do
        rm -f "$output"
        start=$(date +%s.%N)
        (cd "$WORK_DIR" && "$MKSFX" --small --quiet --no-default-options --threads 1 --level "$level" corpus "$output") </dev/null
        end=$(date +%s.%N)
        times+=("$(python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$start" "$end")")
    done
    unzip -qq -t "$output"
    TIME[$level]=$(median "${times[@]}")
    SIZE[$level]=$(( $(stat -c %s "$output") - STUB ))
done
for level in "${LEVELS[@]}"; do
    ratio=$(python3 -c 'import sys; print("%.4f" % (int(sys.argv[1]) / int(sys.argv[2])))' "${SIZE[$level]}" "${SIZE[6]}")
    echo "| $level | ${TIME[$level]} | ${SIZE[$level]} | $ratio |"
done
echo
echo "every output: unzip -t passed"
