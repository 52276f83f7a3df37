#!/usr/bin/env bash
# Makes the Debian package of a build and checks it: lintian finds nothing to report, the
# programs run from the unpacked package, its dependencies bring every library the programs
# load, and apt accepts it. Run by ctest: check-package.sh BUILD_DIR WORK_DIR VERSION
set -euo pipefail
build=$1 work=$2 version=$3

fail() {
  echo "check-package: $*" >&2
  exit 1
}
for tool in cpack dpkg-deb dpkg-query dpkg-parsechangelog lintian ldd apt-get; do
  command -v "$tool" >/dev/null || fail "$tool is needed (scripts/install-deps.sh installs it)"
done

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$work/cpack.log")"
deb=$work/tolvane_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || fail "no $(basename "$deb") was made: $(ls "$work")"

# No error and no warning, and no overrides to hide one behind.
tags=$(lintian --fail-on error,warning --display-level '>=warning' "$deb" 2>/dev/null) ||
  fail "lintian failed:
$tags"
[[ -z $tags ]] || fail "lintian reports:
$tags"
if dpkg-deb -c "$deb" | grep -q 'lintian-overrides'; then fail "the package holds lintian overrides"; fi

root=$work/root
dpkg-deb -x "$deb" "$root"
for file in usr/bin/pak usr/bin/tolvane usr/share/tolvane/Tolvane.tip usr/share/applications/tolvane.desktop \
  usr/share/mime/packages/tolvane-pak.xml usr/share/icons/hicolor/48x48/apps/tolvane.png \
  usr/share/man/man1/pak.1.gz usr/share/man/man1/tolvane.1.gz usr/share/bash-completion/completions/pak \
  usr/share/doc/tolvane/copyright usr/share/doc/tolvane/changelog.gz; do
  [[ -s $root/$file ]] || fail "the package lacks /$file"
done

# The changelog's latest entry is this version.
changelog_version=$(gzip -dc "$root/usr/share/doc/tolvane/changelog.gz" | dpkg-parsechangelog -l - -S Version)
[[ $changelog_version == "$version" ]] || fail "the changelog's latest entry is $changelog_version, not $version"

# The programs run from where the package puts them.
out=$(env -i "$root/usr/bin/pak" --version) || fail "pak --version failed"
[[ $out == "pak $version" ]] || fail "pak --version printed '$out'"
status=0
err=$(env -i "$root/usr/bin/tolvane" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 && $err == "tolvane: needs a desktop session"*pak* ]] ||
  fail "tolvane without a display: status $status, '$err'"

# Every library the programs load belongs to a package that Depends brings in, directly or
# through the dependencies of those packages.
names_of() {  # a Depends field: the package names of every alternative
  tr ',|' '\n\n' | sed -E 's/\(.*\)//; s/:[a-z0-9]+//; s/^[[:space:]]+//; s/[[:space:]]+$//' | grep -v '^$' || true
}
declare -A brought=()
queue=$(dpkg-deb -f "$deb" Depends Pre-Depends | sed -E 's/^[A-Za-z-]+: //' | names_of)
while [[ -n $queue ]]; do
  next=
  for package in $queue; do
    [[ -z ${brought[$package]:-} ]] || continue
    brought[$package]=1
    fields=$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$package" 2>/dev/null) || continue
    next+=" $(names_of <<<"$fields")"
  done
  queue=$next
done
missing=
for program in pak tolvane; do
  while read -r library; do
    owner=$(dpkg-query -S "$library" 2>/dev/null || dpkg-query -S "${library#/usr}" 2>/dev/null ||
      dpkg-query -S "/usr$library" 2>/dev/null) || fail "no package owns $library (loaded by $program)"
    owner=${owner%%:*}
    [[ -n ${brought[$owner]:-} ]] || missing+=" $owner ($library for $program)"
  done < <(ldd "$root/usr/bin/$program" | sed -nE 's/.*=> (\/[^ ]+) .*/\1/p; s/^[[:space:]]*(\/[^ ]+) \(.*/\1/p' |
    xargs -r realpath | sort -u)
done
[[ -z $missing ]] || fail "Depends does not bring in:$missing"

# apt can install it with what the system's sources offer.
apt-get install --simulate -o Debug::NoLocking=1 "$deb" >"$work/apt.log" 2>&1 ||
  fail "apt-get install --simulate failed: $(cat "$work/apt.log")"
echo "check-package: $(basename "$deb") is lintian-clean, runs, and its dependencies are complete"
