#!/usr/bin/env bash
# Times the jobs on realistic backlogs against the floors of bench/floor.cpp, programs that make
# only the file-system calls a job needs and compute nothing: the per-file floor (every file made
# durable on its own, as a run of one file does) and the batched floor (the same work made durable
# once per batch of 256 files), both appending each file's journal record of the jobs' size and
# making it durable as the jobs do, and a run with nothing to do (which journals nothing) against
# a static C program that only locks and lists the directory (bench/static_floor.c). Every figure is the median of its runs; each run
# gets a freshly built directory under $TMPDIR (default /tmp), so set TMPDIR to measure on another
# file system.
#
#   bash bench/backlog.sh BUILD_DIR [REPS]
#
# The 2,000-file backlogs get REPS runs (default 5) of each program; the short runs (year, single,
# first, nothing) get three times as many, since one of them is short enough for a busy machine to
# swing.
#
# Backlogs:
#   backlog  2,000 waiting files against a full store of 1,000 readings (capture: readings newer
#            than the store's; process and inject: dates across the store's span, a pending file)
#   year     100,000 handled .txt files and one waiting file, full store
#   single   one waiting file, full store: the cost of a scheduled run, start-up included
#   first    one waiting file and no store yet: start-up and one file, nothing to load
#   nothing  no waiting file and no store: start-up, lock and listing only
#   busy     one waiting file, full store, while another process keeps BUSY_MIB MiB (default
#            2,048) of data unwritten on the same file system (a loop of dd rewriting a file,
#            never flushing it); left out on a memory file system, which writes nothing back
#
# Columns: the medians of Vantora and of each floor, Vantora's median divided by each floor's,
# Vantora's swing ((highest - lowest) / median of its runs) and its peak resident memory.
set -euo pipefail

build="$(cd "${1:?usage: backlog.sh BUILD_DIR [REPS]}" && pwd)"
reps="${2:-5}"
vantora="$build/app/Vantora"
floor="$build/bench/vantora_floor"
static_floor="$build/bench/vantora_static_floor"
tool="$build/bench/vantora_backlog"
instruction='TeM#RHM#BPM#WnM'
for program in "$vantora" "$floor" "$static_floor" "$tool"; do
  [ -x "$program" ] || {
    echo "backlog.sh: $program is missing; build it first" >&2
    exit 1
  }
done

scratch="$(mktemp -d)"
trap 'stop_busy_writer; rm -rf "$scratch"' EXIT

# Dates are minutes after 2019-01-01 00:00. The store holds 1,000 hourly readings.
store_first=0
backlog_dir="$scratch/backlog"
year_dir="$scratch/year"

fresh_dir() {
  rm -rf "$backlog_dir"
  mkdir "$backlog_dir"
}

prepare_backlog() { # JOB
  fresh_dir
  if [ "$1" = capture ]; then
    "$tool" store "$backlog_dir" YOW 1000 "$store_first" 60
    "$tool" files "$backlog_dir" YOW 2000 $((store_first + 1000 * 60)) 60 tx
  else
    [ "$1" = process ] && "$tool" store "$backlog_dir" YOW 1000 "$store_first" 60
    "$tool" files "$backlog_dir" CTO 2000 "$store_first" 30 tx
    "$tool" pending "$backlog_dir" CTO
  fi
}

prepare_single() { # JOB
  fresh_dir
  "$tool" store "$backlog_dir" YOW 1000 "$store_first" 60
  if [ "$1" = capture ]; then
    "$tool" files "$backlog_dir" YOW 1 $((store_first + 1000 * 60)) 60 tx
  else
    "$tool" files "$backlog_dir" CTO 1 $((store_first + 999 * 60)) 60 tx
  fi
}

prepare_first() { # JOB
  fresh_dir
  if [ "$1" = capture ]; then
    "$tool" files "$backlog_dir" YOW 1 0 60 tx
  else
    "$tool" files "$backlog_dir" CTO 1 0 60 tx
  fi
}

prepare_nothing() { # JOB
  fresh_dir
}

prepare_busy() { # JOB
  prepare_single "$1"
}

# Another program's unwritten data: a file of BUSY_MIB MiB rewritten over and over, never
# flushed, beside the backlog directory.
busy_mib="${BUSY_MIB:-2048}"
busy_writer=""
start_busy_writer() {
  (while :; do
    dd if=/dev/zero of="$scratch/busy.dat" bs=1M count="$busy_mib" conv=notrunc status=none &
    echo $! >"$scratch/busy.pid"
    wait $! || exit 0
  done) &
  busy_writer=$!
  # The first pass written in full before any run is timed.
  while [ "$(stat -c %s "$scratch/busy.dat" 2>/dev/null || echo 0)" -lt $((busy_mib << 20)) ]; do
    sleep 0.2
  done
}
stop_busy_writer() {
  [ -n "$busy_writer" ] || return 0
  kill "$busy_writer" 2>/dev/null || true
  [ -f "$scratch/busy.pid" ] && kill "$(cat "$scratch/busy.pid")" 2>/dev/null || true
  wait "$busy_writer" 2>/dev/null || true
  busy_writer=""
  rm -f "$scratch/busy.dat"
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

# The command line of PROGRAM (vantora, floor, batched, static) for JOB.
command_of() { # PROGRAM JOB
  case "$1:$2" in
    vantora:capture) echo "$vantora -g YOW" ;;
    vantora:process) echo "$vantora -p CTO YOW $instruction" ;;
    vantora:inject) echo "$vantora -ps CTO" ;;
    floor:capture) echo "$floor capture YOW" ;;
    floor:process) echo "$floor process CTO YOW" ;;
    floor:inject) echo "$floor inject CTO" ;;
    batched:capture) echo "$floor batched capture YOW" ;;
    batched:process) echo "$floor batched process CTO YOW" ;;
    batched:inject) echo "$floor batched inject CTO" ;;
    static:*) echo "$static_floor CTO" ;;
  esac
}

# Runs one program once on a fresh directory and prints "seconds peak_kib".
run_once() { # BACKLOG JOB PROGRAM
  local backlog="$1" job="$2" program="$3" dir="$backlog_dir" code
  code="$(code_of "$job")"
  "prepare_$backlog" "$job"
  [ "$backlog" = year ] && dir="$year_dir"
  local -a args
  read -r -a args <<<"$(command_of "$program" "$job")"
  [ "$backlog" = busy ] || sync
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
swing() { sort -g | awk '{ v[NR] = $1 } END { m = v[int((NR + 1) / 2)]; print (v[NR] - v[1]) / m }'; }

# One row: BACKLOG JOB FILES and the floors to compare with (floor, batched, static).
row() { # BACKLOG JOB FILES FLOOR...
  local backlog="$1" job="$2" files="$3"
  shift 3
  local floors=("$@") programs=(vantora "$@") runs="$reps" program
  [ "$backlog" = backlog ] || runs=$((reps * 3))
  for program in "${programs[@]}"; do : >"$scratch/$program"; done
  : >"$scratch/rss"
  for ((rep = 0; rep < runs; rep++)); do
    # Rotate the order so that no program always runs on a warmer cache.
    local count=${#programs[@]} i
    for ((i = 0; i < count; i++)); do
      program="${programs[$(((rep + i) % count))]}"
      run_once "$backlog" "$job" "$program" >"$scratch/one"
      read -r seconds kib <"$scratch/one"
      echo "$seconds" >>"$scratch/$program"
      [ "$program" = vantora ] && echo "$kib" >>"$scratch/rss"
    done
  done
  local v f b s rss sw
  v="$(median <"$scratch/vantora")"
  sw="$(swing <"$scratch/vantora")"
  f="-" b="-" s="-"
  for program in "${floors[@]}"; do
    case "$program" in
      floor) f="$(median <"$scratch/floor")" ;;
      batched) b="$(median <"$scratch/batched")" ;;
      static) s="$(median <"$scratch/static")" ;;
    esac
  done
  rss="$(sort -n "$scratch/rss" | tail -n 1)"
  [ "$rss" -gt "$worst_rss" ] && worst_rss="$rss"
  awk -v job="$job" -v b="$backlog" -v n="$files" -v runs="$runs" -v v="$v" -v f="$f" \
    -v bf="$b" -v s="$s" -v sw="$sw" -v rss="$rss" '
    function ms(x) { return x == "-" ? sprintf("%10s", "-") : sprintf("%10.2f", x * 1000) }
    function ratio(x) { return x == "-" ? sprintf("%8s", "-") : sprintf("%8.2f", v / x) }
    BEGIN {
      floor = f == "-" ? s : f
      printf "%-8s %-8s %5d %4d %s %s %s %s %s %6.0f%% %6.1f MB\n", job, b, n, runs, ms(v),
        ms(bf), ms(floor), ratio(bf), ratio(floor), sw * 100, rss / 1024
    }'
}

echo "Directories under $(dirname "$scratch") ($(df -T "$scratch" | awk 'NR == 2 { print $2 }'))"
printf '%-8s %-8s %5s %4s %10s %10s %10s %8s %8s %7s %9s\n' job backlog files runs "Vantora" \
  "batched" "per-file" "/batched" "/floor" swing "peak RSS"
printf '%-8s %-8s %5s %4s %10s %10s %10s %8s %8s\n' "" "" "" "" "ms" "floor ms" "floor ms" "" ""
worst_rss=0
for job in capture process inject; do
  row backlog "$job" 2000 floor batched
done
make_year
for job in capture process; do
  row year "$job" 1 floor
done
for job in capture process inject; do
  row single "$job" 1 floor
done
for job in capture process; do
  row first "$job" 1 floor
done
row nothing process 0 static
if [ "$(df --output=fstype "$scratch" | tail -n 1)" != tmpfs ]; then
  start_busy_writer
  row busy inject 1 floor batched
  row busy process 1 floor batched
  stop_busy_writer
fi
awk -v rss="$worst_rss" 'BEGIN { printf "Peak memory of any Vantora run: %.1f MB\n", rss / 1024 }'
echo "(/floor: over the per-file floor; on the nothing row, over the static floor)"
