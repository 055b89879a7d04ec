#!/usr/bin/env bash
# The page of vantora-status as a browser shows it: a fixture directory with a station's handled
# observations (one temperature missing), a donor store and a station whose name is markup; the
# page rendered by headless Chromium must hold one plotted point per value given, no element made
# from a name, a screenshot that is not blank, and no request of its own. Chromium is installed
# from Debian when missing; where it cannot be, the check is skipped and says so.
#
#   bash .ci/browser-check.sh BUILD_DIR
set -euo pipefail
status_program="$(cd "${1:-build}" && pwd)/app/vantora-status"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "browser check: $*" >&2
  exit 1
}

if ! command -v chromium >/dev/null 2>&1; then
  echo "Installing: chromium"
  if ! { apt-get update -qq >"$scratch/apt.log" 2>&1 &&
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium >>"$scratch/apt.log" 2>&1 &&
    command -v chromium >/dev/null 2>&1; }; then
    echo "browser check SKIPPED: chromium cannot be installed here ($(tail -n 1 "$scratch/apt.log"))"
    exit 0
  fi
fi
command -v python3 >/dev/null 2>&1 || fail "python3 is needed to read the screenshot and the log"

# The fixture: ABC's five handled observations, the fourth without a temperature; the donor
# DON's store of six readings; a station named as markup with one waiting file.
station="$scratch/station"
mkdir "$station"
for hour in 10 11 12 13 14; do
  te=$((200 + hour * 3))
  [ "$hour" = 13 ] && te=nil
  printf '2019-07-14 %s:00,"Sunny",%s,101%s,U,1%s0,6%s,24,230,13,nil,nil,nil,nil,0,nil,mm\n' \
    "$hour" "$te" "${hour: -1}" "${hour: -1}" "${hour: -1}" >"$station/ABC-Observations$hour.txt"
done
{
  echo 6
  for hour in 15 14 13 12 11 10; do
    printf '2019-07-14 %s:00,"Sunny",2%s5,101%s,R,1%s5,7%s,24,230,13,nil,nil,nil,nil,0,nil,mm\n' \
      "$hour" "${hour: -1}" "${hour: -1}" "${hour: -1}" "${hour: -1}"
  done
} >"$station/Vantora-DON.ini"
printf '2019-07-14 10:00,"Sunny",1,1,U,1,1,1,1,1,1,1,1,1,1,1,1\n' \
  >"$station/<img src=x onerror=alert(1)><script>alert(2)-Observations1.tx"
page="$scratch/status.html"
# Its stations are silent (observations of 2019): status 1, the page written all the same.
status=0
(cd "$station" && "$status_program" --html "$page" --donor DON ABC DON \
  '<img src=x onerror=alert(1)><script>alert(2)') || status=$?
[ "$status" -le 1 ] || fail "vantora-status --html failed"
# Values given: ABC 4 temperatures + 5 dew points, humidities and pressures; DON 6 of each in
# its own store's plots, and beside ABC's plots the 5 over ABC's span (10:00 to 14:00, and the
# hour before).
want_obs=19 want_donor=20 want_reading=24

flags=(--headless --disable-gpu --disable-quic --no-first-run --disable-background-networking
  --disable-component-update --disable-sync)
[ "$(id -u)" -eq 0 ] && flags+=(--no-sandbox)
# Renders a file with a fresh profile; the network log records every request.
render() { # FILE NETLOG ARGS...
  local file=$1 netlog=$2
  shift 2
  local profile
  profile="$(mktemp -d "$scratch/profile.XXXXXX")"
  timeout 120 chromium "${flags[@]}" --user-data-dir="$profile" --log-net-log="$netlog" "$@" \
    "file://$file" 2>>"$scratch/chromium.log"
}
# The requests a page made itself (the browser's own background requests have no initiator).
page_requests() { # NETLOG
  python3 - "$1" <<'PY'
import json, sys
log = json.load(open(sys.argv[1]))
names = {v: k for k, v in log["constants"]["logEventTypes"].items()}
for event in log["events"]:
    params = event.get("params", {})
    if names.get(event["type"]) == "URL_REQUEST_START_JOB" and "url" in params and \
            params.get("initiator") != "not an origin":
        print(params.get("url"))
PY
}

# The check of requests must see one: a page that loads an image is caught.
printf '<!DOCTYPE html><html><body><img src="http://example.invalid/x.png"></body></html>\n' \
  >"$scratch/control.html"
render "$scratch/control.html" "$scratch/control.json" --dump-dom >/dev/null
[ -n "$(page_requests "$scratch/control.json")" ] ||
  fail "the network log does not show a page's request; the check could not see one"

# The page with its Content-Security-Policy taken out, so that any reference it held would be
# requested and logged rather than blocked.
sed 's/<meta http-equiv="Content-Security-Policy"[^>]*>//' "$page" >"$scratch/open.html"
grep -q 'Content-Security-Policy' "$scratch/open.html" && fail "the policy was not taken out"
render "$scratch/open.html" "$scratch/dom.json" --dump-dom >"$scratch/dom.html"
count() { grep -o "$1" "$scratch/dom.html" | wc -l; }
[ "$(count 'class="point obs"')" -eq "$want_obs" ] ||
  fail "the DOM holds $(count 'class="point obs"') observation points, not $want_obs"
[ "$(count 'class="point donor"')" -eq "$want_donor" ] ||
  fail "the DOM holds $(count 'class="point donor"') donor points, not $want_donor"
[ "$(count 'class="point reading"')" -eq "$want_reading" ] ||
  fail "the DOM holds $(count 'class="point reading"') store points, not $want_reading"
[ "$(count '<script')" -eq 0 ] && [ "$(count '<img')" -eq 0 ] ||
  fail "a name became an element of the page"
grep -q '&lt;img src=x onerror=alert(1)&gt;&lt;script&gt;alert(2)' "$scratch/dom.html" ||
  fail "the markup name is not shown as text"

render "$scratch/open.html" "$scratch/shot.json" --window-size=1200,1600 \
  --screenshot="$scratch/shot.png" >/dev/null
[ -s "$scratch/shot.png" ] || fail "no screenshot"
# Not blank: decoded, the screenshot has many pixels that differ from its first, in many colours.
python3 - "$scratch/shot.png" <<'PY' || fail "the screenshot is blank"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
at, chunks, header = 8, [], None
while at < len(data):
    length, kind = struct.unpack(">I4s", data[at:at + 8])
    body = data[at + 8:at + 8 + length]
    if kind == b"IHDR":
        header = struct.unpack(">IIBBBBB", body)
    elif kind == b"IDAT":
        chunks.append(body)
    at += 12 + length
width, height, depth, colour, _, _, interlace = header
assert depth == 8 and interlace == 0 and colour in (2, 6), header
bpp = 3 if colour == 2 else 4
raw = zlib.decompress(b"".join(chunks))
stride = width * bpp
rows, previous = [], bytearray(stride)
for y in range(height):
    kind = raw[y * (stride + 1)]
    line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0
        b = previous[i]
        c = previous[i - bpp] if i >= bpp else 0
        if kind == 1: line[i] = (line[i] + a) & 255
        elif kind == 2: line[i] = (line[i] + b) & 255
        elif kind == 3: line[i] = (line[i] + (a + b) // 2) & 255
        elif kind == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line))
    previous = line
background = rows[0][:3]
differing, colours = 0, set()
for line in rows:
    for x in range(0, stride, bpp):
        pixel = line[x:x + 3]
        if pixel != background:
            differing += 1
            colours.add(pixel)
share = differing / (width * height)
print(f"Screenshot {width}x{height}: {share:.1%} of the pixels drawn, {len(colours)} colours")
sys.exit(0 if share > 0.02 and len(colours) > 20 else 1)
PY
for log in dom shot; do
  requests="$(page_requests "$scratch/$log.json")"
  [ -z "$requests" ] || fail "the page requested: $requests"
done
echo "Browser check: $want_obs observation, $want_donor donor and $want_reading store points" \
  "in the DOM, markup names shown as text, no request made by the page"
