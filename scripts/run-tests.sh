#!/usr/bin/env bash
# Builds TAVRO from scratch twice, a normal (Release) build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and runs the whole test suite in each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVRO_JOBS:-2}
for variant in release sanitize; do
  build="$root/build-test-$variant"
  rm -rf "$build"
  flags=()
  [ "$variant" = sanitize ] && flags=(-DTAVRO_SANITIZE=ON)
  echo "=== $variant build"
  cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null
  cmake --build "$build" -j"$jobs"
  echo "=== $variant tests"
  (cd "$build" && ASAN_OPTIONS=detect_leaks=1 ctest -j"$jobs" --output-on-failure)
done
