#!/usr/bin/env bash
# Runs every benchmark: the Google Benchmark programs in BUILD/bench, then the scripted
# comparisons in tests/bench/*_bench.py (which start what they need themselves).
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
for b in "$build"/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
done
for py in "$root"/tests/bench/*_bench.py; do
  [ -f "$py" ] || continue
  echo "== $(basename "$py")"
  TUNORA_SOURCE_DIR="$root" TUNORA_BIN_DIR="$(cd "$build" && pwd)/bin" python3 "$py"
done
