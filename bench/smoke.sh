#!/usr/bin/env bash
# Runs every bench program given in its smoke run (KORVATA_BENCH_SMOKE=1: each
# path it times, at a small size) and checks that each ends with status 0 and
# prints its figures (at least one number with a decimal point); their values
# are not checked. Prints each bench's time; the output of one that fails.
# Usage: smoke.sh BENCH...
set -uo pipefail
export KORVATA_BENCH_SMOKE=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
failed=()
for bench in "$@"; do
  name=$(basename "$bench")
  start=$(date +%s.%N)
  "$bench" > "$out/stdout" 2> "$out/stderr"
  status=$?
  took=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  if [ "$status" -ne 0 ]; then
    why="ended with status $status"
  elif ! grep -Eq '[0-9]\.[0-9]' "$out/stdout"; then
    why="printed no figures"
  else
    echo "ok   $name ($took s)"
    continue
  fi
  echo "FAIL $name ($took s): $why"
  sed 's/^/  | /' "$out/stdout" "$out/stderr" | tail -n 40
  failed+=("$name")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "benches that failed: ${failed[*]}"
  exit 1
fi
echo "all $# benches ran"
