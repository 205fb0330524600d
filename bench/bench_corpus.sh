# Sourced by the comparison scripts that pack the generated corpus: make_bench_corpus makes it anew at SCALE
# percent in $WORK_DIR/corpus (CORPUS), empties $WORK_DIR/out (OUT), and reads the corpus once, so that the
# first command timed does not pay for the disk alone.
make_bench_corpus() {
    mkdir -p "$WORK_DIR"
    WORK_DIR=$(realpath "$WORK_DIR")
    CORPUS=$WORK_DIR/corpus
    OUT=$WORK_DIR/out
    rm -rf "$CORPUS" "$OUT"
    mkdir -p "$OUT"
    echo "== generating the corpus (scale $SCALE%)"
    python3 "$(dirname "$0")/make_corpus.py" "$CORPUS" "$SCALE"
    du -sh "$CORPUS"
    tar -cf - -C "$WORK_DIR" corpus | cat >/dev/null
}
