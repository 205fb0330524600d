#!/usr/bin/env bash
# The second core for TEST and EXTRACT: the same self-extracting file run with TAVRO_THREADS=1 (one thread)
# and without it (two threads on a machine of two processors or more), in turn, RUNS times each, and the
# median wall time of each printed with the ratio one thread / two threads.
#
# The deflate corpus: the 20,000 small files of the shared corpus (bench_corpus.sh, make_corpus.py) and one
# large entry made of its text and program files (about 190 MB at scale 100), packed by tavro-mksfx at its
# default level, twice: the large entry first (a-large/), then last (z-large/). Where it stands matters: the
# main thread reports the entries in order, so a large entry first holds back every report after it. Then
# the small files alone (small), and the small files encrypted by zip -P (encrypted, TEST with the password
# given, beside `unzip -tq -P` of the same archive, whose median is printed with the ratio to two threads).
# EXTRACT writes with -overwrite=all to OUT_DIR (default /dev/shm when it exists, a tmpfs; else
# WORK_DIR/out), emptied before each run outside the timing.
#
# Usage: bench/two_cores.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS]
#   BUILD_DIR  where tavro-sfx-static and tavro-mksfx were built (default: build); unzip and zip are needed
#   WORK_DIR   scratch directory for the corpus and the archive (default: /tmp/tavro-two-cores)
#   SCALE      percent of the full corpus (default 100)
#   RUNS       timed runs of each command (default 5)
# OUT_DIR in the environment chooses where EXTRACT writes.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-two-cores
SCALE=100
RUNS=5
source "$(dirname "$0")/bench_options.sh"
source "$(dirname "$0")/bench_corpus.sh"

MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
STUB=$(realpath -m "$BUILD_DIR/tavro-sfx-static")
[ -x "$MKSFX" ] && [ -x "$STUB" ] || { echo "build tavro-mksfx and tavro-sfx-static under $BUILD_DIR first" >&2; exit 1; }

make_bench_corpus
echo "== the deflate corpus: small/ and one large entry, first and last"
mkdir -p "$CORPUS/a-large"
cat "$CORPUS"/mixed/txt* "$CORPUS"/mixed/bin* >"$CORPUS/a-large/large.bin"
rm -rf "$CORPUS/mixed"
"$MKSFX" --quiet --stub "$STUB" "$CORPUS" "$WORK_DIR/large-first.sfx"
mv "$CORPUS/a-large" "$CORPUS/z-large"
"$MKSFX" --quiet --stub "$STUB" "$CORPUS" "$WORK_DIR/large-last.sfx"
"$MKSFX" --quiet --stub "$STUB" "$CORPUS/small" "$WORK_DIR/small.sfx"
rm -f "$WORK_DIR/encrypted.zip"
(cd "$CORPUS/small" && zip -qr -P bench "$WORK_DIR/encrypted.zip" .)
"$MKSFX" --quiet --stub "$STUB" "$WORK_DIR/encrypted.zip" "$WORK_DIR/encrypted.sfx"
ls -l "$WORK_DIR"/*.sfx
EXTRACT_DIR=${OUT_DIR:-}
if [ -z "$EXTRACT_DIR" ]; then
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then EXTRACT_DIR=$(mktemp -d /dev/shm/tavro-two-cores.XXXXXX); else EXTRACT_DIR=$OUT; fi
fi
trap '[ -z "${OUT_DIR:-}" ] && rm -rf "$EXTRACT_DIR"' EXIT

# Seconds of wall time of one run of the command, its output dropped; the command must succeed.
wall() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 </dev/null || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The rows: archive and work.
rows=(large-first:test large-first:extract large-last:test large-last:extract small:test small:extract encrypted:test)
declare -A times
echo "== $RUNS runs of each, in turn (one warm-up run each first)"
for run in $(seq 0 "$RUNS"); do
    for row in "${rows[@]}"; do
        archive=${row%%:*} command=${row#*:}
        password=()
        [ "$archive" = encrypted ] && password=(-password=bench)
        for threads in 1 default; do
            env=(env)
            [ "$threads" = 1 ] && env=(env TAVRO_THREADS=1)
            if [ "$command" = test ]; then
                t=$(wall "${env[@]}" "$WORK_DIR/$archive.sfx" -test "${password[@]}")
            else
                rm -rf "${EXTRACT_DIR:?}"/* && sync
                t=$(wall "${env[@]}" "$WORK_DIR/$archive.sfx" -overwrite=all "$EXTRACT_DIR/")
            fi
            [ "$run" -gt 0 ] && times[$row-$threads]+="$t"$'\n'
        done
        if [ "$archive" = encrypted ]; then
            t=$(wall unzip -tq -P bench "$WORK_DIR/encrypted.zip")
            [ "$run" -gt 0 ] && times[$row-unzip]+="$t"$'\n'
        fi
    done
done

printf '%-12s %-8s %14s %14s %8s\n' archive command "one thread s" "two threads s" ratio
for row in "${rows[@]}"; do
    one=$(printf '%s' "${times[$row-1]}" | median)
    two=$(printf '%s' "${times[$row-default]}" | median)
    printf '%-12s %-8s %14.3f %14.3f %7.2fx\n' "${row%%:*}" "${row#*:}" "$one" "$two" "$(echo "$one / $two" | bc -l)"
done
unzip=$(printf '%s' "${times[encrypted:test-unzip]}" | median)
printf 'unzip -tq -P of the encrypted archive: %.3f s, %.2fx the time of two threads\n' "$unzip" \
    "$(echo "$unzip / $(printf '%s' "${times[encrypted:test-default]}" | median)" | bc -l)"
