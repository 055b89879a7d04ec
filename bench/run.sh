#!/usr/bin/env bash
# Runs every benchmark with one command: builds the bench preset in build-bench, runs the Google
# Benchmark cases of the hot routines, times the jobs on backlogs against their floors on the disk
# under $TMPDIR (default /tmp) and on the memory file system /dev/shm, where only the program's own
# work counts, and compares the ways of flushing a batch of 1, 8, 64 and 256 small files on both,
# and on the disk also while another process keeps BUSY_MIB MiB (default 2,048) unwritten.
#
#   bash bench/run.sh [REPS]      REPS runs per 2,000-file figure, three times as many for the
#                                 short runs (default 5)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
cmake --preset bench >/dev/null
cmake --build --preset bench --target Vantora vantora_bench vantora_floor vantora_static_floor \
  vantora_backlog vantora_flush vantora-status >/dev/null
reps="${1:-5}"
disk="${TMPDIR:-/tmp}"
places=("$disk")
[ -d /dev/shm ] && places+=(/dev/shm)

echo "== Hot routines (Google Benchmark)"
build-bench/bench/vantora_bench
for place in "${places[@]}"; do
  echo
  echo "== Jobs on backlogs, against the floors of their file-system calls"
  TMPDIR="$place" bash bench/backlog.sh build-bench "$reps"
done
echo
echo "== vantora-status on a year of files, against a floor that only lists the directory"
bash bench/status.sh build-bench "$((reps * 3))"
flush="$(pwd)/build-bench/bench/vantora_flush"
for place in "${places[@]}"; do
  echo
  echo "== Flushing small files under $place"
  dir="$(mktemp -d "$place/vantora-flush-XXXXXX")"
  for files in 1 8 64 256; do
    (cd "$dir" && "$flush" "$files" 20)
  done
  if [ "$place" = "$disk" ] && [ "$(df --output=fstype "$dir" | tail -n 1)" != tmpfs ]; then
    for files in 1 8 64 256; do
      (cd "$dir" && "$flush" "$files" 5 "${BUSY_MIB:-2048}")
    done
  fi
  rm -rf "$dir"
done
