#!/usr/bin/env bash
# The time of `-links` extraction on archives of many symbolic-link entries: COUNT links (Python's zipfile,
# made on Unix, each in a folder three deep with a target that climbs out of it and back in) and one file,
# made self-extracting by the builder, then extracted with -dir -links into an empty folder, and once more
# without -links (the links then come out as files of their targets). Checking the links costs one path per
# entry in all, so the time should grow about in step with COUNT. Prints the time of the -links run and the
# peak resident set size of both runs.
#
# Usage: bench/many_links.sh [BUILD_DIR] [COUNT...]   (defaults: build, 3000 10000 30000)
# Needs: python3, bc, GNU time (apt-get install -y time).
set -euo pipefail

BUILD_DIR=${1:-build}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(3000 10000 30000)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

printf '%-8s %-10s %-11s %-24s %-24s\n' links seconds "links made" "peak RSS -links (KiB)" "peak RSS plain (KiB)"
for count in "${COUNTS[@]}"; do
    python3 - "$WORK/links.zip" "$count" <<'PY'
import sys, zipfile
def entry(name, mode):
    info = zipfile.ZipInfo(name)
    info.create_system = 3
    info.external_attr = mode << 16
    return info
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr(entry('a/b/f', 0o100644), b'file\n')
    for i in range(int(sys.argv[2])):
        z.writestr(entry('a/b/c/l%06d' % i, 0o120777), b'../../b/f')
PY
    "$BUILD_DIR/tavro-mksfx" --stub "$BUILD_DIR/tavro-sfx" "$WORK/links.zip" "$WORK/links.sfx" > /dev/null
    run() {
        rm -rf "$WORK/out" && mkdir "$WORK/out"
        (cd "$WORK/out" && /usr/bin/time -v -o "$WORK/time.txt" "$WORK/links.sfx" -dir "$@" > /dev/null)
        rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
    }
    start=$(date +%s.%N)
    run -links
    end=$(date +%s.%N)
    made=$(find "$WORK/out" -type l | wc -l)
    links_rss=$rss
    run
    printf '%-8s %-10.2f %-11s %-24s %-24s\n' "$count" "$(echo "$end - $start" | bc)" "$made" "$links_rss" "$rss"
done
