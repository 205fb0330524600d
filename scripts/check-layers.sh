#!/usr/bin/env bash
# The folders of src/ stand in floors: a file may include from its own folder and from the floors below
# it, never from one above. The order, from the ground up, is written here and nowhere else. Folders named
# together share a floor and include nothing from each other: the ground floor holds the operating system's
# services (platform) beside the ZIP formats as bytes (format), which call no operating system.
set -euo pipefail
FLOORS=("platform format" settings console archive extract config driver)

src="${1:-$(cd "$(dirname "$0")/.." && pwd)/src}"
declare -A level
for i in "${!FLOORS[@]}"; do
    for folder in ${FLOORS[$i]}; do level[$folder]=$i; done
done

status=0
for dir in "$src"/*/; do
    folder=$(basename "$dir")
    if [[ -z "${level[$folder]+set}" ]]; then
        echo "src/$folder: a folder with no floor; add it to FLOORS in $0"
        status=1
        continue
    fi
done
while IFS= read -r -d '' file; do
    folder=$(basename "$(dirname "$file")")
    [[ -n "${level[$folder]+set}" ]] || continue
    while IFS=: read -r line target; do
        to=${target%%/*}
        if [[ -z "${level[$to]+set}" ]]; then
            echo "${file#"$src"/}:$line: includes \"$target\" from a folder with no floor"
            status=1
        elif (( level[$to] > level[$folder] )); then
            echo "${file#"$src"/}:$line: includes \"$target\" from $to, a floor above $folder"
            status=1
        elif (( level[$to] == level[$folder] )) && [[ $to != "$folder" ]]; then
            echo "${file#"$src"/}:$line: includes \"$target\" from $to, which shares the floor of $folder"
            status=1
        fi
    done < <(grep -n -o -E '^[[:space:]]*#[[:space:]]*include[[:space:]]+"[^"]+/[^"]+"' "$file" |
             sed -E 's/^([0-9]+):.*"([^"]+)"$/\1:\2/')
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)
if (( status == 0 )); then echo "layers hold: ${FLOORS[*]}"; fi
exit $status
