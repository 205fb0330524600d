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
present=()
for file in "${files[@]}"; do [[ -f $file ]] && present+=("$file"); done
# One run over all of them; its complaints name each file that would change.
if report=$("$format" --dry-run --Werror "${present[@]}" 2>&1); then
    echo "${#present[@]} sources follow .clang-format"
    exit 0
fi
grep -oE '^[^: ]+\.(h|cpp):' <<<"$report" | sort -u | sed -E 's/:$/: not formatted as .clang-format says (clang-format -i it)/'
exit 1
