#!/usr/bin/env bash
# Time of the end-record search on program files without an archive, and of the refusal of an archive whose
# entries share their bytes. Each SIZE makes a sparse file (truncate) of that many bytes with the stub in
# front and no end record: the stub reads it through to its start before saying Z152. Then one entry of
# 100 MiB of zeros, deflated, named by 201 central headers (20 GiB stated in a file of about 300 KB),
# is run with -test under `ulimit -v 65536`: it ends with Z154 before anything is decoded.
#
# Usage: bench/end_record_search.sh [BUILD_DIR] [SIZE...]   (defaults: build, 512M 2G 5G)
# Needs: python3, bc, GNU time (apt-get install -y time). The sparse files take no disk space.
set -euo pipefail

BUILD_DIR=${1:-build}
shift || true
SIZES=("$@")
[ ${#SIZES[@]} -gt 0 ] || SIZES=(512M 2G 5G)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STUB="$BUILD_DIR/tavro-sfx"

measure() {  # prints "status seconds cpu-seconds peak-KiB"
    local status=0
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" bash -c 'ulimit -v 65536 && exec "$@"' _ "$@" \
        > /dev/null 2> "$WORK/err.txt" || status=$?
    read -r wall user system peak < <(tail -1 "$WORK/time.txt")
    echo "$status $wall $(echo "$user + $system" | bc) $peak"
}

# CPU seconds (user and system) tell the work done where other programs share the machine.
printf '%-28s %-8s %-10s %-12s %-10s\n' file status seconds "CPU seconds" "peak KiB"
for size in "${SIZES[@]}"; do
    cp "$STUB" "$WORK/plain"
    truncate -s "$size" "$WORK/plain"
    read -r status seconds cpu peak <<< "$(measure "$WORK/plain" -test)"
    printf '%-28s %-8s %-10s %-12s %-10s\n' "no end record, $size" "$status" "$seconds" "$cpu" "$peak"
    rm -f "$WORK/plain"
done

python3 -c "
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('z0000.bin', bytes(100 << 20))" "$WORK/shared.zip"
"$BUILD_DIR/tavro-mksfx" --stub "$STUB" "$WORK/shared.zip" "$WORK/shared.sfx" > /dev/null
# The copies go into the self-extracting file, whose offsets the builder has moved past the stub.
python3 - "$WORK/shared.sfx" <<'PY'
import struct, sys
path = sys.argv[1]
data = open(path, 'rb').read()
end = data.rfind(b'PK\x05\x06')
start = struct.unpack_from('<I', data, end + 16)[0]
header = data[start:end]
copies = [header] + [header[:46] + b'z%04d.bin' % i + header[55:] for i in range(1, 201)]
directory = b''.join(copies)
record = bytearray(data[end:end + 22])
struct.pack_into('<HHII', record, 8, len(copies), len(copies), len(directory), start)
open(path, 'wb').write(data[:start] + directory + bytes(record))
PY
chmod +x "$WORK/shared.sfx"
mkdir -p "$WORK/out"
read -r status seconds cpu peak <<< "$(cd "$WORK/out" && measure "$WORK/shared.sfx" -test)"
printf '%-28s %-8s %-10s %-12s %-10s\n' "201 headers, one entry" "$status" "$seconds" "$cpu" "$peak"
