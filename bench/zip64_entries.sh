#!/usr/bin/env bash
# Peak memory of the stub on archives of many entries: COUNT entries of 0 to 96 bytes (Python's zipfile,
# stored; past 65,535 entries the count stands in the Zip64 end record only), made self-extracting by the
# builder, then `-test` and `-test -sort=size` under /usr/bin/time -v. Prints the directory's size and the
# peak resident set size of each run.
#
# Usage: bench/zip64_entries.sh [BUILD_DIR] [COUNT...]   (defaults: build, 10000 70000 200000)
# Needs: python3, GNU time (apt-get install -y time).
set -euo pipefail

BUILD_DIR=${1:-build}
shift || true
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(10000 70000 200000)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

printf '%-8s %-16s %-22s %-22s\n' entries "directory bytes" "peak RSS -test (KiB)" "peak RSS -sort=size (KiB)"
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
    "$BUILD_DIR/tavro-mksfx" --stub "$BUILD_DIR/tavro-sfx" "$WORK/many.zip" "$WORK/many.sfx" > /dev/null
    rss() {
        /usr/bin/time -v "$WORK/many.sfx" "$@" > /dev/null 2> "$WORK/time.txt"
        sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt"
    }
    printf '%-8s %-16s %-22s %-22s\n' "$count" "$directory" "$(rss -test)" "$(rss -test -sort=size)"
done
