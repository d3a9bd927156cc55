#!/usr/bin/env bash
# Runs every libFuzzer harness in BUILD/fuzz for SECONDS each (default 180), starting
# from its seeds in fuzz/corpus/NAME/ (the tests' fixtures and every input that once
# crashed). New inputs go to BUILD/fuzz-corpus/NAME/, crashes to BUILD/fuzz-crashes/.
# Exits non-zero when a harness is missing, crashes, leaks or times out.
#   scripts/fuzz.sh BUILD [SECONDS]
set -uo pipefail
build=${1:?usage: fuzz.sh BUILD [SECONDS]}
seconds=${2:-180}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$build" && pwd)
mkdir -p "$build/fuzz-crashes"
failed=()
found=0
for harness in "$build"/fuzz/*_fuzz; do
  [ -x "$harness" ] || continue
  found=$((found + 1))
  name=$(basename "$harness" _fuzz)
  seeds="$root/fuzz/corpus/$name"
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  [ -d "$seeds" ] || { echo "fuzz: $name has no seeds in fuzz/corpus/$name"; failed+=("$name"); continue; }
  log="$build/fuzz-crashes/$name.log"
  echo "== $name (${seconds}s)"
  if "$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-crashes/$name-" \
       "$work" "$seeds" >"$log" 2>&1; then
    grep -E '^stat::number_of_executed_units|^Done [0-9]+ runs' "$log" | tail -2
  else
    echo "fuzz: $name failed; log in $log"
    tail -40 "$log"
    failed+=("$name")
  fi
done
if [ "$found" -eq 0 ]; then
  echo "fuzz: no harness in $build/fuzz"
  exit 1
fi
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz: failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: $found harnesses clean"
