#!/usr/bin/env bash
# Runs scripts/install-deps.sh against stand-ins for dpkg-query and apt-get: the package lists'
# lock is held by "another update" for the first two tries of `apt-get update`, which the
# script must wait out before it installs what is missing; a failure of another kind must
# stop it at once. Usage: CheckInstallDeps.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1 work=$2
rm -rf "$work"
mkdir -p "$work/bin"
trap 'rm -rf "$work"' EXIT

# Every package but git is installed.
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for last; do :; done
[ "$last" = git ] && exit 1
printf 'install ok installed'
STUB
# `update` fails while $work/lock-tries counts down, then succeeds; the calls are logged.
cat >"$work/bin/apt-get" <<STUB
#!/bin/sh
echo "\$*" >>"$work/calls"
case " \$* " in
  *" update "*)
    tries=\$(cat "$work/lock-tries" 2>/dev/null || echo 0)
    if [ "\$tries" -gt 0 ]; then
      echo \$((tries - 1)) >"$work/lock-tries"
      echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
      exit 100
    fi
    if [ -e "$work/broken" ]; then echo "E: The repository is not signed." >&2; exit 100; fi ;;
esac
exit 0
STUB
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*

fail() {
  echo "CheckInstallDeps: $*" >&2
  exit 1
}

echo 2 >"$work/lock-tries"
PATH="$work/bin:$PATH" bash "$source_dir/scripts/install-deps.sh" >"$work/out" 2>&1 ||
  fail "install-deps gave up while the lock was held: $(cat "$work/out")"
[[ $(grep -c ' update ' "$work/calls") -eq 3 ]] || fail "update was not tried three times: $(cat "$work/calls")"
grep -q 'install -y .* git$' "$work/calls" || fail "git was not installed: $(cat "$work/calls")"
[[ $(grep -c 'waiting for another package manager' "$work/out") -eq 2 ]] || fail "no word of the wait: $(cat "$work/out")"

# Any other failure stops the script at once, with apt's own message.
: >"$work/calls"
touch "$work/broken"
if PATH="$work/bin:$PATH" bash "$source_dir/scripts/install-deps.sh" >"$work/out" 2>&1; then
  fail "install-deps went on after update failed"
fi
grep -q 'not signed' "$work/out" || fail "apt's message was not shown: $(cat "$work/out")"
[[ $(grep -c ' update ' "$work/calls") -eq 1 ]] || fail "a failure other than the lock was retried"
! grep -q ' install ' "$work/calls" || fail "install ran after update failed"
echo "CheckInstallDeps: waited out the lists' lock, stopped on another failure"
