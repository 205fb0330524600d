#!/usr/bin/env bash
# Every C++ source of the tree follows .clang-format: clang-format, run over each tracked or new .h and
# .cpp (the committed fixtures aside), would change nothing. Exits 77 (a skip for ctest) without
# clang-format, which .ci/run installs.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
format=${CLANG_FORMAT:-clang-format}
if ! command -v "$format" >/dev/null; then
    echo "no $format: the format check is skipped"
    exit 77
fi
cd "$root"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | grep -v '^tests/fixtures/')
else
    mapfile -t files < <(find src tools tests fuzz bench -name '*.h' -o -name '*.cpp' | grep -v '^tests/fixtures/')
fi
status=0
for file in "${files[@]}"; do
    [[ -f $file ]] || continue
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then
        echo "$file: not formatted as .clang-format says (clang-format -i $file)"
        status=1
    fi
done
(( status == 0 )) && echo "${#files[@]} sources follow .clang-format"
exit $status
