#!/usr/bin/env bash
# Builds TAVRO from scratch three times, a normal (Release) build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, in each of which it runs the whole test suite, and a ThreadSanitizer
# build, in which it runs the tests of the programs' threads: those that start the builder (the test of
# 65,535 entries, which runs one thread, is left out there for its time), the stub's runs on one thread
# and on two compared, and the platform's worker thread; as root, installs the Debian
# package and runs the demo against it; then, where clang is installed, builds the fuzz targets and runs
# each for a short time, and runs the differential check of the stub against other readers. Every stage runs even when an
# earlier one fails, so that one run shows everything; the status is non-zero when any failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVRO_JOBS:-2}
failed=()
for variant in release sanitize threads; do
  build="$root/build-test-$variant"
  rm -rf "$build"
  flags=()
  only=()
  [ "$variant" = sanitize ] && flags=(-DTAVRO_SANITIZE=ON)
  [ "$variant" = threads ] && flags=(-DTAVRO_TSAN=ON) && only=(-R "Mksfx|TwoThreads|WorkerThreadStart" -E PacksMoreEntries)
  echo "=== $variant build"
  if ! cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null || ! cmake --build "$build" -j"$jobs"; then
    echo "=== $variant build FAILED"
    failed+=("$variant (build)")
    continue
  fi
  echo "=== $variant tests"
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1 ctest -j"$jobs" --output-on-failure "${only[@]}" </dev/null); then
    echo "=== $variant tests FAILED"
    failed+=("$variant (tests)")
  fi
done
# The Debian package of the release build: made, installed with dpkg -i (as root only: CI runs as root on a
# fresh machine), the demo run against the installed builder and nothing else, then removed again.
echo "=== Debian package"
# The README says what the package depends on; that must be what dpkg-shlibdeps found.
readme_names_depends() {
  local depends
  depends=$(dpkg-deb -f "$1" Depends)
  if ! grep -qF "depends on \`$depends\`" "$root/README.md"; then
    echo "README.md does not say that the package depends on \`$depends\`"
    return 1
  fi
}
if [ "$(id -u)" != 0 ] || ! command -v dpkg >/dev/null; then
  echo "=== Debian package skipped: installing it needs root and dpkg"
elif dpkg -s tavro >/dev/null 2>&1; then
  echo "=== Debian package skipped: a tavro package is installed already and is left alone"
elif ! (cd "$root/build-test-release" && cpack -G DEB >/dev/null) ||
     ! readme_names_depends "$root"/build-test-release/tavro_*.deb ||
     ! dpkg -i "$root"/build-test-release/tavro_*.deb ||
     ! TAVRO_MKSFX=/usr/bin/tavro-mksfx "$root/scripts/demo.sh"; then
  echo "=== Debian package FAILED"
  failed+=("Debian package")
  dpkg -r tavro >/dev/null 2>&1
else
  dpkg -r tavro >/dev/null
fi
# The fuzz targets, where clang is installed (CI installs it): every committed regression input, then a
# short run of each target from its seeds. TAVRO_SKIP_FUZZ=1 leaves them out of a quick local run.
if [ -n "${TAVRO_SKIP_FUZZ:-}" ]; then
  echo "=== fuzz targets skipped: TAVRO_SKIP_FUZZ is set"
elif command -v clang++ >/dev/null; then
  build="$root/build-test-fuzz"
  rm -rf "$build"
  echo "=== fuzz build"
  if ! CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DTAVRO_FUZZ=ON -DTAVRO_TESTS=OFF >/dev/null ||
     ! cmake --build "$build" -j"$jobs" --target fuzz_all; then
    echo "=== fuzz build FAILED"
    failed+=("fuzz (build)")
  elif ! TAVRO_FUZZ_OUT="$build/out" "$root/fuzz/run.sh" "$build" "${TAVRO_FUZZ_SECONDS:-30}" </dev/null; then
    echo "=== fuzz targets FAILED"
    failed+=("fuzz")
  fi
else
  echo "=== fuzz targets skipped: no clang++"
fi
# The differential check: mutated archives extracted by the release build's stub, compared with what Python's
# zipfile and unzip read (fuzz/README.md). Left out with the fuzz targets.
if [ -n "${TAVRO_SKIP_FUZZ:-}" ]; then
  echo "=== differential check skipped: TAVRO_SKIP_FUZZ is set"
elif ! command -v python3 >/dev/null || [ ! -x "$root/build-test-release/tavro-sfx" ]; then
  echo "=== differential check skipped: needs python3 and the release build"
else
  echo "=== differential check"
  if ! python3 "$root/fuzz/differential.py" "$root/build-test-release" "${TAVRO_FUZZ_SECONDS:-30}" \
       --out "$root/build-test-release/differential" </dev/null; then
    echo "=== differential check FAILED"
    failed+=("differential check")
  fi
fi
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== FAILED: ${failed[*]}"
  exit 1
fi
echo "=== all passed"
