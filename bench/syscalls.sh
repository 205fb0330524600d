#!/usr/bin/env bash
# Counts the system calls of the self-extractor's TEST and EXTRACT and of Info-ZIP unzip's on the same
# archives, with `strace -c -f` (calls per kind, most frequent first):
#   small: 20,000 small text files in 200 folders (100 to 1,800 bytes each), deflated by zip -r -6;
#   tiny:  200,000 entries of a few bytes in 200 folders.
#   tavro-sfx -test  against  unzip -tq;   tavro-sfx -directories  against  unzip -qo  (into an empty folder)
# Output goes to a file, as in a log: status lines are then written in blocks. Timing is not done here:
# TIMER, when set, is a command line put in front of each command (for example "/usr/bin/time -f %e").
#
# Usage: bench/syscalls.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE]
#   BUILD_DIR  where tavro-sfx and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory for the corpus, archives and trees (default: /tmp/tavro-syscalls)
#   SCALE      percent of the entry counts (default 100)
# Needs: python3, zip, unzip, strace (apt-get install -y strace).
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/tmp/tavro-syscalls
SCALE=100
RUNS=1
source "$(dirname "$0")/bench_options.sh"

for tool in python3 zip unzip strace; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
[ -x "$MKSFX" ] || MKSFX=$(realpath -m "$BUILD_DIR/tools/tavro-mksfx")
[ -x "$MKSFX" ] || { echo "missing: $BUILD_DIR/tavro-mksfx" >&2; exit 1; }

mkdir -p "$WORK_DIR"
WORK_DIR=$(realpath "$WORK_DIR")
cd "$WORK_DIR"
rm -rf corpus trees ./*.zip ./*.sfx
mkdir -p corpus/small corpus/tiny trees

echo "== making the corpus (scale $SCALE%)"
python3 - "$SCALE" <<'EOF'
import os, random, sys
scale = int(sys.argv[1])
random.seed(1)
folders = 200
for kind, per_folder in (("small", 100), ("tiny", 1000)):
    count = max(1, per_folder * scale // 100)
    for d in range(folders):
        folder = f"corpus/{kind}/d{d:03}"
        os.makedirs(folder)
        for f in range(count):
            with open(f"{folder}/f{f:04}.txt", "w") as out:
                if kind == "small":
                    out.write(f"line {random.randint(0, 999)} of file {f} in {d}\n" * random.randint(5, 60))
                else:
                    out.write(f"x{f}\n")
EOF
for kind in small tiny; do
    (cd "corpus/$kind" && zip -q -r -6 "$WORK_DIR/$kind.zip" . </dev/null)
    "$MKSFX" --quiet "$kind.zip" "$kind.sfx"
done
ls -l ./*.zip ./*.sfx

# strace -c for one command, run in an empty folder with its output in a file; TIMER goes in front.
count() {
    local label=$1
    shift
    rm -rf trees/run && mkdir trees/run
    echo
    echo "== $label"
    (cd trees/run && ${TIMER:-} strace -c -S calls -f -o "$WORK_DIR/strace.txt" "$@" >"$WORK_DIR/output.txt" 2>&1) || true
    # The heading, the twelve most frequent calls and the total.
    awk 'NR == 1 || / total$/ || (NR > 2 && !/^-/ && ++shown <= 12)' "$WORK_DIR/strace.txt"
}

for kind in small tiny; do
    count "$kind: tavro-sfx -test" "$WORK_DIR/$kind.sfx" -test
    count "$kind: unzip -tq" unzip -tq "$WORK_DIR/$kind.zip"
    count "$kind: tavro-sfx -directories (extract)" "$WORK_DIR/$kind.sfx" -directories
    count "$kind: unzip -qo" unzip -qo "$WORK_DIR/$kind.zip"
done
