#!/usr/bin/env bash
# Builds TAVRO, packs examples/sample into a self-extracting file and runs it in a fresh directory.
# TAVRO_MKSFX=PATH uses that builder (an installed one, with its own stubs) and builds nothing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-demo"
command -v zip >/dev/null || { echo "demo: Info-ZIP zip is needed (apt-get install zip)" >&2; exit 1; }
mksfx=${TAVRO_MKSFX:-}
if [ -z "$mksfx" ]; then
  cmake -S "$root" -B "$build" -DTAVRO_TESTS=OFF >/dev/null
  cmake --build "$build" -j2 --target tavro-sfx tavro-sfx-static tavro-mksfx >/dev/null
  mksfx="$build/tavro-mksfx"
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$root/examples/sample" && zip -q -r -X "$work/sample.zip" .)
"$mksfx" "$work/sample.zip" "$work/sample-sfx"
echo "Made $work/sample-sfx ($(stat -c %s "$work/sample-sfx") bytes); running it with -directories:"
mkdir "$work/out"
cd "$work/out"
"$work/sample-sfx" -directories
echo "Extracted:"
find . -type f | sort
