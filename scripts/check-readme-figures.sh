#!/usr/bin/env bash
# The stub sizes that README.md's table "The two stubs" gives were measured on a release build; this keeps
# them from going stale. Each stub of the build named must be within 1% of its figure: a change that moves
# a stub further must measure it again and write the new figure. (1% leaves room for a C library of another
# point release on the machine that builds; a feature that grows the stub moves it further.)
# Usage: check-readme-figures.sh BUILD_DIR, for a release build without sanitizers (the stripped stubs
# that the table measures; tests/CMakeLists.txt registers it for those only).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: check-readme-figures.sh BUILD_DIR}
readme="$root/README.md"
status=0
for stub in tavro-sfx-static tavro-sfx; do
    # The table row that starts with the stub's name in backquotes; its last cell is "N,NNN,NNN bytes".
    row=$(grep -E "^\| \`$stub\`" "$readme" | head -1)
    figure=$(sed -nE 's/.*\| *([0-9,]+) bytes *\|$/\1/p' <<<"$row" | tr -d ,)
    if [[ -z $figure ]]; then
        echo "README.md: no size in the table row of $stub"
        status=1
        continue
    fi
    actual=$(stat -c %s "$build/$stub")
    difference=$((actual > figure ? actual - figure : figure - actual))
    if ((difference * 100 > figure)); then
        printf '%s: README.md says %s bytes, the build made %s bytes: measure it again and update the table\n' \
            "$stub" "$figure" "$actual"
        status=1
    else
        printf '%s: %s bytes, README.md says %s\n' "$stub" "$actual" "$figure"
    fi
done
exit $status
