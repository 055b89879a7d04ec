#!/usr/bin/env bash
# Builds the fuzz preset and gives each libFuzzer target a run of SECONDS (default 10) on a copy
# of its committed seed corpus. Extra arguments go to every target (e.g. -jobs=4 -workers=4).
# Prints each target's executed inputs; exits non-zero when a target fails or finds a crash,
# leaving the crashing input under build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work=build-fuzz/corpus
artifacts=build-fuzz/artifacts
mkdir -p "$work" "$artifacts"
status=0
for seeds in fuzz/corpus/*/; do
  target="$(basename "$seeds")"
  binary="build-fuzz/fuzz/$target"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $target is not built" >&2
    status=1
    continue
  fi
  mkdir -p "$work/$target"
  log="build-fuzz/$target.log"
  if "$binary" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/$target-" "$@" "$work/$target" "$seeds" >"$log" 2>&1; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    echo "fuzz: $target ok, ${runs:-?} inputs in ${seconds}s"
  else
    echo "fuzz: $target FAILED (log $log)" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
done
exit "$status"
