#!/usr/bin/env bash
# Packing a folder: tavro-mksfx FOLDER OUTPUT against zip -r -6 and a makeself-style tar | gzip -6, on the
# benchmark corpus (make_corpus.py), in one run on the same machine. Each command runs RUNS times into a
# fresh output (wall time, the median is reported) and must succeed; the sizes are those of the outputs.
#
# Usage: bench/compare_pack.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS]
#   BUILD_DIR  where tavro-sfx and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory for the corpus and the outputs (default: /tmp/tavro-pack-compare)
#   SCALE      percent of the full corpus size (default 100: about 250 MB of files, 20,000 small files)
#   RUNS       timed runs per command (default 3)
# Needs: python3, zip, tar, gzip.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-pack-compare
SCALE=100
RUNS=3
source "$(dirname "$0")/bench_options.sh"
for tool in python3 zip tar gzip; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
[ -x "$MKSFX" ] || { echo "missing: $MKSFX (build tavro-mksfx and tavro-sfx first)" >&2; exit 1; }

source "$(dirname "$0")/bench_corpus.sh"
make_bench_corpus

# label^output^command line (run in WORK_DIR)
COMMANDS=(
    "tavro-mksfx^$OUT/corpus.sfx^$MKSFX --small --quiet corpus $OUT/corpus.sfx"
    "tavro-mksfx --threads 1^$OUT/corpus-1.sfx^$MKSFX --small --quiet --threads 1 corpus $OUT/corpus-1.sfx"
    "zip -r -6^$OUT/corpus.zip^zip -q -r -6 $OUT/corpus.zip corpus"
    "tar | gzip -6^$OUT/corpus.tar.gz^sh -c 'tar -cf - corpus | gzip -6 >$OUT/corpus.tar.gz'"
)

median() { python3 -c 'import statistics,sys; print("%.3f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }

echo
echo "| command | median time (s) | output (bytes) |"
echo "|---|---|---|"
declare -A TIME SIZE
for entry in "${COMMANDS[@]}"; do
    IFS="^" read -r label output cmd <<<"$entry"
    times=()
    for _ in $(seq "$RUNS"); do
        rm -f "$output"
        start=$(date +%s.%N)
        (cd "$WORK_DIR" && eval "$cmd") </dev/null
        end=$(date +%s.%N)
        times+=("$(python3 -c 'import sys; print(float(sys.argv[2]) - float(sys.argv[1]))' "$start" "$end")")
    done
    TIME[$label]=$(median "${times[@]}")
    SIZE[$label]=$(stat -c %s "$output")
    echo "| $label | ${TIME[$label]} | ${SIZE[$label]} |"
done
# The self-extracting file holds the stub too: its archive alone is what compares with zip's.
STUB=$(stat -c %s "$(dirname "$MKSFX")/tavro-sfx")  # --small above
echo
python3 - "${TIME[tavro-mksfx]}" "${TIME[zip -r -6]}" "${TIME[tar | gzip -6]}" \
    "$(( ${SIZE[tavro-mksfx]} - STUB ))" "${SIZE[zip -r -6]}" "${SIZE[tar | gzip -6]}" <<'PY'
import sys
ours, zipt, tart, oursz, zipz, tarz = map(float, sys.argv[1:])
print(f"tavro-mksfx against zip -r -6: {zipt / ours:.2f}x as fast, archive {oursz / zipz:.3f} of zip's size (goal: 2x at 1.0 or less)")
print(f"tavro-mksfx against tar | gzip -6: {tart / ours:.2f}x as fast, archive {oursz / tarz:.3f} of its size")
PY
# The outputs must be right: the self-extracting file tests clean, one thread or several gave the same bytes.
cmp "$OUT/corpus.sfx" "$OUT/corpus-1.sfx" && echo "one thread and several: identical output"
unzip -qq -t "$OUT/corpus.sfx" && echo "unzip -t: no errors"
