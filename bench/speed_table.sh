#!/usr/bin/env bash
# The stub against its peers in one table: TEST and EXTRACT by tavro-sfx (two threads, the default, and one,
# TAVRO_THREADS=1) against unzipsfx, unzip, 7-Zip (7zz, or 7z) and bsdtar on the same archives, every command
# run in turn (interleaved), RUNS times after a warm-up run, medians of the wall time; peak resident memory
# from GNU time (%M). Prints a markdown table and writes it to WORK_DIR/speed_table.md.
#
# Archives (their files are made once into WORK_DIR/corpus and reused while SCALE stays the same; the
# self-extracting files are made anew on every run, by this build):
#   deflate    about 260 MB of real files from /usr (lib, share, bin, include; sorted walk, links and names
#              the extractor refuses left out), packed by tavro-mksfx at its default level
#   stored     the same files, tavro-mksfx --level 0
#   small      20,000 files of 100-6,000 bytes (make_corpus.py), tavro-mksfx
#   encrypted  the deflate files by zip -r -P secret (traditional cipher), joined to the stub by tavro-mksfx
#   tiny       200,000 entries of 0-96 bytes (Python's zipfile, Zip64 end record), joined by tavro-mksfx
#   one        one entry (1 MiB of C headers, deflated), for the memory row
# Every peer reads the tavro-made file itself (it is a valid zip); unzipsfx runs a copy of the same entries
# behind its own stub (`cat unzipsfx corpus.zip > x; zip -A x`). EXTRACT writes into WORK_DIR/out, on disk
# when WORK_DIR is: emptied and synced before each run, outside the timing; tavro: -overwrite=all (the
# folder's stored options add -directories), unzipsfx -qo -d, unzip -qo -d, 7z x -y -o, bsdtar -xf -C.
# The command's output goes to /dev/null.
#
# Usage: bench/speed_table.sh [-b BUILD_DIR] [-w WORK_DIR] [-s SCALE] [-r RUNS]
#   BUILD_DIR  where tavro-sfx-static and tavro-mksfx were built (default: build)
#   WORK_DIR   scratch directory on disk, not tmpfs (default: /var/tmp/tavro-speed-table)
#   SCALE      percent of the full size (default 100; -s 2 for a quick look)
#   RUNS       timed runs of each command (default 7)
# Needs: python3, zip, bc, GNU time (/usr/bin/time); unzip/unzipsfx, 7zz or 7z, bsdtar are used when present
# (apt-get install -y unzip 7zip libarchive-tools), a missing one leaves its column blank.
set -euo pipefail

BUILD_DIR=build
WORK_DIR=/var/tmp/tavro-speed-table
SCALE=100
RUNS=7
# shellcheck source=bench/bench_options.sh
source "$(dirname "$0")/bench_options.sh"
BENCH=$(realpath "$(dirname "$0")")
PASSWORD=secret
unset TAVRO_THREADS

for tool in python3 zip bc /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
MKSFX=$(realpath -m "$BUILD_DIR/tavro-mksfx")
STUB=$(realpath -m "$BUILD_DIR/tavro-sfx-static")
if [ ! -x "$MKSFX" ] || [ ! -x "$STUB" ]; then
    echo "build tavro-mksfx and tavro-sfx-static under $BUILD_DIR first" >&2
    exit 1
fi
UNZIPSFX=$(command -v unzipsfx || true)
UNZIP=$(command -v unzip || true)
SEVENZ=$(command -v 7zz || command -v 7z || true)
BSDTAR=$(command -v bsdtar || true)

mkdir -p "$WORK_DIR"
WORK_DIR=$(realpath "$WORK_DIR")
[ "$(df --output=fstype "$WORK_DIR" | tail -1)" != tmpfs ] || echo "warning: $WORK_DIR is on tmpfs, EXTRACT will not reach a disk" >&2
CORPUS=$WORK_DIR/corpus
SFX=$WORK_DIR/sfx
OUT=$WORK_DIR/out
started=$SECONDS

# ---- the corpus: made once per SCALE
if [ "$(cat "$CORPUS/scale" 2>/dev/null)" != "$SCALE" ]; then
    echo "== making the corpus at $SCALE% in $CORPUS"
    rm -rf "$CORPUS"
    mkdir -p "$CORPUS"
    python3 - "$CORPUS/deflate" "$SCALE" <<'PY'
# Real files from /usr, each folder in sorted order up to its share of about 256 MB; a file past the share
# ends that folder's walk, so the choice is the same on every run on one machine.
import os, shutil, sys
dest, scale = sys.argv[1], int(sys.argv[2]) / 100.0
MB = 1 << 20
refused = set(':\\"*<>?|')
files = total = 0
for root, mb in [("lib", 144), ("share", 16), ("bin", 64), ("include", 32)]:
    left = int(mb * MB * scale)
    full = False
    for base, dirs, names in os.walk(os.path.join("/usr", root)):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(base, name)
            rel = os.path.relpath(path, "/usr")
            if any(c in refused or ord(c) < 32 for c in rel) or len(rel.encode()) > 250:
                continue
            try:
                if os.path.islink(path) or not os.path.isfile(path) or not os.access(path, os.R_OK):
                    continue
                size = os.path.getsize(path)
                if size > 16 * MB:
                    continue
                if size > left:
                    full = True
                    break
                os.makedirs(os.path.join(dest, os.path.dirname(rel)), exist_ok=True)
                shutil.copy2(path, os.path.join(dest, rel))
            except OSError:
                continue
            left -= size
            files += 1
            total += size
        if full:
            break
print(f"deflate: {files} files, {total} bytes")
PY
    python3 "$BENCH/make_corpus.py" "$CORPUS/made" "$SCALE"
    mv "$CORPUS/made/small" "$CORPUS/small"
    rm -rf "$CORPUS/made"
    (cd "$CORPUS/deflate" && zip -q -r -6 -P "$PASSWORD" "$CORPUS/encrypted.zip" . </dev/null)
    python3 - "$CORPUS" "$SCALE" <<'PY'
import glob, sys, zipfile
root, scale = sys.argv[1], int(sys.argv[2]) / 100.0
with zipfile.ZipFile(root + "/tiny.zip", "w") as z:
    for i in range(max(1, int(200000 * scale))):
        z.writestr("d%03d/%07d" % (i // 1000, i), b"x" * (i % 97))
headers = b"".join(open(p, "rb").read() for p in sorted(glob.glob("/usr/include/*.h")))
with zipfile.ZipFile(root + "/one.zip", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("one.h", (headers * (1 + (1 << 20) // max(1, len(headers))))[:1 << 20])
PY
    echo "$SCALE" >"$CORPUS/scale"
fi

# ---- the self-extracting files, by this build
echo "== making the self-extracting files with $MKSFX"
rm -rf "$SFX" "$OUT"
mkdir -p "$SFX" "$OUT"
"$MKSFX" --quiet --stub "$STUB" "$CORPUS/deflate" "$SFX/deflate.sfx"
"$MKSFX" --quiet --stub "$STUB" --level 0 "$CORPUS/deflate" "$SFX/stored.sfx"
"$MKSFX" --quiet --stub "$STUB" "$CORPUS/small" "$SFX/small.sfx"
for name in encrypted tiny one; do
    "$MKSFX" --quiet --stub "$STUB" "$CORPUS/$name.zip" "$SFX/$name.sfx" >/dev/null
done
# unzipsfx's copy: the zip part of the same file (from its first local header) behind unzipsfx, offsets
# corrected by zip -A. zip 3.0 cannot correct them with a Zip64 end record (the tiny entries); there the whole
# file goes behind unzipsfx as it is, and unzipsfx finds the entries itself.
if [ -n "$UNZIPSFX" ]; then
    for name in deflate stored small tiny one; do
        first=$(python3 -c 'import sys, zipfile
print(min(i.header_offset for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$SFX/$name.sfx")
        { cat "$UNZIPSFX"; tail -c +$((first + 1)) "$SFX/$name.sfx"; } >"$SFX/$name.unzipsfx"
        zip -q -A "$SFX/$name.unzipsfx" >/dev/null 2>&1 || cat "$UNZIPSFX" "$SFX/$name.sfx" >"$SFX/$name.unzipsfx"
        chmod +x "$SFX/$name.unzipsfx"
    done
fi
ls -l "$SFX"
declare -A files_in
for name in deflate small; do files_in[$name]=$(find "$CORPUS/$name" -type f | wc -l); done
files_in[stored]=${files_in[deflate]}

# ---- the commands: cmd=(...) for a row and a column, false when the cell stays empty
COLUMNS_RUN=(t2 t2s t1 t1s usfx unzip 7z bsdtar)
ROWS_RUN=(test-deflate test-stored test-small test-encrypted x-deflate x-small x-stored test-tiny test-one)
command_for() {
    local row=$1 col=$2 name=${1#*-}
    local sfx=$SFX/$name.sfx
    cmd=()
    case $col in t2s | t1s) [ "$row" = test-tiny ] || return 1 ;; esac
    if [ "$row" = test-encrypted ]; then
        case $col in
            t2) cmd=("$sfx" -test "-password=$PASSWORD") ;;
            t1) cmd=(env TAVRO_THREADS=1 "$sfx" -test "-password=$PASSWORD") ;;
            unzip) cmd=("$UNZIP" -t -P "$PASSWORD" "$sfx") ;;
            7z) cmd=("$SEVENZ" t -mmt=1 "-p$PASSWORD" "$sfx") ;;
            bsdtar) cmd=("$BSDTAR" --passphrase "$PASSWORD" -xOf "$sfx") ;;
        esac
    elif [ "${row%%-*}" = test ]; then
        case $col in
            t2) cmd=("$sfx" -test) ;;
            t2s) cmd=("$sfx" -test -silent) ;;
            t1) cmd=(env TAVRO_THREADS=1 "$sfx" -test) ;;
            t1s) cmd=(env TAVRO_THREADS=1 "$sfx" -test -silent) ;;
            usfx) cmd=("$SFX/$name.unzipsfx" -t) ;;
            unzip) cmd=("$UNZIP" -t "$sfx") ;;
            7z) cmd=("$SEVENZ" t -mmt=1 "$sfx") ;;
            bsdtar) cmd=("$BSDTAR" -xOf "$sfx") ;;
        esac
        [ "$row" = test-tiny ] && [ "$col" = unzip ] && cmd=("$UNZIP" -tq "$sfx")
    else
        case $col in
            t2) cmd=("$sfx" -overwrite=all "$OUT/") ;;
            t1) cmd=(env TAVRO_THREADS=1 "$sfx" -overwrite=all "$OUT/") ;;
            usfx) cmd=("$SFX/$name.unzipsfx" -qo -d "$OUT") ;;
            unzip) cmd=("$UNZIP" -qo "$sfx" -d "$OUT") ;;
            7z) cmd=("$SEVENZ" x -y "-o$OUT" "$sfx") ;;
            bsdtar) cmd=("$BSDTAR" -xf "$sfx" -C "$OUT") ;;
        esac
    fi
    case $col in
        usfx) [ -n "$UNZIPSFX" ] && [ "$row" != test-encrypted ] ;;
        unzip) [ -n "$UNZIP" ] ;;
        7z) [ -n "$SEVENZ" ] ;;
        bsdtar) [ -n "$BSDTAR" ] ;;
        *) [ ${#cmd[@]} -gt 0 ] ;;
    esac
}

declare -A wall user sys rss failed
TIMES=$WORK_DIR/time.txt
load_before=$(uptime)
echo "== $RUNS runs of each command in turn, after a warm-up run ($load_before)"
for run in $(seq 0 "$RUNS"); do
    for row in "${ROWS_RUN[@]}"; do
        for col in "${COLUMNS_RUN[@]}"; do
            command_for "$row" "$col" || continue
            [ -z "${failed[$row.$col]:-}" ] || continue
            if [ "${row%%-*}" = x ]; then
                rm -rf "$OUT" && mkdir -p "$OUT" && sync
            fi
            start=$EPOCHREALTIME
            status=0
            /usr/bin/time -f '%U %S %M' -o "$TIMES" "${cmd[@]}" >/dev/null 2>&1 </dev/null || status=$?
            end=$EPOCHREALTIME
            if [ "$status" != 0 ]; then
                failed[$row.$col]="failed (status $status)"
                echo "failed (status $status): ${cmd[*]}" >&2
                continue
            fi
            if [ "$run" = 0 ] && [ "${row%%-*}" = x ]; then
                got=$(find "$OUT" -type f | wc -l)
                if [ "$got" != "${files_in[${row#x-}]}" ]; then
                    failed[$row.$col]="wrong output ($got files)"
                    echo "made $got files, not ${files_in[${row#x-}]}: ${cmd[*]}" >&2
                fi
            fi
            [ "$run" -gt 0 ] || continue
            read -r u s m <"$TIMES"
            wall[$row.$col]+="$(echo "$end - $start" | bc -l)"$'\n'
            user[$row.$col]+="$u"$'\n'
            sys[$row.$col]+="$s"$'\n'
            rss[$row.$col]+="$m"$'\n'
        done
    done
    [ "$run" = 0 ] && echo "warm-up done" || echo "run $run of $RUNS done"
done
rm -rf "$OUT"
load=$(uptime)

# ---- the table
median() { sort -g | awk 'NF { v[++n] = $1 } END { if (n) printf "%.3f", (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2 }'; }
med() { printf '%s' "$1" | median; }
sec() { local v; v=$(med "${wall[$1]:-}"); [ -n "$v" ] && echo "$v"; }
ratio() { echo "$1 / $2" | bc -l | xargs printf '%.2f'; }
commas() { echo "$1" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta'; }
TINY=$(python3 -c "import sys; print(max(1, int(200000 * int(sys.argv[1]) / 100)))" "$SCALE")
# A peer's cell: its time and how many times the stub's two-thread time it takes.
peer_cell() {
    local row=$1 col=$2 base=${3:-t2} p b
    if [ -n "${failed[$row.$col]:-}" ]; then echo "${failed[$row.$col]}"; return; fi
    p=$(sec "$row.$col") || return 0
    b=$(sec "$row.$base") || { echo "$p s"; return; }
    if [ "$(echo "$p >= $b" | bc -l)" = 1 ]; then echo "$(ratio "$p" "$b")x slower ($p s)"; else echo "$(ratio "$p" "$b")x, faster ($p s)"; fi
}
tavro_cell() {
    local row=$1 col=$2 t
    if [ -n "${failed[$row.$col]:-}" ]; then echo "${failed[$row.$col]}"; return; fi
    t=$(sec "$row.$col") || return 0
    printf '%s s' "$t"
    [ "${row%%-*}" = x ] && printf ' (user %s, sys %s)' "$(med "${user[$row.$col]}")" "$(med "${sys[$row.$col]}")"
    [ "$col" = t1 ] && [ -n "$(sec "$row.t2")" ] && printf ', %sx the 2 threads' "$(ratio "$t" "$(sec "$row.t2")")"
    return 0
}
# "met", or "NOT met (...)" naming the short ones; then the columns not measured.
verdict_of() {
    local -n missed=$1 absent=$2
    local joined
    joined=$(printf '%s; ' "${missed[@]}")
    if [ ${#missed[@]} = 0 ]; then printf 'met'; else printf 'NOT met (%s)' "${joined%; }"; fi
    [ ${#absent[@]} = 0 ] || printf ', not measured: %s' "${absent[*]}"
    echo
}
# goal_met ROW "COL FACTOR ..." : every COL takes at least FACTOR times the stub's two-thread time.
goal_met() {
    local row=$1 words short=() unmeasured=() col factor p b
    read -ra words <<<"$2"
    b=$(sec "$row.t2") || { echo "not measured"; return; }
    while [ ${#words[@]} -ge 2 ]; do
        col=${words[0]} factor=${words[1]}
        words=("${words[@]:2}")
        p=$(sec "$row.$col") || { unmeasured+=("$col"); continue; }
        [ "$(echo "$p / $b >= $factor" | bc -l)" = 1 ] || short+=("$col $(ratio "$p" "$b")x")
    done
    verdict_of short unmeasured
}
declare -A names
names=([t2]="tavro-sfx 2 threads" [t1]="tavro-sfx 1 thread" [usfx]="unzipsfx -t" [unzip]="unzip -t" [7z]="${SEVENZ##*/} t -mmt=1" [bsdtar]="bsdtar -xO")
COLS=(t2 t1 usfx unzip 7z bsdtar)
{
    printf '| work |'; for c in "${COLS[@]}"; do printf ' %s |' "${names[$c]}"; done; echo ' goal |'
    printf '|---|'; for _ in "${COLS[@]}"; do printf -- '---|'; done; echo '---|'
    row_out() { # ROW LABEL GOAL-TEXT GOAL-COLUMNS
        local row=$1 cells=() c
        for c in "${COLS[@]}"; do
            case $c in t2 | t1) cells+=("$(tavro_cell "$row" "$c")") ;; *) cells+=("$(peer_cell "$row" "$c")") ;; esac
        done
        [ "$row" = test-encrypted ] && [ -n "$UNZIPSFX" ] && cells[2]="cannot (no password option)"
        printf '| %s |' "$2"; for c in "${cells[@]}"; do printf ' %s |' "$c"; done; printf ' %s: %s |\n' "$3" "$(goal_met "$row" "$4")"
    }
    row_out test-deflate "TEST deflate" "5x unzipsfx, 4x 7z; 1.6x our 1 thread" "usfx 5 7z 4 t1 1.6"
    row_out test-stored "TEST stored" "10x unzipsfx" "usfx 10"
    row_out test-small "TEST $(commas "${files_in[small]}") small" "5x unzipsfx; 1.6x our 1 thread" "usfx 5 t1 1.6"
    row_out test-encrypted "TEST encrypted (traditional cipher)" "3.5x unzip" "unzip 3.5"
    row_out x-deflate "EXTRACT deflate to disk" "3x unzip" "unzip 3"
    row_out x-small "EXTRACT $(commas "${files_in[small]}") small to disk" "2.5x unzip" "unzip 2.5"
    row_out x-stored "EXTRACT stored to disk" "3x unzip" "unzip 3"
    # 200,000 tiny entries: status lines and -silent; unzip -tq against both.
    row=test-tiny
    cells=()
    for c in t2 t1; do
        t=$(sec "$row.$c") || t=-
        s=$(sec "$row.${c}s") || s=-
        cells+=("$t s; -silent $s s")
    done
    for c in usfx unzip 7z bsdtar; do cells+=("$(peer_cell "$row" "$c")"); done
    u=$(sec "$row.unzip") || u=
    verdict="not measured"
    if [ -n "$u" ] && [ -n "$(sec "$row.t2s")" ] && [ -n "$(sec "$row.t2")" ]; then
        cells[3]="unzip -tq: $u s, $(ratio "$u" "$(sec "$row.t2s")")x -silent, $(ratio "$u" "$(sec "$row.t2")")x status lines"
        short=() unmeasured=()
        [ "$(echo "$(sec "$row.t2s") <= $u" | bc -l)" = 1 ] || short+=("-silent $(ratio "$(sec "$row.t2s")" "$u")x unzip -tq's time")
        [ "$(echo "$(sec "$row.t2") <= 1.5 * $u" | bc -l)" = 1 ] || short+=("status lines $(ratio "$(sec "$row.t2")" "$u")x")
        verdict=$(verdict_of short unmeasured)
    fi
    printf '| TEST %s tiny entries | ' "$(commas "$TINY")"
    for c in "${cells[@]}"; do printf '%s | ' "$c"; done
    echo "-silent at most unzip -tq's time; status lines at most 1.5x it: $verdict |"
    # Peak memory of TEST: one entry, the small files, the tiny entries.
    printf '| peak memory KiB, TEST of 1 / %s / %s entries |' "$(commas "${files_in[small]}")" "$(commas "$TINY")"
    short=() unmeasured=()
    for c in "${COLS[@]}"; do
        cell=
        for row in test-one test-small test-tiny; do
            m=$(med "${rss[$row.$c]:-}")
            [ -n "$m" ] && m=${m%.*}
            cell+="${cell:+ / }$(commas "${m:--}")"
            if [ "$c" = t2 ] || [ "$c" = t1 ]; then
                um=$(med "${rss[$row.usfx]:-}")
                if [ -z "$m" ] || [ -z "$um" ]; then
                    unmeasured+=("$c:${row#test-}")
                elif [ "$(echo "$m > ${um%.*} + 1024" | bc -l)" = 1 ]; then
                    short+=("${names[$c]#tavro-sfx }, ${row#test-}: +$(commas $((m - ${um%.*}))) KiB")
                fi
            fi
        done
        printf ' %s |' "$cell"
    done
    echo " at most unzipsfx's + 1 MiB: $(verdict_of short unmeasured) |"
    echo
    echo "Wall time, medians of $RUNS runs after a warm-up, every command in turn; a peer's cell: its time against"
    echo "tavro-sfx's with two threads. The encrypted row: tavro-sfx -test -password=, unzip -t -P, 7z t -p,"
    echo "bsdtar --passphrase -xO. EXTRACT (into an emptied, synced folder on disk): tavro-sfx -overwrite=all DIR/,"
    echo "unzipsfx -qo -d, unzip -qo -d, 7z x -y -o (its default threads), bsdtar -xf -C. The tiny row: unzip -tq."
    echo "Archives: $(cd "$SFX" && for f in deflate stored small encrypted tiny one; do printf '%s.sfx %s bytes; ' "$f" "$(commas "$(stat -c %s "$f.sfx")")"; done)"
    echo "deflate and stored hold $(commas "${files_in[deflate]}") files of $(commas "$(find "$CORPUS/deflate" -type f -printf '%s\n' | awk '{ t += $1 } END { print t }')") bytes."
    echo "Load: before $load_before; after $load."
} >"$WORK_DIR/speed_table.md"
echo
cat "$WORK_DIR/speed_table.md"
echo
echo "$((SECONDS - started)) s in all"
