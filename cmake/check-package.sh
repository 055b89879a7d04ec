#!/usr/bin/env bash
# Checks the Debian package made from a configured and built directory (default: build): makes it
# with cpack, unpacks it into a scratch root with dpkg -x, runs the installed program, checks the
# installed files and man page, runs the demo with the installed program, and builds a tiny
# project against the installed libraries through find_package(Vantora).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="$(cd "${1:-build}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

rm -f "$build"/vantora_*.deb
(cd "$build" && cpack -G DEB) >"$scratch/cpack.log" 2>&1 || {
  cat "$scratch/cpack.log" >&2
  fail "cpack -G DEB failed"
}
debs=("$build"/vantora_*.deb)
[ -f "${debs[0]}" ] || fail "no vantora_*.deb in $build"
deb="${debs[0]}"
echo "Package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'

root="$scratch/root"
dpkg -x "$deb" "$root"
for f in usr/bin/Vantora usr/include/tovstring.h usr/include/tovdatetime.h \
  usr/share/man/man1/Vantora.1; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
for f in libtovstring.a libtovdatetime.a VantoraConfig.cmake VantoraConfigVersion.cmake \
  VantoraTargets.cmake; do
  [ -n "$(find "$root/usr/lib" -name "$f")" ] || fail "the package lacks $f under /usr/lib"
done
if command -v groff >/dev/null 2>&1; then
  warnings="$(groff -man -Tutf8 -ww -z "$root/usr/share/man/man1/Vantora.1" 2>&1)"
  [ -z "$warnings" ] || fail "the man page has warnings: $warnings"
fi

# The installed program: its help and exit status.
bin="$root/usr/bin/Vantora"
status=0
"$bin" -h >"$scratch/help" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "Vantora -h exited with $status"
[ "$(sed -n 1p "$scratch/help")" = "" ] || fail "the help's first line is not empty"
[ "$(sed -n 2p "$scratch/help")" = "Vantora v2.10; 2019-01-13" ] ||
  fail "the help's banner is '$(sed -n 2p "$scratch/help")'"
echo "Installed Vantora -h: exit status 0, banner '$(sed -n 2p "$scratch/help")'"

# The demo with the installed program.
VANTORA="$bin" bash examples/demo.sh >"$scratch/demo.out" 2>&1 || {
  cat "$scratch/demo.out" >&2
  fail "the demo failed with the installed program"
}
echo "Demo with the installed program: ok"

# A project of its own that finds the installed libraries.
cmake -S cmake/consumer -B "$scratch/consumer" -DCMAKE_PREFIX_PATH="$root/usr" \
  >"$scratch/consumer.log" 2>&1 &&
  cmake --build "$scratch/consumer" >>"$scratch/consumer.log" 2>&1 || {
  cat "$scratch/consumer.log" >&2
  fail "the consumer project does not build against the package"
}
out="$("$scratch/consumer/consumer")"
[ "$out" = "$(printf 'tovstring 2.00: -215\ntovdatetime: day 80000')" ] ||
  fail "the consumer printed: $out"
echo "find_package(Vantora) from the package: ok"
