#!/usr/bin/env bash
# Builds TAVRO from scratch twice, a normal (Release) build and an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and runs the whole test suite in each. Both builds run even when
# the first fails, so that one run shows everything; the status is non-zero when either failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TAVRO_JOBS:-2}
failed=()
for variant in release sanitize; do
  build="$root/build-test-$variant"
  rm -rf "$build"
  flags=()
  [ "$variant" = sanitize ] && flags=(-DTAVRO_SANITIZE=ON)
  echo "=== $variant build"
  if ! cmake -S "$root" -B "$build" "${flags[@]}" >/dev/null || ! cmake --build "$build" -j"$jobs"; then
    echo "=== $variant build FAILED"
    failed+=("$variant (build)")
    continue
  fi
  echo "=== $variant tests"
  if ! (cd "$build" && ASAN_OPTIONS=detect_leaks=1 ctest -j"$jobs" --output-on-failure </dev/null); then
    echo "=== $variant tests FAILED"
    failed+=("$variant (tests)")
  fi
done
echo
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== FAILED: ${failed[*]}"
  exit 1
fi
echo "=== all passed: release and sanitize"
