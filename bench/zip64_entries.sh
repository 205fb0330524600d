#!/usr/bin/env bash
# Peak memory on archives of many entries: COUNT entries of 0 to 96 bytes (Python's zipfile, stored; past
# 65,535 entries the count stands in the Zip64 end record only), made self-extracting by the builder with
# the portable stub, and the same archive behind unzipsfx (cat unzipsfx x.zip > x; zip -A x). Prints the
# directory's size and the peak resident set size (/usr/bin/time -f %M, KiB) of: the stub's -test (its
# directory walked chunk by chunk), -test -sort=size (held whole and sorted), EXTRACT -overwrite=all into an
# empty folder; unzipsfx -t; unzip -tq.
#
# Usage: bench/zip64_entries.sh [BUILD_DIR] [COUNT...]   (defaults: build, 1 20000 200000)
# Needs: python3, GNU time (apt-get install -y time), Info-ZIP zip, unzip and unzipsfx.
set -euo pipefail

BUILD_DIR=${1:-build}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(1 20000 200000)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

rss() {
    /usr/bin/time -f %M -o "$WORK/time.txt" "$@" > /dev/null 2>&1 || true
    tail -n 1 "$WORK/time.txt"
}

printf '%-8s %-10s %-8s %-12s %-9s %-12s %-10s\n' entries "dir bytes" "-test" "-sort=size" EXTRACT "unzipsfx -t" "unzip -tq"
for count in "${COUNTS[@]}"; do
    python3 - "$WORK/many.zip" "$count" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for i in range(int(sys.argv[2])):
        z.writestr('d/%07d' % i, b'x' * (i % 97))
PY
    directory=$(python3 -c "
import struct, sys
d = open(sys.argv[1], 'rb').read()
e = d.rfind(b'PK\x05\x06')
l = e - 20
print(struct.unpack_from('<Q', d, struct.unpack_from('<Q', d, l + 8)[0] + 40)[0] if d[l:l + 4] == b'PK\x06\x07'
      else struct.unpack_from('<I', d, e + 12)[0])" "$WORK/many.zip")
    "$BUILD_DIR/tavro-mksfx" --stub "$BUILD_DIR/tavro-sfx-static" "$WORK/many.zip" "$WORK/many.sfx" > /dev/null
    cat "$(command -v unzipsfx)" "$WORK/many.zip" > "$WORK/many.unzipsfx"
    chmod +x "$WORK/many.unzipsfx"
    # zip -A refuses a Zip64 archive; unzipsfx then finds the entries past the leading bytes by itself.
    zip -qA "$WORK/many.unzipsfx" > /dev/null 2>&1 || true
    test=$(rss "$WORK/many.sfx" -test)
    sorted=$(rss "$WORK/many.sfx" -test -sort=size)
    rm -rf "$WORK/out" && mkdir "$WORK/out"
    extract=$(cd "$WORK/out" && rss "$WORK/many.sfx" -overwrite=all)
    rm -rf "$WORK/out"
    peer=$(rss "$WORK/many.unzipsfx" -t)
    unzip=$(rss unzip -tq "$WORK/many.zip")
    printf '%-8s %-10s %-8s %-12s %-9s %-12s %-10s\n' "$count" "$directory" "$test" "$sorted" "$extract" "$peer" "$unzip"
done
