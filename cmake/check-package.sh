#!/usr/bin/env bash
# Checks the Debian packages made from a configured and built directory (default build-release,
# the release preset: prefix /usr). It makes vantora and libvantora-dev with cpack, runs lintian on
# both (plain and pedantic: any error or warning fails), unpacks them into a scratch root and checks
# what they hold and their maintainer scripts (run as root, the postinst makes the user and the
# directories in a copy of that root), installs the package over an older one and purges it
# with dpkg in a scratch root (a purge leaves no enablement link of its units), runs the
# installed programs, their completion and the demo,
# verifies the systemd units and their sandboxing where systemd-analyze is available, builds and
# runs four projects against the installed libraries (CMake components, a shared library,
# pkg-config, pkg-config on a `--prefix` install), checks that an unknown component stops a CMake
# configuration and that a build without tests needs no GoogleTest, and checks that
# `cmake --install` installs exactly the packages' files.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build="$(cd "${1:-build-release}" && pwd)"
# An older vantora package to upgrade from (default: this one relabelled 2.10, without the
# prerm and postrm, as 2.10 was shipped).
old_deb="${2:+$(realpath "$2")}"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}
# Runs a command quietly, showing its output only when it fails.
quietly() {
  "$@" >"$scratch/step.log" 2>&1 || {
    cat "$scratch/step.log" >&2
    fail "failed: $*"
  }
}

prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
[ "$prefix" = /usr ] ||
  fail "$build installs under '$prefix'; the packages need prefix /usr (cmake --preset release)"
version="$(sed -n 's/^project(Vantora VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
multiarch="$("${CXX:-c++}" -print-multiarch)"
libdir="usr/lib/$multiarch"

rm -f "$build"/vantora_*.deb "$build"/libvantora-dev_*.deb
(cd "$build" && quietly cpack -G DEB)
program_deb="$build/vantora_${version}_$(dpkg --print-architecture).deb"
dev_deb="$build/libvantora-dev_${version}_$(dpkg --print-architecture).deb"
for deb in "$program_deb" "$dev_deb"; do
  [ -f "$deb" ] || fail "cpack made no $(basename "$deb")"
  echo "Package: $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Section Depends | sed 's/^/  /'
done

# lintian: no error and no warning; each override is shown with its reason. Shown overrides
# count as failures for lintian's own --fail-on, so its tags are read instead.
command -v lintian >/dev/null 2>&1 || fail "lintian is not installed (apt-get install lintian)"
for pedantic in "" --pedantic; do
  # shellcheck disable=SC2086 # no word, or one
  lintian --tag-display-limit 0 --show-overrides $pedantic "$program_deb" "$dev_deb" \
    >"$scratch/lintian.log" 2>&1 || true
  grep -v '^running with root privileges' "$scratch/lintian.log" || true
  ! grep -q '^[EW]: ' "$scratch/lintian.log" || fail "lintian $pedantic found errors or warnings (above)"
done
echo "lintian (and lintian --pedantic): no errors, no warnings"

root="$scratch/root"
dpkg -x "$program_deb" "$root"
dpkg -x "$dev_deb" "$root"
for f in usr/bin/Vantora usr/bin/vantora-dry-run usr/share/man/man1/Vantora.1.gz \
  usr/lib/systemd/system/vantora-capture@.service usr/lib/systemd/system/vantora-capture@.timer \
  usr/lib/systemd/system/vantora-process@.service usr/lib/systemd/system/vantora-process@.timer \
  usr/lib/systemd/system/vantora-capture@.path usr/lib/systemd/system/vantora-process@.path \
  usr/lib/systemd/system/vantora-status@.service usr/lib/systemd/system/vantora-status@.timer \
  usr/lib/sysusers.d/vantora.conf usr/lib/tmpfiles.d/vantora.conf \
  usr/share/bash-completion/completions/Vantora usr/share/doc/vantora/examples/CTO.env \
  usr/share/lintian/overrides/vantora usr/include/vantora/tovstring.h \
  usr/include/vantora/tovdatetime.h \
  "$libdir/libtovstring.a" "$libdir/libtovdatetime.a" "$libdir/pkgconfig/tovstring.pc" \
  "$libdir/pkgconfig/tovdatetime.pc" "$libdir/cmake/Vantora/VantoraConfig.cmake" \
  "$libdir/cmake/Vantora/VantoraConfigVersion.cmake" "$libdir/cmake/Vantora/VantoraTargets.cmake"; do
  [ -f "$root/$f" ] || fail "the packages lack /$f"
done
for package in vantora libvantora-dev; do
  for f in copyright changelog.gz changelog.Debian.gz; do
    [ -f "$root/usr/share/doc/$package/$f" ] || fail "$package lacks /usr/share/doc/$package/$f"
  done
done
for link in usr/bin/vantora:Vantora usr/share/man/man1/vantora.1.gz:Vantora.1.gz \
  usr/share/man/man1/vantora-dry-run.1.gz:Vantora.1.gz \
  usr/share/bash-completion/completions/vantora:Vantora \
  usr/share/bash-completion/completions/vantora-dry-run:Vantora; do
  [ "$(readlink "$root/${link%%:*}")" = "${link#*:}" ] || fail "/${link%%:*} is no link to ${link#*:}"
done
for library in libtovstring.a libtovdatetime.a; do
  ! readelf -SW "$root/$libdir/$library" | grep -q '\.debug_' ||
    fail "/$libdir/$library carries debug information"
done
bin="$root/usr/bin/Vantora"
dry_bin="$root/usr/bin/vantora-dry-run"
if grep -q '^VANTORA_STATIC_PROGRAM:BOOL=ON' "$build/CMakeCache.txt"; then
  for program in Vantora vantora-dry-run vantora-status vantora-journal; do
    readelf -lW "$root/usr/bin/$program" | grep -q 'DYN (Position-Independent' ||
      fail "/usr/bin/$program is not position-independent"
    ! readelf -lW "$root/usr/bin/$program" | grep -q 'program interpreter' ||
      fail "/usr/bin/$program is not static"
    echo "/usr/bin/$program: a static PIE"
  done
fi
grep -q "^ExecStart=/usr/bin/Vantora " "$root/usr/lib/systemd/system/vantora-process@.service" ||
  fail "the process unit does not run /usr/bin/Vantora"
grep -q '^ExecStartPre=/usr/bin/Vantora -g ${VANTORA_DONOR}$' \
  "$root/usr/lib/systemd/system/vantora-process@.service" ||
  fail "the process unit does not capture its donor first"
for unit in capture process; do
  grep -qx "PathExistsGlob=/var/lib/vantora/%i-Observations\*.tx" \
    "$root/usr/lib/systemd/system/vantora-$unit@.path" ||
    fail "vantora-$unit@.path does not watch the station's waiting files"
done
status_unit="$root/usr/lib/systemd/system/vantora-status@.service"
grep -q '^ExecStart=/usr/bin/vantora-status .*--prometheus /var/lib/prometheus/node-exporter/vantora-%i.prom --html /var/lib/vantora-status/%i.html$' \
  "$status_unit" && grep -qx 'WorkingDirectory=%f' "$status_unit" ||
  fail "vantora-status@.service does not write its reports for its directory"
grep -qx 'SuccessExitStatus=1 2' "$status_unit" ||
  fail "vantora-status@.service fails on a warning or a critical state"
grep -qx 'WantedBy=timers.target' "$root/usr/lib/systemd/system/vantora-status@.timer" ||
  fail "vantora-status@.timer cannot be enabled"
grep -qx 'u vantora - "Vantora observation processing" /var/lib/vantora' \
  "$root/usr/lib/sysusers.d/vantora.conf" || fail "sysusers.d/vantora.conf makes no user vantora"
grep -qx 'd /var/lib/vantora 0750 vantora vantora -' "$root/usr/lib/tmpfiles.d/vantora.conf" &&
  grep -qx 'd /etc/vantora 0755 root root -' "$root/usr/lib/tmpfiles.d/vantora.conf" &&
  grep -qx 'd /var/lib/vantora-status 0775 root vantora -' "$root/usr/lib/tmpfiles.d/vantora.conf" ||
  fail "tmpfiles.d/vantora.conf does not make /var/lib/vantora, /etc/vantora and /var/lib/vantora-status"
[ -z "$(dpkg-deb --field "$program_deb" Static-Built-Using)" ] &&
  grep -q '^VANTORA_STATIC_PROGRAM:BOOL=ON' "$build/CMakeCache.txt" &&
  fail "the static programs' package names no Static-Built-Using"
echo "Static-Built-Using: $(dpkg-deb --field "$program_deb" Static-Built-Using)"
if command -v groff >/dev/null 2>&1; then
  warnings="$(zcat "$root/usr/share/man/man1/Vantora.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "the man page has warnings: $warnings"
fi
echo "Installed files: ok (libraries in /$libdir)"

# The maintainer scripts: the postinst makes the user and the directories; the prerm stops the
# units on removal, and the postrm removes their enablement on purge; no script removes anything
# else, so a removal (or a purge) leaves the operator's stations and settings in place.
control="$scratch/control"
dpkg-deb --control "$program_deb" "$control"
[ "$(cd "$control" && echo *)" = "control md5sums postinst postrm prerm" ] ||
  fail "vantora's control files are $(cd "$control" && echo *), not control, md5sums, postinst, postrm and prerm"
for script in postinst prerm postrm; do
  [ -x "$control/$script" ] || fail "vantora's $script is not executable"
done
grep -q 'systemd-sysusers ${DPKG_ROOT:+--root="$DPKG_ROOT"} vantora.conf' "$control/postinst" &&
  grep -q 'systemd-tmpfiles ${DPKG_ROOT:+--root="$DPKG_ROOT"} --create vantora.conf' \
    "$control/postinst" || fail "vantora's postinst applies neither sysusers.d nor tmpfiles.d"
dpkg-deb --control "$dev_deb" "$scratch/dev-control"
[ "$(cd "$scratch/dev-control" && echo *)" = "control md5sums" ] ||
  fail "libvantora-dev has maintainer scripts: $(cd "$scratch/dev-control" && echo *)"
if [ "$(id -u)" -eq 0 ] && command -v systemd-sysusers >/dev/null 2>&1 &&
  command -v systemd-tmpfiles >/dev/null 2>&1; then
  # Installed into a copy of the unpacked root, as dpkg would run it there (DPKG_ROOT).
  sysroot="$scratch/sysroot"
  cp -a "$root" "$sysroot"
  mkdir -p "$sysroot/etc" "$sysroot/var/lib"
  DPKG_ROOT="$sysroot" quietly sh "$control/postinst" configure
  grep -qx 'vantora:x:[0-9]*:[0-9]*:Vantora observation processing:/var/lib/vantora:/usr/sbin/nologin' \
    "$sysroot/etc/passwd" || fail "the postinst made no user vantora"
  uid="$(awk -F: '$1 == "vantora" { print $3 }' "$sysroot/etc/passwd")"
  [ "$(stat -c '%u %a' "$sysroot/var/lib/vantora")" = "$uid 750" ] ||
    fail "the postinst made /var/lib/vantora $(stat -c '%u %a' "$sysroot/var/lib/vantora")"
  [ "$(stat -c '%u %a' "$sysroot/etc/vantora")" = "0 755" ] || fail "the postinst made no /etc/vantora"
  gid="$(awk -F: '$1 == "vantora" { print $3 }' "$sysroot/etc/group")"
  [ "$(stat -c '%u %g %a' "$sysroot/var/lib/vantora-status")" = "0 $gid 775" ] ||
    fail "the postinst made /var/lib/vantora-status $(stat -c '%u %g %a' "$sysroot/var/lib/vantora-status")"
  # Run again (an upgrade), it keeps the user and what the directory holds.
  touch "$sysroot/var/lib/vantora/Vantora-YOW.ini"
  DPKG_ROOT="$sysroot" quietly sh "$control/postinst" configure
  [ "$(grep -c '^vantora:' "$sysroot/etc/passwd")" -eq 1 ] &&
    [ -f "$sysroot/var/lib/vantora/Vantora-YOW.ini" ] ||
    fail "a second postinst changed what the first made"
  echo "Maintainer scripts: the postinst makes user vantora (uid $uid), /var/lib/vantora," \
    "/etc/vantora and /var/lib/vantora-status; nothing removes them"
else
  echo "Maintainer scripts: read (the postinst is run only as root with systemd-sysusers and" \
    "systemd-tmpfiles)"
fi

# Upgrade and purge with dpkg itself, in a scratch root of its own: dpkg --root with its
# maintainer scripts run outside a chroot, told the root by DPKG_ROOT (--force-script-chrootless),
# as a bootstrapping tool runs them. The operator's enabled instances are links made there by
# systemctl --root, as systemctl enable makes them; a purge must leave none of them, and nothing
# of another unit's.
if [ "$(id -u)" -eq 0 ] && command -v systemctl >/dev/null 2>&1 &&
  command -v systemd-sysusers >/dev/null 2>&1 && command -v systemd-tmpfiles >/dev/null 2>&1; then
  dpkg_root="$scratch/dpkg-root"
  mkdir -p "$dpkg_root/var/lib/dpkg/info" "$dpkg_root/var/lib/dpkg/updates" "$dpkg_root/etc"
  touch "$dpkg_root/var/lib/dpkg/status"
  in_root() { quietly dpkg --root="$dpkg_root" --force-script-chrootless --force-depends "$@"; }
  enable_in_root() { quietly systemctl --root="$dpkg_root" enable "$@"; }
  if [ -z "$old_deb" ]; then
    old_deb="$scratch/vantora_2.10.deb"
    dpkg-deb --raw-extract "$program_deb" "$scratch/old"
    sed -i 's/^Version: .*/Version: 2.10/' "$scratch/old/DEBIAN/control"
    rm "$scratch/old/DEBIAN/prerm" "$scratch/old/DEBIAN/postrm"
    quietly dpkg-deb --root-owner-group --build "$scratch/old" "$old_deb"
  fi
  old_version="$(dpkg-deb --field "$old_deb" Version)"
  dpkg --compare-versions "$version" gt "$old_version" ||
    fail "version $version is not newer than $old_version: apt would not upgrade"
  in_root --install "$old_deb"
  enable_in_root vantora-process@CTO.timer vantora-process@CTO.path vantora-capture@YOW.path
  # Another package's unit, enabled: the purge leaves it.
  mkdir -p "$dpkg_root/etc/systemd/system/timers.target.wants"
  ln -s /usr/lib/systemd/system/other.timer "$dpkg_root/etc/systemd/system/timers.target.wants/"
  printf 'line\n' >"$dpkg_root/var/lib/vantora/CTO-Observations1.txt"
  in_root --install "$program_deb"
  [ "$(dpkg-query --root="$dpkg_root" --show --showformat='${Version} ${db:Status-Abbrev}' vantora)" = \
    "$version ii " ] || fail "vantora $version did not install over $old_version"
  enable_in_root vantora-status@var-lib-vantora.timer
  wants_links() { (cd "$dpkg_root/etc/systemd/system" && find . -path './*.wants/*' -type l | sort); }
  [ "$(wants_links | grep -c vantora)" -eq 4 ] || fail "the upgrade changed the enabled units: $(wants_links)"
  # A removal keeps the operator's enablement, as for any package's units; the purge ends it.
  in_root --remove vantora
  [ "$(wants_links | grep -c vantora)" -eq 4 ] || fail "the removal changed the enabled units: $(wants_links)"
  in_root --purge vantora
  [ "$(wants_links)" = "./timers.target.wants/other.timer" ] ||
    fail "the purge left these enablement links: $(wants_links)"
  [ -f "$dpkg_root/var/lib/vantora/CTO-Observations1.txt" ] &&
    grep -q '^vantora:' "$dpkg_root/etc/passwd" || fail "the purge removed the stations or the user"
  echo "dpkg --root: $version installs over $old_version, the removal keeps 4 enabled instances," \
    "the purge leaves no enablement link, the stations and the user"
else
  echo "dpkg --root: not run (it needs root, systemctl, systemd-sysusers and systemd-tmpfiles)"
fi

# The units, as systemd would load them from the unpacked root.
if command -v systemd-analyze >/dev/null 2>&1; then
  units="$scratch/units"
  mkdir "$units"
  for unit in capture process; do
    for kind in service timer path; do
      sed "s|/usr/bin/Vantora|$bin|" "$root/usr/lib/systemd/system/vantora-$unit@.$kind" \
        >"$units/vantora-$unit@.$kind"
    done
  done
  for kind in service timer; do
    sed "s|/usr/bin/vantora-status|$root/usr/bin/vantora-status|" \
      "$root/usr/lib/systemd/system/vantora-status@.$kind" >"$units/vantora-status@.$kind"
  done
  # Instances of the templates: systemd-analyze verifies units, not templates. It reports an
  # unknown key or a bad value without failing, so any message fails here.
  status=0
  (cd "$units" && systemd-analyze verify --man=no \
    "$units/vantora-capture@YOW.service" "$units/vantora-capture@YOW.timer" \
    "$units/vantora-capture@YOW.path" "$units/vantora-process@CTO.service" \
    "$units/vantora-process@CTO.timer" "$units/vantora-process@CTO.path" \
    "$units/vantora-status@var-lib-vantora.service" "$units/vantora-status@var-lib-vantora.timer") \
    >"$scratch/verify.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] && [ ! -s "$scratch/verify.log" ] || {
    cat "$scratch/verify.log" >&2
    fail "systemd-analyze verify reports problems in the units"
  }
  echo "systemd-analyze verify: the eight units pass"
  # The services' sandboxing: "0.5 SAFE" when they were made; 1.0 is the most allowed.
  for unit in capture process status; do
    quietly systemd-analyze security --offline=yes --threshold=10 "$units/vantora-$unit@.service"
    echo "systemd-analyze security vantora-$unit@.service: $(grep -o '[0-9.]* [A-Z]* [^ ]*$' \
      "$scratch/step.log" | tail -1)"
  done
else
  echo "systemd-analyze is not installed: the units are not verified"
fi

# The installed program: its help and exit status. The banner's version is the program's own,
# whatever the package's version ($version).
status=0
"$bin" -h >"$scratch/help" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "Vantora -h exited with $status"
[ "$(sed -n 2p "$scratch/help")" = "Vantora v2.10; 2019-01-13" ] ||
  fail "the help's banner is '$(sed -n 2p "$scratch/help")'"
echo "Installed Vantora -h: exit status 0, banner '$(sed -n 2p "$scratch/help")'"

# The installed vantora-dry-run: a capture told, not made.
dry="$scratch/dry"
mkdir "$dry"
printf '2019-01-13 12:00,"Light Snow",-52,101.3,R,-80,78,15,10,20,30,nil,-100,3,0.2,5,m\n' \
  >"$dry/YOW-Observations1.tx"
listing() { (cd "$dry" && find . -printf '%p %s %m\n' | sort && cat ./*); }
before="$(listing)"
status=0
(cd "$dry" && "$dry_bin" -g YOW) >"$scratch/dry.out" 2>&1 || status=$?
[ "$status" -eq 0 ] || fail "vantora-dry-run -g YOW exited with $status"
grep -qx 'would rename YOW-Observations1.tx to YOW-Observations1.txt' "$scratch/dry.out" || {
  cat "$scratch/dry.out" >&2
  fail "vantora-dry-run -g YOW does not tell the capture"
}
[ "$(listing)" = "$before" ] || fail "vantora-dry-run -g YOW changed its directory"
echo "Installed vantora-dry-run -g YOW: $(grep -c '^would ' "$scratch/dry.out") changes told, none made"

# The completion, in a directory with waiting files, a handled one and a store.
station="$scratch/station"
mkdir "$station"
touch "$station/YOW-Observations1.tx" "$station/CTO-Observations2.tx" \
  "$station/CTO-Observations3.tx" "$station/ABC-Observations4.txt" "$station/Vantora-ABC.ini"
complete_words() { # the completions of the words given, the last being the one being typed
  (cd "$station" && bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vantora; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$root/usr/share/bash-completion/completions/Vantora" "$@" | paste -sd ' ')
}
[ "$(complete_words Vantora -p)" = "-p -ps" ] || fail "completing -p gives '$(complete_words Vantora -p)'"
[ "$(complete_words vantora -g '')" = "CTO YOW" ] ||
  fail "completing -g gives '$(complete_words vantora -g '')'"
[ "$(complete_words Vantora -p -pr '')" = "A O" ] ||
  fail "completing -pr gives '$(complete_words Vantora -p -pr '')'"
[ "$(complete_words Vantora -p -pr A CTO '')" = "ABC CTO YOW" ] ||
  fail "completing the donor gives '$(complete_words Vantora -p -pr A CTO '')'"
[ "$(complete_words vantora-dry-run -p -pr A CTO '')" = "ABC CTO YOW" ] ||
  fail "completing vantora-dry-run's donor gives '$(complete_words vantora-dry-run -p -pr A CTO '')'"
echo "Bash completion: jobs, waiting stations, preferences and donors, for vantora-dry-run too"

# vantora-status: its files, its completion (codes matched, never expanded) and its status.
for f in usr/bin/vantora-status usr/share/man/man1/vantora-status.1.gz \
  usr/share/bash-completion/completions/vantora-status; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
if command -v groff >/dev/null 2>&1; then
  warnings="$(zcat "$root/usr/share/man/man1/vantora-status.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "vantora-status's man page has warnings: $warnings"
fi
touch "$station/\$(touch EXPANDED)-Observations5.tx"
status_words() {
  (cd "$station" && LC_ALL=C bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vantora_status; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$root/usr/share/bash-completion/completions/vantora-status" "$@" | paste -sd ' ')
}
[ "$(status_words vantora-status '')" = 'ABC \$\(touch\ EXPANDED\) CTO YOW' ] ||
  fail "completing vantora-status's codes gives '$(status_words vantora-status '')'"
[ "$(status_words vantora-status --donor '')" = "ABC" ] ||
  fail "completing --donor gives '$(status_words vantora-status --donor '')'"
[ ! -e "$station/EXPANDED" ] || fail "completing vantora-status ran a command from a file name"
status=0
(cd "$station" && "$root/usr/bin/vantora-status" --json) >"$scratch/status.json" 2>&1 || status=$?
[ "$status" -eq 2 ] || fail "vantora-status exited with $status on an empty store (2 expected)"
grep -q '"code":"CTO"' "$scratch/status.json" || fail "vantora-status does not show CTO"
echo "Installed vantora-status: exit status $status for the empty store; completion of codes"

# vantora-journal: its files, its page, its completion and a verify of a directory without
# journals.
for f in usr/bin/vantora-journal usr/share/man/man1/vantora-journal.1.gz \
  usr/share/bash-completion/completions/vantora-journal usr/share/doc/vantora/journal-format.md; do
  [ -f "$root/$f" ] || fail "the package lacks /$f"
done
if command -v groff >/dev/null 2>&1; then
  warnings="$(zcat "$root/usr/share/man/man1/vantora-journal.1.gz" | groff -man -Tutf8 -ww -z 2>&1)"
  [ -z "$warnings" ] || fail "vantora-journal's man page has warnings: $warnings"
fi
touch "$station/Vantora-CTO-202701.journal" "$station/Vantora-\$(touch EXPANDED)-202701.journal"
journal_words() {
  (cd "$station" && LC_ALL=C bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vantora_journal; printf "%s\n" "${COMPREPLY[@]}"' _ \
    "$root/usr/share/bash-completion/completions/vantora-journal" "$@" | paste -sd ' ')
}
[ "$(journal_words vantora-journal show '')" = '\$\(touch\ EXPANDED\) CTO' ] ||
  fail "completing vantora-journal's codes gives '$(journal_words vantora-journal show '')'"
[ ! -e "$station/EXPANDED" ] || fail "completing vantora-journal ran a command from a file name"
rm "$station/Vantora-CTO-202701.journal" "$station/Vantora-\$(touch EXPANDED)-202701.journal"
status=0
(cd "$station" && "$root/usr/bin/vantora-journal" verify) >"$scratch/journal.out" 2>&1 || status=$?
[ "$status" -eq 3 ] && grep -qx 'UNKNOWN no journal in the working directory' "$scratch/journal.out" ||
  fail "vantora-journal verify without journals exited with $status: $(cat "$scratch/journal.out")"
echo "Installed vantora-journal: exit status $status without journals; completion of codes"

TMPDIR="$scratch" VANTORA="$bin" quietly bash examples/demo.sh
widest="$(awk '{ if (length($0) > w) w = length($0) } END { print w }' "$scratch/step.log")"
[ "$widest" -le 80 ] || fail "the demo prints lines of $widest columns"
echo "Demo with the installed program: ok, $(wc -l <"$scratch/step.log") lines of at most $widest columns"

# Projects of their own that use the installed libraries.
expected="$(printf 'tovstring 2.00: -215\ntovdatetime: day 80000')"
consumer="$scratch/components"
quietly cmake -S cmake/consumers/components -B "$consumer" -DCMAKE_PREFIX_PATH="$root/usr"
quietly cmake --build "$consumer"
[ "$("$consumer/consumer")" = "$expected" ] || fail "the components consumer printed: $("$consumer/consumer")"
echo "find_package(Vantora COMPONENTS tovstring tovdatetime): ok"

if cmake -S cmake/consumers/unknown-component -B "$scratch/unknown" \
  -DCMAKE_PREFIX_PATH="$root/usr" >"$scratch/unknown.log" 2>&1; then
  fail "find_package(Vantora REQUIRED COMPONENTS nosuchlibrary) did not stop the configuration"
fi
grep -q "Vantora has no component nosuchlibrary" "$scratch/unknown.log" || {
  cat "$scratch/unknown.log" >&2
  fail "the failed configuration does not name the unknown component"
}
echo "An unknown component stops a REQUIRED search: ok"

shared="$scratch/shared"
quietly cmake -S cmake/consumers/shared -B "$shared" -DCMAKE_PREFIX_PATH="$root/usr"
quietly cmake --build "$shared"
readelf -d "$shared/consumer" | grep -q 'NEEDED.*libstationdates.so' ||
  fail "the shared consumer does not load its shared library"
[ "$("$shared/consumer")" = "shared library: day 80000" ] ||
  fail "the shared consumer printed: $("$shared/consumer")"
echo "A shared library linking the static libraries: ok"

command -v pkg-config >/dev/null 2>&1 || fail "pkg-config is not installed (apt-get install pkgconf)"
# The pkg-config files find the prefix from where they lie: no sysroot is needed.
flags="$(PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" pkg-config --cflags --libs tovdatetime)"
[ "$(PKG_CONFIG_LIBDIR="$root/$libdir/pkgconfig" pkg-config --modversion tovstring)" = "$version" ] ||
  fail "tovstring.pc does not carry version $version"
# shellcheck disable=SC2086 # the flags are words
quietly "${CXX:-c++}" -std=c++20 cmake/consumers/components/main.cpp $flags -o "$scratch/pc-consumer"
[ "$("$scratch/pc-consumer")" = "$expected" ] || fail "the pkg-config consumer printed: $("$scratch/pc-consumer")"
echo "pkg-config --cflags --libs tovdatetime ($flags): ok"

# An install under a prefix of its own (a home directory, say) is used through its pkg-config
# files as it is.
home="$scratch/home"
quietly cmake --install "$build" --prefix "$home"
home_pc="$(dirname "$(find "$home" -name tovdatetime.pc)")"
flags="$(PKG_CONFIG_LIBDIR="$home_pc" pkg-config --cflags --libs tovdatetime)"
case "$flags" in
*"$root"* | *" -L/usr/"* | "-I/usr/"*) fail "the --prefix install's pkg-config flags lead elsewhere: $flags" ;;
esac
# shellcheck disable=SC2086 # the flags are words
quietly "${CXX:-c++}" -std=c++20 cmake/consumers/components/main.cpp $flags -o "$scratch/home-consumer"
[ "$("$scratch/home-consumer")" = "$expected" ] ||
  fail "the --prefix install's pkg-config consumer printed: $("$scratch/home-consumer")"
echo "pkg-config on cmake --install --prefix DIR: ok"

# A build without tests configures without GoogleTest and has no test to build.
quietly cmake -S . -B "$scratch/no-tests" -DBUILD_TESTING=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
! cmake --build "$scratch/no-tests" --target help | grep -q '_tests$' ||
  fail "a build with -DBUILD_TESTING=OFF has test targets"
echo "-DBUILD_TESTING=OFF: no test, no GoogleTest"

# cmake --install puts exactly the packages' files in place.
DESTDIR="$scratch/installed" quietly cmake --install "$build" --strip
diff <(cd "$root" && find . | sort) <(cd "$scratch/installed" && find . | sort) \
  >"$scratch/install.diff" || {
  cat "$scratch/install.diff" >&2
  fail "cmake --install and the packages install different files"
}
echo "cmake --install: the packages' files"
