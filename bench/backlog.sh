#!/usr/bin/env bash
# Times the capture and process jobs on realistic backlogs against the floor program
# (bench/floor.cpp), which makes only the file-system calls the jobs need. Every figure is the
# median of REPS runs; each run gets a freshly built directory under $TMPDIR (default /tmp), so
# set TMPDIR to measure on another file system.
#
#   bash bench/backlog.sh BUILD_DIR [REPS]
#
# The cheap backlogs (year, single, first) get three times as many runs, since one run of them is
# short enough for a busy machine to swing.
#
# Backlogs:
#   backlog  2,000 waiting files against a full store of 1,000 readings (capture: readings
#            newer than the store's; process: dates across the store's span, a pending file)
#   year     100,000 handled .txt files and one waiting file, full store
#   single   one waiting file, full store: the cost of a scheduled run, start-up included
#   first    one waiting file and no store yet: start-up and one file, nothing to load
set -euo pipefail

build="$(cd "${1:?usage: backlog.sh BUILD_DIR [REPS]}" && pwd)"
reps="${2:-5}"
vantora="$build/app/Vantora"
floor="$build/bench/vantora_floor"
tool="$build/bench/vantora_backlog"
instruction='TeM#RHM#BPM#WnM'
for program in "$vantora" "$floor" "$tool"; do
  [ -x "$program" ] || {
    echo "backlog.sh: $program is missing; build it first" >&2
    exit 1
  }
done

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

# Dates are minutes after 2019-01-01 00:00. The store holds 1,000 hourly readings.
store_first=0
backlog_dir="$scratch/backlog"
year_dir="$scratch/year"

prepare_backlog() { # JOB
  rm -rf "$backlog_dir"
  mkdir "$backlog_dir"
  "$tool" store "$backlog_dir" YOW 1000 "$store_first" 60
  if [ "$1" = capture ]; then
    "$tool" files "$backlog_dir" YOW 2000 $((store_first + 1000 * 60)) 60 tx
  else
    "$tool" files "$backlog_dir" CTO 2000 "$store_first" 30 tx
    "$tool" pending "$backlog_dir" CTO
  fi
}

prepare_single() { # JOB
  rm -rf "$backlog_dir"
  mkdir "$backlog_dir"
  "$tool" store "$backlog_dir" YOW 1000 "$store_first" 60
  if [ "$1" = capture ]; then
    "$tool" files "$backlog_dir" YOW 1 $((store_first + 1000 * 60)) 60 tx
  else
    "$tool" files "$backlog_dir" CTO 1 $((store_first + 999 * 60)) 60 tx
  fi
}

prepare_first() { # JOB
  rm -rf "$backlog_dir"
  mkdir "$backlog_dir"
  if [ "$1" = capture ]; then
    "$tool" files "$backlog_dir" YOW 1 0 60 tx
  else
    "$tool" files "$backlog_dir" CTO 1 0 60 tx
  fi
}

# The year's directory is built once; each run only puts its one waiting file back. The waiting
# donor file has the date of the store's newest reading, so each capture replaces it in place and
# the store stays the same.
year_last=$((100000 * 5))
make_year() {
  mkdir "$year_dir"
  "$tool" files "$year_dir" CTO 100000 0 5 txt
  "$tool" store "$year_dir" YOW 1000 $((year_last - 999 * 60)) 60
}
prepare_year() { # JOB
  if [ "$1" = capture ]; then
    "$tool" files "$year_dir" YOW 1 "$year_last" 60 tx
  else
    "$tool" files "$year_dir" CTO 1 "$year_last" 60 tx
  fi
}

code_of() { [ "$1" = capture ] && echo YOW || echo CTO; }

# Runs one program once on a fresh directory and prints "seconds peak_kib".
run_once() { # BACKLOG JOB PROGRAM
  local backlog="$1" job="$2" program="$3" dir="$backlog_dir" code
  code="$(code_of "$job")"
  "prepare_$backlog" "$job"
  [ "$backlog" = year ] && dir="$year_dir"
  local args
  if [ "$program" = vantora ]; then
    if [ "$job" = capture ]; then args=("$vantora" -g YOW); else args=("$vantora" -p CTO YOW "$instruction"); fi
  else
    if [ "$job" = capture ]; then args=("$floor" capture YOW); else args=("$floor" process CTO YOW); fi
  fi
  sync
  local seconds kib status
  "$tool" measure "$dir" "${args[@]}" >"$scratch/measured"
  read -r seconds kib status <"$scratch/measured"
  if [ "$status" -ne 0 ] || compgen -G "$dir/$code-Observations*.tx" >/dev/null; then
    echo "backlog.sh: $program $job on the $backlog backlog exited with $status or left files waiting" >&2
    exit 1
  fi
  echo "$seconds $kib"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-8s %-8s %5s %12s %12s %7s %10s\n' job backlog files "Vantora/file" "floor/file" ratio "peak RSS"
worst_rss=0
make_year
for backlog in backlog year single first; do
  for job in capture process; do
    : >"$scratch/vantora" && : >"$scratch/floor" && : >"$scratch/rss"
    runs="$reps"
    [ "$backlog" = backlog ] || runs=$((reps * 3))
    for ((rep = 0; rep < runs; rep++)); do
      # Alternate the order so that neither program always runs on a warmer cache.
      for program in $([ $((rep % 2)) -eq 0 ] && echo vantora floor || echo floor vantora); do
        run_once "$backlog" "$job" "$program" >"$scratch/one"
        read -r seconds kib <"$scratch/one"
        echo "$seconds" >>"$scratch/$program"
        [ "$program" = vantora ] && echo "$kib" >>"$scratch/rss"
      done
    done
    files=1
    [ "$backlog" = backlog ] && files=2000
    v="$(median <"$scratch/vantora")"
    f="$(median <"$scratch/floor")"
    rss="$(sort -n "$scratch/rss" | tail -n 1)"
    [ "$rss" -gt "$worst_rss" ] && worst_rss="$rss"
    awk -v job="$job" -v b="$backlog" -v n="$files" -v v="$v" -v f="$f" -v rss="$rss" 'BEGIN {
      printf "%-8s %-8s %5d %9.3f ms %9.3f ms %7.2f %7.1f MB\n", job, b, n, v * 1000 / n, f * 1000 / n, v / f, rss / 1024
    }'
  done
done
awk -v rss="$worst_rss" 'BEGIN { printf "Peak memory of any Vantora run: %.1f MB\n", rss / 1024 }'
