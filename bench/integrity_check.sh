#!/usr/bin/env bash
# What the integrity check costs: TEST and EXTRACT of the deflate corpus by the same stub, from a file made
# with the integrity record, from one made without it (--no-integrity), and from a signed one checked
# against its key. Runs are interleaved (without, with, signed, without, ...) and medians are reported,
# with the extra time of the check as a share of the time without it.
#
# Usage: bench/integrity_check.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS]
#   BUILD_DIR  where tavro-sfx and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory for the corpus, archives and results (default: /tmp/tavro-integrity)
#   SCALE      percent of the full corpus size (default 100: about 250 MB of files)
#   RUNS       timed runs per command (default 7)
# Needs: python3, zip.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-integrity
SCALE=100
RUNS=7
source "$(dirname "$0")/bench_options.sh"
source "$(dirname "$0")/bench_corpus.sh"

MKSFX=$(realpath "$BUILD_DIR/tavro-mksfx")
make_bench_corpus

echo "== making the files"
(cd "$CORPUS/mixed" && zip -q -r -6 "$WORK_DIR/deflated.zip" txt* bin* </dev/null)
KEY=$WORK_DIR/bench-key
rm -f "$KEY.pub" "$KEY.key"
"$MKSFX" --quiet --new-key "$KEY"
"$MKSFX" --quiet --no-integrity "$WORK_DIR/deflated.zip" "$WORK_DIR/without.sfx"
"$MKSFX" --quiet "$WORK_DIR/deflated.zip" "$WORK_DIR/with.sfx"
"$MKSFX" --quiet --sign "$KEY.key" "$WORK_DIR/deflated.zip" "$WORK_DIR/signed.sfx"
ls -l "$WORK_DIR"/*.sfx

# One timed run of a command: its wall-clock seconds; the command must succeed.
time_once() {
    local start end
    start=$(date +%s.%N)
    "$@" </dev/null >/dev/null 2>"$WORK_DIR/last.err" || { echo "FAILED: $*" >&2; cat "$WORK_DIR/last.err" >&2; exit 1; }
    end=$(date +%s.%N)
    python3 -c 'import sys; print("%.4f" % (float(sys.argv[2]) - float(sys.argv[1])))' "$start" "$end"
}

extract_into() {
    local file=$1
    rm -rf "$OUT"
    mkdir -p "$OUT"
    (cd "$OUT" && "$file" -overwrite=all "$@")
}

declare -A TIMES
for work in test extract; do
    for kind in without with signed; do TIMES[$work-$kind]=""; done
    for _ in $(seq "$RUNS"); do
        for kind in without with signed; do
            key=()
            [ "$kind" = signed ] && key=("-key=$KEY.pub")
            if [ "$work" = test ]; then
                t=$(time_once "$WORK_DIR/$kind.sfx" -test "${key[@]}")
            else
                rm -rf "$OUT" && mkdir -p "$OUT"
                t=$(cd "$OUT" && time_once "$WORK_DIR/$kind.sfx" -overwrite=all "${key[@]}")
            fi
            TIMES[$work-$kind]+="$t "
        done
    done
done

median() { python3 -c 'import statistics, sys; print("%.3f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }
echo
echo "| work | without the record (s) | with it (s) | signed, checked with -key (s) | check's share |"
echo "|---|---|---|---|---|"
for work in test extract; do
    # shellcheck disable=SC2086
    a=$(median ${TIMES[$work-without]}); b=$(median ${TIMES[$work-with]}); c=$(median ${TIMES[$work-signed]})
    share=$(python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print("%+.0f%%" % (100 * (b - a) / a))' "$a" "$b")
    echo "| ${work^^} | $a | $b | $c | $share |"
done
