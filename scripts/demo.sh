#!/usr/bin/env bash
# Builds TAVRO, packs the folder examples/sample into a self-extracting file and runs it with no option in a
# fresh directory.
# TAVRO_MKSFX=PATH uses that builder (an installed one, with its own stubs) and builds nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
mksfx=${TAVRO_MKSFX:-}
if [ -z "$mksfx" ]; then
  cmake -S "$root" -B "$build" -DTAVRO_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target tavro-sfx tavro-sfx-static tavro-mksfx >/dev/null
  mksfx="$build/tavro-mksfx"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The folder form: the file stores its default options, so that a run with none lands the tree in sample/.
"$mksfx" --quiet "$root/examples/sample" "$work/sample-setup"
echo "Made $work/sample-setup ($(stat -c %s "$work/sample-setup") bytes); running it with no option:"
mkdir "$work/out"
cd "$work/out"
"$work/sample-setup"
echo "Extracted:"
find . -type f | sort
