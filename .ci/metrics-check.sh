#!/usr/bin/env bash
# vantora-status's metrics as a monitoring system reads them: the files of two station
# directories, the same station code in both and one directory's path holding a quote, a space
# and a backslash, are checked by promtool, then put in one textfile directory that a node
# exporter on loopback reads; one scrape must hold every sample of both files, report
# node_textfile_scrape_error 0, and the exporter's log no error. The Debian packages are
# installed where missing; where they cannot be, the check is skipped and says so.
#
#   bash .ci/metrics-check.sh BUILD_DIR
set -euo pipefail
status_program="$(cd "${1:-build}" && pwd)/app/vantora-status"
scratch="$(mktemp -d)"
exporter=""
stop() {
  if [ -n "$exporter" ]; then
    kill "$exporter" 2>/dev/null || true
    wait "$exporter" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap stop EXIT
fail() {
  echo "metrics check: $*" >&2
  [ -f "$scratch/exporter.log" ] && sed 's/^/  exporter: /' "$scratch/exporter.log" >&2
  exit 1
}

need=()
command -v promtool >/dev/null 2>&1 || need+=(prometheus)
command -v prometheus-node-exporter >/dev/null 2>&1 || need+=(prometheus-node-exporter)
command -v curl >/dev/null 2>&1 || need+=(curl)
if [ ${#need[@]} -gt 0 ]; then
  echo "Installing: ${need[*]}"
  # Debian's packages start no service where policy-rc.d forbids it; the check starts its own
  # exporter, on loopback only.
  if ! { apt-get update -qq >"$scratch/apt.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" \
      >>"$scratch/apt.log" 2>&1 &&
    command -v promtool >/dev/null 2>&1 && command -v prometheus-node-exporter >/dev/null 2>&1 &&
    command -v curl >/dev/null 2>&1; }; then
    echo "metrics check SKIPPED: ${need[*]} cannot be installed here ($(tail -n 1 "$scratch/apt.log"))"
    exit 0
  fi
fi
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to compare the scrape with the files"

# Two directories. The first: CTO with a waiting file, a store and a pending file, and a station
# whose code is not UTF-8; the second: CTO again, its waiting file stale (a warning), a
# temporary left by a killed run.
line='2019-07-14 10:00,"Sunny",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm'
first="$scratch/north"
second="$scratch/south \"B\\2\""
mkdir "$first" "$second"
printf '%s\n' "$line" >"$first/CTO-Observations1.tx"
printf '1\n%s\n' "$line" >"$first/Vantora-CTO.ini"
printf '2019-07-14 10:00,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,mm\n' \
  >"$first/CTO-kelpending.txt"
printf '%s\n' "$line" >"$first/B"$'\xff'"-Observations1.tx"
printf '%s\n' "$line" >"$second/CTO-Observations1.tx"
touch -d '-3 hours' "$second/CTO-Observations1.tx"
printf 'half' >"$second/.vantora-4242-0.tmp"
textfiles="$scratch/textfiles"
mkdir "$textfiles"
for pair in "north:$first" "south:$second"; do
  name="${pair%%:*}" dir="${pair#*:}"
  status=0
  (cd "$dir" && "$status_program" --prometheus "$textfiles/$name.prom" 2>/dev/null) || status=$?
  [ "$status" -le 1 ] && [ -s "$textfiles/$name.prom" ] ||
    fail "vantora-status --prometheus in $name gave status $status"
  lint="$(promtool check metrics <"$textfiles/$name.prom" 2>&1)" ||
    fail "promtool check metrics on $name: $lint"
  [ -z "$lint" ] || fail "promtool check metrics on $name: $lint"
done
echo "metrics check: promtool check metrics clean on both directories' files"

# A free port on loopback; the exporter reads the textfile directory alone, and is stopped on
# exit and in any case after a minute.
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
timeout 60 prometheus-node-exporter --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$textfiles" --web.listen-address="127.0.0.1:$port" \
  >"$scratch/exporter.log" 2>&1 &
exporter=$!
scraped=""
for _ in $(seq 50); do
  if curl -fsS --max-time 5 "http://127.0.0.1:$port/metrics" >"$scratch/scrape" 2>/dev/null; then
    scraped=yes
    break
  fi
  kill -0 "$exporter" 2>/dev/null || fail "the exporter stopped"
  sleep 0.2
done
[ -n "$scraped" ] || fail "no scrape from 127.0.0.1:$port"

grep -qx 'node_textfile_scrape_error 0' "$scratch/scrape" ||
  fail "$(grep '^node_textfile_scrape_error' "$scratch/scrape" || echo 'no node_textfile_scrape_error')"
# The exporter logs what it refuses (a series collected twice, a malformed line) but still
# reports no scrape error for some of it: its log must hold no error and no warning (but the one
# that it runs as root, where CI does).
if grep -E 'level=(error|warn)' "$scratch/exporter.log" | grep -vq 'running as root user'; then
  fail "the exporter logged errors"
fi
# Every sample of both files is in the scrape, with its value (the exporter sorts the labels
# and writes numbers its own way, so samples are compared as name, labels and value).
python3 - "$scratch/scrape" "$textfiles/north.prom" "$textfiles/south.prom" <<'EOF' ||
import re
import sys

sample = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
label = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)",?')


def samples(path):
    found = {}
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            m = sample.match(line)
            if not m:
                sys.exit(f"{path}: not a sample: {line!r}")
            labels = tuple(sorted(label.findall(m.group(2) or "")))
            key = (m.group(1), labels)
            if key in found:
                sys.exit(f"{path}: a series twice: {line!r}")
            found[key] = float(m.group(3))
    return found


scrape = samples(sys.argv[1])
total = 0
for path in sys.argv[2:]:
    for key, value in samples(path).items():
        total += 1
        if scrape.get(key) != value:
            sys.exit(f"{path}: {key} {value} is not in the scrape (got {scrape.get(key)})")
print(f"metrics check: the scrape holds all {total} samples of the two files")
EOF
  fail "the scrape differs from the files"
echo "metrics check: node_textfile_scrape_error 0, no error in the exporter's log"
