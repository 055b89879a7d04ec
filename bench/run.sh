#!/usr/bin/env bash
# Runs every benchmark with one command: builds the bench preset in build-bench, runs the Google
# Benchmark cases of the hot routines, then times the jobs on backlogs against the floor program.
#
#   bash bench/run.sh [REPS]      REPS runs per backlog figure (default 5)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target Vantora vantora_bench vantora_floor vantora_backlog >/dev/null
echo "== Hot routines (Google Benchmark)"
build-bench/bench/vantora_bench
echo
echo "== Jobs on backlogs, against the floor of their file-system calls"
bash bench/backlog.sh build-bench "${1:-5}"
