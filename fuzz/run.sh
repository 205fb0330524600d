#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build: first every committed regression input of a target once, then
# fuzzing from the committed seeds for the given time. Ends non-zero when any input crashes, leaks,
# hangs (10 s) or runs out of memory; the input is kept in the artifacts folder.
#   fuzz/run.sh BUILD_DIR SECONDS_PER_TARGET [TARGET ...]   (archive or fuzz_archive; default: every
#   fuzz_* binary the build holds)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "$build"/fuzz/fuzz_*; do
    [ -f "$binary" ] && [ -x "$binary" ] && targets+=("${binary##*/}")
  done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in $build/fuzz (build them with --target fuzz_all)"
    exit 1
  fi
fi
out=${TAVRO_FUZZ_OUT:-$(mktemp -d)}
mkdir -p "$out/artifacts"
failed=()
for target in "${targets[@]}"; do
  target=${target#fuzz_}  # the binary's name serves as well
  binary="$build/fuzz/fuzz_$target"
  options=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1)
  regressions=("$here/regressions/$target"/*)
  if [ -e "${regressions[0]}" ]; then
    echo "=== fuzz_$target: ${#regressions[@]} regression input(s)"
    if ! "$binary" "${options[@]}" "${regressions[@]}" >"$out/$target-regressions.log" 2>&1; then
      tail -40 "$out/$target-regressions.log"
      failed+=("$target (regression)")
      continue
    fi
  fi
  echo "=== fuzz_$target: ${seconds} s from the seeds"
  mkdir -p "$out/corpus/$target"
  if "$binary" "${options[@]}" -max_total_time="$seconds" "$out/corpus/$target" "$here/corpus/$target" \
      >"$out/$target.log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units)' "$out/$target.log" | tail -2
  else
    grep -v -E '^(#|INFO|\s+NEW_FUNC)' "$out/$target.log" | tail -40
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $out/artifacts)"
  exit 1
fi
echo "fuzzing: no fault in ${targets[*]}"
