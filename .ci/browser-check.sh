#!/usr/bin/env bash
# The page of vantora-status as a browser shows it: a fixture directory with a station's handled
# observations (one temperature missing, four hours without any), its store, a donor store and a
# station whose name is markup; the page rendered by headless Chromium must hold one plotted point
# per value given, its lines broken at the missing value and at the four hours, each time axis
# ending at its last point, no element made from a name, plot text of at least 11 px and nothing
# wider than the window at 1280 and at 420 px, screenshots that are not blank, and no request of
# its own. Chromium is installed from Debian when missing; where it cannot be, the check is
# skipped and says so.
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

# The fixture: ABC's seven handled observations, hourly from 10:00 to 14:00 (13:00 without a
# temperature), then 18:00 and 19:00; ABC's store of three readings (14:00, 18:00, 19:00); the
# donor DON's store of six readings (10:00 to 15:00); a station named as markup with one waiting
# file.
station="$scratch/station"
mkdir "$station"
for hour in 10 11 12 13 14 18 19; do
  te=$((200 + hour * 3))
  [ "$hour" = 13 ] && te=nil
  printf '2019-07-14 %s:00,"Sunny",%s,101%s,U,1%s0,6%s,24,230,13,nil,nil,nil,nil,0,nil,mm\n' \
    "$hour" "$te" "${hour: -1}" "${hour: -1}" "${hour: -1}" >"$station/ABC-Observations$hour.txt"
done
{
  echo 3
  for hour in 19 18 14; do
    printf '2019-07-14 %s:00,"Sunny",2%s0,101%s,U,1%s0,6%s,24,230,13,nil,nil,nil,nil,0,nil,mm\n' \
      "$hour" "${hour: -1}" "${hour: -1}" "${hour: -1}" "${hour: -1}"
  done
} >"$station/Vantora-ABC.ini"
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
# Values given: ABC 6 temperatures + 7 dew points, humidities and pressures; its store 3 of
# each; the donor DON's 6 readings of each beside ABC's plots (over ABC's span, 10:00 to 19:00,
# and the hour before) and nowhere else: DON's own store section only says where it is drawn.
want_obs=27 want_donor=24 want_reading=12
# The pieces each plot's line is drawn in, in the order of the plots: ABC's observations broken
# at 13:00's missing temperature and after 14:00 (four hours, over three times the usual hour),
# its store's after 14:00.
want_obs_pieces="3 2 2 2" want_reading_pieces="2 2 2 2"
grep -q '<meta http-equiv="refresh" content="[0-9]*">' "$page" || fail "the page does not reload"
grep -q '<meta name="viewport" content="width=device-width' "$page" ||
  fail "the page does not say it fits a phone's width"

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
# Each plot's time axis ends at its last point and starts at its first (the marks at the
# frame's edges), and its lines are broken where the fixture has gaps.
python3 - "$scratch/dom.html" "$want_obs_pieces" "$want_reading_pieces" <<'PY' ||
import re, sys
dom = open(sys.argv[1]).read()
plots = re.findall(r'<svg class="plot".*?</svg>', dom, re.S)
pieces = {"obs": [], "reading": []}
for plot in plots:
    frame = re.search(r'<rect class="frame" x="([-0-9.]+)" y="[-0-9.]+" width="([-0-9.]+)"', plot)
    xs = [float(x) for x in re.findall(r'<circle class="point \w+" cx="([-0-9.]+)"', plot)]
    xs += [float(x) + 3 for x in re.findall(r'<rect class="point donor" x="([-0-9.]+)"', plot)]
    if not frame or not xs:
        sys.exit("a plot without its frame or its points")
    left, right = float(frame.group(1)), float(frame.group(1)) + float(frame.group(2))
    if abs(max(xs) - right) > 0.05 or abs(min(xs) - left) > 0.05:
        sys.exit(f"a time axis from {left} to {right} for points from {min(xs)} to {max(xs)}")
    for kind in pieces:
        for d in re.findall(r'<path class="line ' + kind + r'" d="([^"]*)"', plot):
            pieces[kind].append(str(d.count("M")))
for kind, want in (("obs", sys.argv[2]), ("reading", sys.argv[3])):
    if " ".join(pieces[kind]) != want:
        sys.exit(f"the {kind} lines are drawn in {' '.join(pieces[kind])} pieces, not {want}")
PY
  fail "the plots' axes or gaps are wrong"

# The page as it is laid out at each width (the page itself, its policy in place): the size each
# plot's text is drawn at (its font size times the plot's scale on the screen) and the page's
# width against the window's. The window is set through the browser's debugging pipe, since a
# headless window is never narrower than 500 px.
measure() { # FILE WIDTH
  local profile
  profile="$(mktemp -d "$scratch/profile.XXXXXX")"
  timeout 120 python3 - "file://$1" "$2" "$profile" "${flags[@]}" 2>>"$scratch/chromium.log" <<'PY'
import json, os, subprocess, sys
url, width, profile, flags = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4:]
to_browser, from_browser = os.pipe(), os.pipe()
def pipes():  # the browser reads its commands on fd 3 and writes its answers on fd 4
    reading, writing = os.dup(to_browser[0]), os.dup(from_browser[1])
    os.dup2(reading, 3)
    os.dup2(writing, 4)
    os.set_inheritable(3, True)
    os.set_inheritable(4, True)
browser = subprocess.Popen(["chromium", *flags, "--remote-debugging-pipe",
                            f"--user-data-dir={profile}", "about:blank"],
                           preexec_fn=pipes, close_fds=False, stdout=subprocess.DEVNULL)
os.close(to_browser[0]); os.close(from_browser[1])
commands, answers = os.fdopen(to_browser[1], "wb"), os.fdopen(from_browser[0], "rb")
unread, last_id = b"", 0
def message():
    global unread
    while b"\0" not in unread:
        chunk = answers.read1(65536)
        if not chunk:
            sys.exit("the browser closed its pipe")
        unread += chunk
    text, unread = unread.split(b"\0", 1)
    return json.loads(text)
def call(method, session=None, **params):
    global last_id
    last_id += 1
    command = {"id": last_id, "method": method, "params": params}
    if session:
        command["sessionId"] = session
    commands.write(json.dumps(command).encode() + b"\0")
    commands.flush()
    while (answer := message()).get("id") != last_id:
        pass
    if "error" in answer:
        sys.exit(f"{method}: {answer['error']}")
    return answer["result"]
try:
    target = call("Target.createTarget", url="about:blank")["targetId"]
    session = call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
    call("Emulation.setDeviceMetricsOverride", session, width=width, height=2000,
         deviceScaleFactor=1, mobile=False)
    call("Page.enable", session)
    call("Page.navigate", session, url=url)
    while message().get("method") != "Page.loadEventFired":
        pass
    found = call("Runtime.evaluate", session, returnByValue=True, expression="""(() => {
      const sizes = [...document.querySelectorAll("svg.plot text")].map(t => {
        const m = t.getScreenCTM();
        return parseFloat(getComputedStyle(t).fontSize) * Math.hypot(m.a, m.b);
      });
      return [sizes.length, Math.min(...sizes).toFixed(1), document.documentElement.scrollWidth,
              innerWidth].join(" ");
    })()""")["result"]["value"]
    print(found)
finally:
    browser.kill()
    browser.wait()
PY
}
for width in 1280 420; do
  read -r texts least page_width window_width < <(measure "$page" "$width") ||
    fail "the page could not be measured at $width px: $(tail -n 3 "$scratch/chromium.log")"
  [ "$window_width" -eq "$width" ] || fail "the window at $width px is $window_width px wide"
  [ "$texts" -gt 0 ] && python3 -c "import sys; sys.exit(float('$least') < 11)" ||
    fail "at $width px the smallest plot text is drawn at $least px"
  [ "$page_width" -le "$width" ] || fail "at $width px the page is $page_width px wide"
  echo "At $width px: $texts plot texts, the smallest drawn at $least px; the page $page_width px wide"
done

for width in 1280 420; do
  render "$scratch/open.html" "$scratch/shot-$width.json" --window-size="$width,2000" \
    --screenshot="$scratch/shot-$width.png" >/dev/null
  [ -s "$scratch/shot-$width.png" ] || fail "no screenshot at $width px"
  # Not blank: decoded, the screenshot has many pixels that differ from its first, in many colours.
  python3 - "$scratch/shot-$width.png" <<'PY' || fail "the screenshot at $width px is blank"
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
done
for log in dom shot-1280 shot-420; do
  requests="$(page_requests "$scratch/$log.json")"
  [ -z "$requests" ] || fail "the page requested: $requests"
done
echo "Browser check: $want_obs observation, $want_donor donor and $want_reading store points" \
  "in the DOM, lines broken at the gaps, axes ending at the last point, markup names shown as" \
  "text, no request made by the page"
