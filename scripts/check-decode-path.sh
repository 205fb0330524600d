#!/usr/bin/env bash
# The decode of one entry (archive bytes in, decryption, inflate or stored copy, CRC, authenticity sums) is
# to run beside the thread that writes and reports, so its object files may reach nothing of the run but
# what they are handed: no accessor of a run-wide object, no message, no console, no operating system.
# Checked on the compiled objects, so that a call hidden behind a header or a macro counts too:
#   - every symbol a decode object needs is defined by another decode object or lies outside the program
#     (the C and C++ runtime);
#   - no decode object defines a mutable object of its own (file-scope or function-local static).
# Usage: check-decode-path.sh BUILD_DIR [SRC_DIR]
set -euo pipefail

# The decode path, as paths below src/; the ground floor format/ (no I/O, no console) takes part whole.
DECODE_SOURCES=(
    extract/entry_decoder.cpp
    extract/inflate.cpp
    extract/crc32.cpp
    extract/authenticity_sums.cpp
)
# Named in the verdict when reached: the run-wide objects and the messages.
KNOWN_GLOBALS='runSettings|consoleUi|archiveContext|currentConfig|exitStatus|breakPending|extractionState|warning|questionWarning|fatalError|fatalErrorWithHelp|formatError|outOfMemory|logMessage'

build="${1:?usage: $0 BUILD_DIR [SRC_DIR]}"
src="${2:-$(cd "$(dirname "$0")/.." && pwd)/src}"
objects_root="$build/CMakeFiles"
# The program's own objects: the stub's library (and the format library, where it stands apart).
library_dirs=()
for dir in "$objects_root"/tavro_core.dir "$objects_root"/tavro_format.dir; do
    [[ -d $dir ]] && library_dirs+=("$dir")
done
if (( ${#library_dirs[@]} == 0 )); then
    echo "no tavro_core objects under $objects_root: build the library first"
    exit 1
fi

sources=("${DECODE_SOURCES[@]}")
while IFS= read -r -d '' file; do
    sources+=("format/$(basename "$file")")
done < <(find "$src/format" -maxdepth 1 -name '*.cpp' -print0 2>/dev/null | sort -z)

status=0
decode_objects=()
for source in "${sources[@]}"; do
    if [[ ! -f $src/$source ]]; then
        echo "src/$source: listed as decode path but missing; update DECODE_SOURCES in $0"
        status=1
        continue
    fi
    object=""
    for dir in "${library_dirs[@]}"; do
        [[ -f $dir/src/$source.o ]] && object="$dir/src/$source.o" && break
    done
    if [[ -z $object ]]; then
        echo "src/$source: no object file in ${library_dirs[*]}"
        status=1
        continue
    fi
    decode_objects+=("$object")
done
(( status == 0 )) || exit 1

all_objects=()
while IFS= read -r -d '' object; do all_objects+=("$object"); done \
    < <(find "${library_dirs[@]}" -name '*.o' -print0)

defined_by() { nm --defined-only --format=posix "$@" 2>/dev/null | awk 'NF >= 2 && $2 ~ /^[TtWwVvRrDdBbuiG]$/ {print $1}' | sort -u; }
decode_defined=$(defined_by "${decode_objects[@]}")
program_defined=$(defined_by "${all_objects[@]}")

for object in "${decode_objects[@]}"; do
    name=${object#"$objects_root"/*/src/}
    name=${name%.o}
    # Symbols the object needs that the program defines outside the decode path.
    while IFS= read -r symbol; do
        [[ -z $symbol ]] && continue
        shown=$(echo "$symbol" | c++filt)
        bare=${shown%%(*}
        bare=${bare##*::}
        if [[ $bare =~ ^($KNOWN_GLOBALS)$ ]]; then
            echo "src/$name: reaches the run-wide $shown"
        else
            echo "src/$name: reaches $shown, outside the decode path"
        fi
        status=1
    done < <(comm -23 <(nm --undefined-only --format=posix "$object" | awk '{print $1}' | sort -u) \
                      <(echo "$decode_defined") | comm -12 - <(echo "$program_defined"))
    # Mutable objects of its own: data and zero-filled sections, guard variables of local statics.
    while IFS= read -r symbol; do
        [[ -z $symbol ]] && continue
        echo "src/$name: keeps the mutable object $(echo "$symbol" | c++filt)"
        status=1
    done < <(nm --defined-only --format=posix "$object" | awk '$2 ~ /^[DdBbGgSs]$/ {print $1}')
done

if (( status == 0 )); then
    echo "decode path: ${#decode_objects[@]} objects reach nothing beyond themselves and the runtime"
fi
exit $status
