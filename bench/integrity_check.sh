#!/usr/bin/env bash
# What the integrity check costs: TEST and EXTRACT of the deflate corpus by the same stub, from a file made
# with the integrity record, from one made without it (--no-integrity), and from a signed one checked
# against its key; TEST both on one thread (TAVRO_THREADS=1) and on two (the default on two processors),
# where the check runs beside the test. Runs are interleaved (without, with, signed, without, ...) and
# medians are reported, with the extra time of the check as a share of the time without it, and TEST's
# one-thread time over its two-thread time.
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
WORKS=(test-1 test-2 extract)
for work in "${WORKS[@]}"; do
    for kind in without with signed; do TIMES[$work-$kind]=""; done
done
for _ in $(seq "$RUNS"); do
    for work in "${WORKS[@]}"; do
        for kind in without with signed; do
            key=()
            [ "$kind" = signed ] && key=("-key=$KEY.pub")
            case $work in
            test-1) t=$(TAVRO_THREADS=1 time_once "$WORK_DIR/$kind.sfx" -test "${key[@]}") ;;
            test-2) t=$(time_once "$WORK_DIR/$kind.sfx" -test "${key[@]}") ;;
            extract)
                rm -rf "$OUT" && mkdir -p "$OUT"
                t=$(cd "$OUT" && time_once "$WORK_DIR/$kind.sfx" -overwrite=all "${key[@]}")
                ;;
            esac
            TIMES[$work-$kind]+="$t "
        done
    done
done

median() { python3 -c 'import statistics, sys; print("%.3f" % statistics.median(map(float, sys.argv[1:])))' "$@"; }
declare -A MEDIAN
for work in "${WORKS[@]}"; do
    # shellcheck disable=SC2086
    for kind in without with signed; do MEDIAN[$work-$kind]=$(median ${TIMES[$work-$kind]}); done
done
ratio() { python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print("%.2fx" % (a / b))' "$@"; }
echo
echo "load: $(uptime)"
echo "| work | without the record (s) | with it (s) | signed, checked with -key (s) | check's share |"
echo "|---|---|---|---|---|"
for work in "${WORKS[@]}"; do
    a=${MEDIAN[$work-without]}; b=${MEDIAN[$work-with]}; c=${MEDIAN[$work-signed]}
    share=$(python3 -c 'import sys; a, b = map(float, sys.argv[1:]); print("%+.0f%%" % (100 * (b - a) / a))' "$a" "$b")
    case $work in
    test-1) name="TEST, one thread" ;;
    test-2) name="TEST, two threads" ;;
    *) name=EXTRACT ;;
    esac
    echo "| $name | $a | $b | $c | $share |"
done
echo
echo "| TEST of the file | one thread (s) | two threads (s) | one over two |"
echo "|---|---|---|---|"
for kind in without with signed; do
    echo "| $kind | ${MEDIAN[test-1-$kind]} | ${MEDIAN[test-2-$kind]} | $(ratio "${MEDIAN[test-1-$kind]}" "${MEDIAN[test-2-$kind]}") |"
done
