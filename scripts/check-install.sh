#!/usr/bin/env bash
# Installs a built tree into a temporary prefix with `cmake --install`, then makes self-extracting files
# with the installed builder alone (its default stub and --small) and runs them: the layout and the
# builder's search for its stubs in libexec/tavro/. Usage: check-install.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
for file in bin/tavro-mksfx libexec/tavro/tavro-sfx share/doc/tavro/README.md share/doc/tavro/LICENSE; do
  [ -f "$work/prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
mkdir "$work/src"
echo "installed" >"$work/src/a.txt"
(cd "$work/src" && zip -q "$work/a.zip" a.txt)
check() {  # stub name, builder options...
  local stub=$1
  shift
  "$work/prefix/bin/tavro-mksfx" "$@" "$work/a.zip" "$work/$stub.run"
  cmp -s -n "$(stat -c %s "$work/prefix/libexec/tavro/$stub")" "$work/prefix/libexec/tavro/$stub" "$work/$stub.run" ||
    { echo "$stub.run does not begin with the installed $stub"; exit 1; }
  mkdir "$work/out-$stub"
  (cd "$work/out-$stub" && "$work/$stub.run" >/dev/null)
  [ "$(cat "$work/out-$stub/a.txt")" = installed ] || { echo "$stub.run did not extract a.txt"; exit 1; }
  echo "$stub: made by the installed builder (${*:-its default}) and extracted"
}
check tavro-sfx --small
if [ -f "$work/prefix/libexec/tavro/tavro-sfx-static" ]; then
  check tavro-sfx-static
else
  echo "tavro-sfx-static: not built here (sanitizer build), not checked"
fi
