#!/usr/bin/env bash
# Compares the self-extractor's archive test with Info-ZIP's on the same archives:
#   tavro-sfx -test   against   unzipsfx -t   and   unzip -t   (unzip -t -P for the encrypted one),
# timing each (hyperfine when installed, else plain repeated runs) and taking peak memory from
# /usr/bin/time -v.
#
# Usage: bench/compare_sfx.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS]
#   BUILD_DIR  where tavro-sfx and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory for the corpus, archives and results (default: /tmp/tavro-sfx-compare)
#   SCALE      percent of the full corpus size (default 100: about 250 MB of files, 20,000 small files)
#   RUNS       timed runs per command (default 5)
# Needs: python3, zip, unzip, unzipsfx; hyperfine and GNU time are used when present
# (apt-get install -y hyperfine time). Without tavro-sfx/tavro-mksfx only the Info-ZIP side runs.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-sfx-compare
SCALE=100
RUNS=5
source "$(dirname "$0")/bench_options.sh"

for tool in python3 zip unzip unzipsfx; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
UNZIPSFX_STUB=$(command -v unzipsfx)
SFX=$(realpath -m "$BUILD_DIR/tavro-sfx")
MKSFX=$(realpath -m "$BUILD_DIR/tools/tavro-mksfx")
[ -x "$MKSFX" ] || MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
HAVE_TAVRO=1
if [ ! -x "$SFX" ] || [ ! -x "$MKSFX" ]; then
    echo "note: tavro-sfx or tavro-mksfx not found under $BUILD_DIR; timing the Info-ZIP tools only" >&2
    HAVE_TAVRO=0
fi
PASSWORD=tavro-bench

mkdir -p "$WORK_DIR"
WORK_DIR=$(realpath "$WORK_DIR")
CORPUS=$WORK_DIR/corpus
RESULTS=$WORK_DIR/results
rm -rf "$CORPUS" "$RESULTS" "$WORK_DIR"/*.zip "$WORK_DIR"/*.sfx
mkdir -p "$CORPUS/mixed" "$CORPUS/small" "$RESULTS"

echo "== generating the corpus (scale $SCALE%)"
python3 "$(dirname "$0")/make_corpus.py" "$CORPUS" "$SCALE"
du -sh "$CORPUS/mixed" "$CORPUS/small"

echo "== making the archives"
# Deflated: the text and program files; stored: every file of the mixed set, none compressed.
(cd "$CORPUS/mixed" && zip -q -r -6 "$WORK_DIR/deflated.zip" txt* bin* </dev/null)
(cd "$CORPUS/mixed" && zip -q -r -0 "$WORK_DIR/stored.zip" . </dev/null)
(cd "$CORPUS/small" && zip -q -r -6 "$WORK_DIR/small.zip" . </dev/null)
(cd "$CORPUS/mixed" && zip -q -r -6 -P "$PASSWORD" "$WORK_DIR/crypt.zip" txt0* bin0* </dev/null)
ls -l "$WORK_DIR"/*.zip

echo "== building the self-extracting files"
for name in deflated stored small crypt; do
    cat "$UNZIPSFX_STUB" "$WORK_DIR/$name.zip" >"$WORK_DIR/$name.unzipsfx.sfx"
    zip -q -A "$WORK_DIR/$name.unzipsfx.sfx"
    chmod +x "$WORK_DIR/$name.unzipsfx.sfx"
    if [ "$HAVE_TAVRO" = 1 ]; then
        "$MKSFX" "$WORK_DIR/$name.zip" "$WORK_DIR/$name.tavro.sfx"
        chmod +x "$WORK_DIR/$name.tavro.sfx"
    fi
done

# Commands per archive: label|command line. Output is dropped; every command must succeed.
commands_for() {
    local name=$1
    if [ "$HAVE_TAVRO" = 1 ]; then
        if [ "$name" = crypt ]; then
            echo "tavro-sfx -test -password|$WORK_DIR/$name.tavro.sfx -test -password=$PASSWORD"
        else
            echo "tavro-sfx -test|$WORK_DIR/$name.tavro.sfx -test"
        fi
    fi
    if [ "$name" = crypt ]; then
        # unzipsfx takes no password option; the encrypted archive is compared with unzip only.
        echo "unzip -t -P|unzip -qq -t -P $PASSWORD $WORK_DIR/$name.zip"
    else
        echo "unzipsfx -t|$WORK_DIR/$name.unzipsfx.sfx -t"
        echo "unzip -t|unzip -qq -t $WORK_DIR/$name.zip"
    fi
}

SUMMARY=$RESULTS/summary.md
{
    echo "# tavro-sfx -test against Info-ZIP ($(date -u +%Y-%m-%d), $(nproc) cores, scale $SCALE%)"
    echo
    echo "| archive | command | mean time (s) | peak memory (KiB) |"
    echo "|---|---|---|---|"
} >"$SUMMARY"

declare -A MEANS
for name in deflated stored small crypt; do
    echo "== $name.zip"
    while IFS='|' read -r label cmd; do
        # A correctness pass first: the test must succeed.
        if ! $cmd </dev/null >/dev/null 2>"$RESULTS/$name.err"; then
            echo "FAILED: $cmd (see $RESULTS/$name.err)" >&2
            echo "| $name | $label | failed | |" >>"$SUMMARY"
            continue
        fi
        if command -v hyperfine >/dev/null; then
            hyperfine -N --warmup 1 --runs "$RUNS" --export-json "$RESULTS/$name-${label%% *}.json" \
                --command-name "$label" "$cmd" >"$RESULTS/$name-${label%% *}.txt"
            mean=$(python3 -c 'import json,sys; print("%.3f" % json.load(open(sys.argv[1]))["results"][0]["mean"])' \
                "$RESULTS/$name-${label%% *}.json")
        else
            start=$(date +%s.%N)
            for _ in $(seq "$RUNS"); do $cmd </dev/null >/dev/null 2>&1; done
            mean=$(python3 -c "import sys; print('%.3f' % ((float(sys.argv[2]) - float(sys.argv[1])) / int(sys.argv[3])))" \
                "$start" "$(date +%s.%N)" "$RUNS")
        fi
        peak=-
        if [ -x /usr/bin/time ]; then
            /usr/bin/time -v $cmd </dev/null >/dev/null 2>"$RESULTS/$name.time" || true
            peak=$(sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p' "$RESULTS/$name.time")
        fi
        printf '  %-28s %8s s  %8s KiB\n' "$label" "$mean" "$peak"
        echo "| $name | $label | $mean | $peak |" >>"$SUMMARY"
        MEANS["$name|${label%% *}"]=$mean
    done < <(commands_for "$name")
done

# How many times faster tavro-sfx is than the self-extracting peer (unzip -P for the encrypted archive).
if [ "$HAVE_TAVRO" = 1 ]; then
    {
        echo
        echo "| archive | peer | tavro-sfx speed-up |"
        echo "|---|---|---|"
        for name in deflated stored small crypt; do
            peer=unzipsfx
            [ "$name" = crypt ] && peer=unzip
            ours=${MEANS["$name|tavro-sfx"]:-}
            theirs=${MEANS["$name|$peer"]:-}
            if [ -n "$ours" ] && [ -n "$theirs" ]; then
                echo "| $name | $peer | $(python3 -c 'import sys; print("%.2fx" % (float(sys.argv[2]) / float(sys.argv[1])))' "$ours" "$theirs") |"
            fi
        done
    } >>"$SUMMARY"
fi

echo
cat "$SUMMARY"
