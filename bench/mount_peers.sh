#!/usr/bin/env bash
# Measures `pak mount` against `pak` itself and against the same files on disk, in one run:
# mounting a 1,000,000-entry archive and listing its root, walking the whole mount with find,
# reading a 256 MiB compressed entry with cat, and grep -r over a tree of real text files.
#
#   bench/mount_peers.sh [--pak PATH] [--runs N] [--work DIR]
#
#   --pak PATH   the pak program to measure (default: build-rel/pak, then build/pak)
#   --runs N     timed runs of each job, alternating between the jobs compared (default 3)
#   --work DIR   where the archives and trees go (default: a new directory in $TMPDIR)
#
# Needs root or a user allowed to mount with FUSE, and python3 (to write the large archive
# directly); strace, if installed, to count the calls a warm grep -r makes to the mount.
# Prints each job's median wall time and the ratios the budgets name, then a summary of them.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pak=""
runs=3
work=""
while [ $# -gt 0 ]; do
  case "$1" in
    --pak) pak="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    -h|--help) sed -n '2,14p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$pak" ]; then
  for candidate in "$repo/build-rel/pak" "$repo/build/pak"; do
    if [ -x "$candidate" ]; then pak="$candidate"; break; fi
  done
fi
[ -x "$pak" ] || { echo "no pak program found; build first or pass --pak" >&2; exit 2; }
if [ -z "$work" ]; then work="$(mktemp -d "${TMPDIR:-/tmp}/mount-bench.XXXXXX")"; fi
mkdir -p "$work"
mnt="$work/mnt"
mkdir -p "$mnt"
mount_pid=""
cleanup() {
  if [ -n "$mount_pid" ]; then kill "$mount_pid" 2>/dev/null || true; wait "$mount_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { printf "%.3f\n", v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# "met" or "not met": whether the figure is within the budget.
verdict() { awk -v f="$1" -v b="$2" 'BEGIN { print (f <= b ? "met" : "not met") }'; }
summary=()

# Starts pak mount in the foreground of a background job and waits until the mount answers.
start_mount() {
  "$pak" -q mount "$@" "$mnt" 2>"$work/mount.err" &
  mount_pid=$!
  for _ in $(seq 1 3000); do
    if mountpoint -q "$mnt" && stat -f "$mnt" >/dev/null 2>&1; then return 0; fi
    sleep 0.005
  done
  cat "$work/mount.err" >&2
  return 1
}
stop_mount() {
  kill "$mount_pid"
  wait "$mount_pid" || true
  mount_pid=""
}

echo "== machine: $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); pak: $pak"

# 1,000,000 entries of 16 bytes in 1,000 folders, written straight in the archive layout.
big="$work/million.pak"
python3 - "$big" <<'EOF'
import struct, sys
folders, per = 1000, 1000
header_length = 56
data = b"0123456789abcdef"
count = folders * per
data_area = data * count
folder_table = b"".join(bytes([len(n)]) + n for n in (b"folder%04d" % f for f in range(folders)))
folder_offset = header_length + len(data_area)
file_offset = folder_offset + len(folder_table)
records = []
offset = header_length
for f in range(folders):
    for i in range(per):
        name = b"entry%06d.dat" % i
        records.append(struct.pack("<I", f + 1) + bytes([len(name)]) + name + struct.pack("<III", offset, 16, 16))
        offset += 16
header = b"DOCP" + struct.pack("<IIIII", 2, folders, folder_offset, count, file_offset)
header += b"\0" * (header_length - len(header))
with open(sys.argv[1], "wb") as out:
    out.write(header + data_area + folder_table + b"".join(records))
EOF
"$pak" -q list "$big" >/dev/null  # into the page cache

mount_times=(); find_times=(); list_times=()
for _ in $(seq 1 "$runs"); do
  t0=$(now); start_mount "$big"; ls "$mnt" >/dev/null; t1=$(now)
  mount_times+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); n_find=$(find "$mnt" | wc -l); t1=$(now)
  find_times+=("$(echo "$t1 - $t0" | bc)")
  stop_mount
  t0=$(now); n_list=$("$pak" -q list "$big" | wc -l); t1=$(now)
  list_times+=("$(echo "$t1 - $t0" | bc)")
done
mount_s=$(printf '%s\n' "${mount_times[@]}" | median)
find_s=$(printf '%s\n' "${find_times[@]}" | median)
list_s=$(printf '%s\n' "${list_times[@]}" | median)
echo "1,000,000 entries: mount + ls of the root ${mount_s} s (budget 1 s)"
echo "  find over the mount: ${find_s} s, ${n_find} paths; pak list: ${list_s} s, ${n_list} lines;" \
     "ratio $(ratio "$find_s" "$list_s") (budget 3)"
summary+=("mount 1,000,000 entries + ls:     ${mount_s} s (budget 1 s: $(verdict "$mount_s" 1))")
summary+=("find over the mount / pak list:   ratio $(ratio "$find_s" "$list_s") (budget 3: $(verdict "$(ratio "$find_s" "$list_s")" 3))")

# One 256 MiB entry of text, compressed.
mkdir -p "$work/one"
python3 - "$work/one/big.txt" <<'EOF'
import random, sys
random.seed(5)
words = [("w%05d" % random.randrange(100000)).encode() for _ in range(50000)]
with open(sys.argv[1], "wb") as out:
    size = 0
    while size < 256 << 20:
        line = b" ".join(random.choice(words) for _ in range(12)) + b"\n"
        out.write(line)
        size += len(line)
EOF
"$pak" -q create "$work/one.pak" "$work/one/" >/dev/null
rm -rf "$work/one"
cat "$work/one.pak" >/dev/null
fuse_times=(); cat_times=()
for _ in $(seq 1 "$runs"); do
  start_mount "$work/one.pak"  # a new mount each run: nothing of the entry in the page cache
  t0=$(now); cat "$mnt/big.txt" >/dev/null; t1=$(now)
  fuse_times+=("$(echo "$t1 - $t0" | bc)")
  stop_mount
  t0=$(now); "$pak" -q cat "$work/one.pak" big.txt >/dev/null; t1=$(now)
  cat_times+=("$(echo "$t1 - $t0" | bc)")
done
fuse_s=$(printf '%s\n' "${fuse_times[@]}" | median)
cat_s=$(printf '%s\n' "${cat_times[@]}" | median)
echo "256 MiB compressed entry: cat through the mount ${fuse_s} s; pak cat ${cat_s} s;" \
     "ratio $(ratio "$fuse_s" "$cat_s") (budget 1.25)"
cat_ratio=$(ratio "$fuse_s" "$cat_s")
summary+=("cat of 256 MiB entry / pak cat:   ratio ${cat_ratio} (budget 1.25: $(verdict "$cat_ratio" 1.25))")

# grep -r over real text files, mounted and extracted, with a warm cache.
src="$work/docs"
mkdir -p "$src"
cp -rL /usr/share/doc/. "$src/" 2>/dev/null || true
cp -rL /usr/share/man/man1 "$src/man1" 2>/dev/null || true
"$pak" -q create --keep-going "$work/docs.pak" "$src/" >/dev/null 2>&1 || true
rm -rf "$src"
mkdir -p "$work/extracted"
"$pak" -q extract "$work/docs.pak" -C "$work/extracted" >/dev/null || true
files=$(find "$work/extracted" -type f | wc -l)
start_mount "$work/docs.pak"
grep -r -c license "$mnt" >/dev/null || true
grep -r -c license "$work/extracted" >/dev/null || true
mounted_times=(); disk_times=()
for _ in $(seq 1 "$runs"); do
  t0=$(now); grep -r -c license "$mnt" >/dev/null || true; t1=$(now)
  mounted_times+=("$(echo "$t1 - $t0" | bc)")
  t0=$(now); grep -r -c license "$work/extracted" >/dev/null || true; t1=$(now)
  disk_times+=("$(echo "$t1 - $t0" | bc)")
done
# How many calls reach the mount during one more warm grep -r: each is a read of /dev/fuse.
requests="(strace not installed)"
if command -v strace >/dev/null; then
  strace -f -c -e trace=read -p "$mount_pid" -o "$work/strace.out" 2>/dev/null &
  strace_pid=$!
  sleep 0.5
  grep -r -c license "$mnt" >/dev/null || true
  sleep 0.2
  kill -INT "$strace_pid"; wait "$strace_pid" || true
  if grep -q total "$work/strace.out" 2>/dev/null; then
    requests=$(awk '$NF == "read" { print $4 }' "$work/strace.out")
    requests=${requests:-0}
  else
    requests="(strace could not attach to pak)"
  fi
fi
stop_mount
mounted_s=$(printf '%s\n' "${mounted_times[@]}" | median)
disk_s=$(printf '%s\n' "${disk_times[@]}" | median)
echo "grep -r over ${files} files: mounted ${mounted_s} s; extracted ${disk_s} s;" \
     "ratio $(ratio "$mounted_s" "$disk_s") (budget 1.5)"
grep_ratio=$(ratio "$mounted_s" "$disk_s")
summary+=("grep -r mounted / extracted:      ratio ${grep_ratio} (budget 1.5: $(verdict "$grep_ratio" 1.5))")
echo "  calls that reached the mount during one more warm grep -r: ${requests}"
echo "== summary"
printf '  %s\n' "${summary[@]}"
echo "== load after: $(cut -d' ' -f1-3 /proc/loadavg)"
