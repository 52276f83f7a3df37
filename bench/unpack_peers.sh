#!/usr/bin/env bash
# Unpacks the same trees with `pak extract`, with the yardstick (bench/UnpackYardstick.cpp: the
# engine's loader, libdeflate on every core, plain writes with no safety) and with bsdtar and
# unzip from a zip of the tree, and prints the medians of alternating runs, pak's ratios to the
# others against their goals, the load and the cores; with --strace, the system calls per file;
# and the desktop's export of the real tree (bench/DesktopBench.cpp, offscreen) against pak's.
#
#   bench/unpack_peers.sh [--pak PATH] [--pak-before PATH] [--yardstick PATH] [--desktop PATH]
#                         [--cases LIST] [--runs N] [--size MB] [--work DIR] [--install]
#
#   --pak PATH        the pak program (default: build-rel/pak)
#   --pak-before PATH a second pak program (an older build, say) run alternately with the first
#   --yardstick PATH  the yardstick (default: build-rel/bench/unpack_yardstick)
#   --desktop PATH    the desktop benchmark (default: build-rel/bench/desktop_bench), whose
#                     --export runs the desktop's export command on Qt's offscreen platform
#   --cases LIST      comma-separated, from: tree (about --size MB of /usr/share and /usr/lib,
#                     on every core and under `taskset -c 0,1`), tiny64 (90,000 files of 64
#                     bytes in 100 directories), e100k (100,000 entries of a few bytes in 100
#                     directories), e1m (1,000,000 in 1,000), overwrite (tiny64 extracted over
#                     its own earlier output), strace (system calls per file over 10,000 files),
#                     desktop (the real tree exported by the desktop and by pak; its time is
#                     the one the desktop program measures from the archive's open to the end
#                     of the export, without the start-up of a program that is running already)
#                     (default: all of them)
#   --runs N          timed runs of every job, alternating between the jobs (default 3)
#   --size MB         size of the real tree (default 1024)
#   --work DIR        where trees, archives and outputs go (default: a new directory in $TMPDIR)
#   --install         apt-get install bsdtar, unzip, zip and strace first
#
# Every job reads an archive that a warm-up run has brought into the page cache and writes into
# the same file system; outputs are removed and the file system synced between runs, outside the
# timing.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pak="$repo/build-rel/pak"
pak_before=""
yardstick="$repo/build-rel/bench/unpack_yardstick"
desktop="$repo/build-rel/bench/desktop_bench"
cases="tree,tiny64,e100k,e1m,overwrite,strace,desktop"
runs=3
size_mb=1024
work=""
install=0

while [ $# -gt 0 ]; do
  case "$1" in
    --pak) pak="$2"; shift 2 ;;
    --pak-before) pak_before="$2"; shift 2 ;;
    --yardstick) yardstick="$2"; shift 2 ;;
    --desktop) desktop="$2"; shift 2 ;;
    --cases) cases="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --size) size_mb="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,32p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ "$install" = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    libarchive-tools unzip zip strace >/dev/null
fi
for tool in bsdtar unzip python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (--install installs it)" >&2; exit 2; }
done
[ -x "$pak" ] || { echo "no pak program at $pak (build it, or give --pak)" >&2; exit 2; }
[ -x "$yardstick" ] || { echo "no yardstick at $yardstick (build target unpack_yardstick)" >&2; exit 2; }
pak="$(readlink -f "$pak")"
yardstick="$(readlink -f "$yardstick")"
[ -z "$pak_before" ] || pak_before="$(readlink -f "$pak_before")"
has_case() { case ",$cases," in *",$1,"*) return 0 ;; *) return 1 ;; esac; }
if has_case desktop; then
  [ -x "$desktop" ] || { echo "no desktop benchmark at $desktop (build target desktop_bench, or leave out the desktop case)" >&2; exit 2; }
  desktop="$(readlink -f "$desktop")"
fi
# The pak jobs: the program measured, and the one to compare it with.
paks=(pak)
[ -z "$pak_before" ] || paks+=(before)

if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/unpack-peers.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work="$(readlink -f "$work")"
out="$work/out"
times_file="$work/times.txt"

# make_small_tree DIR FILES DIRECTORIES BYTES: FILES files spread over DIRECTORIES directories;
# BYTES 0 gives each a line of its own of a few bytes.
make_small_tree() {
  [ -d "$1" ] && return 0
  echo "making $2 files in $3 directories in $1" >&2
  python3 - "$1" "$2" "$3" "$4" <<'EOF'
import os, sys
root, files, dirs, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
for d in range(dirs):
    os.makedirs(os.path.join(root, "d%04d" % d), exist_ok=True)
for i in range(files):
    text = ("%d\n" % i).encode() if size == 0 else (("%06d" % i) * (size // 6 + 1)).encode()[:size]
    with open(os.path.join(root, "d%04d" % (i % dirs), "f%07d.txt" % i), "wb") as f:
        f.write(text)
EOF
}

# The real tree: the one bench/transfer_peers.sh builds, about $size_mb MB of /usr/share and /usr/lib.
make_real_tree() {
  [ -d "$work/tree/tree" ] && return 0
  mkdir -p "$work/tree"
  "$repo/bench/transfer_peers.sh" --pak "$pak" --size "$size_mb" --work "$work/tree" --no-peers --runs 0 \
    >/dev/null
}

# prepare NAME DIR: the pak archive and the zip of DIR (packed from its parent, so both hold the
# directory's name as their top level), checked to give the tree back.
prepare() {
  local name="$1" dir="$2" parent base
  parent="$(dirname "$dir")"
  base="$(basename "$dir")"
  [ -f "$work/$name.pak" ] || (cd "$parent" && "$pak" -q create --force "$work/$name.pak" "$base")
  [ -f "$work/$name.zip" ] || (cd "$parent" && bsdtar --format zip -cf "$work/$name.zip" "$base")
  rm -rf "$out" && mkdir -p "$out"
  "$pak" -q extract "$work/$name.pak" -C "$out"
  diff -r "$dir" "$out/$base" >/dev/null || { echo "pak extract did not give $dir back" >&2; exit 1; }
  rm -rf "$out" && mkdir -p "$out"
  "$yardstick" "$work/$name.pak" "$out"
  diff -r "$dir" "$out/$base" >/dev/null || { echo "the yardstick did not give $dir back" >&2; exit 1; }
}

# one JOB NAME [PREFIX...]: one unpack of the archives NAME into $out, timed (wall, user, system).
one() {
  local job="$1" name="$2" label="$3"
  shift 3
  local TIMEFORMAT='%R %U %S' timing
  local command
  case "$job" in
    pak) command=("$@" "$pak" -q extract "$work/$name.pak" -C "$out") ;;
    pak-over) command=("$@" "$pak" -q extract --overwrite "$work/$name.pak" -C "$out") ;;
    before) command=("$@" "$pak_before" -q extract "$work/$name.pak" -C "$out") ;;
    before-over) command=("$@" "$pak_before" -q extract --overwrite "$work/$name.pak" -C "$out") ;;
    yardstick) command=("$@" "$yardstick" "$work/$name.pak" "$out") ;;
    bsdtar) command=("$@" bsdtar -xf "$work/$name.zip" -C "$out") ;;
    unzip) command=("$@" unzip -q -o "$work/$name.zip" -d "$out") ;;
    desktop) command=("$@" "$desktop" --export "$work/$name.pak" "$out") ;;
  esac
  timing=$( { time "${command[@]}" >"$work/stdout.txt" 2>"$work/stderr.txt"; } 2>&1) ||
    { echo "$job failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  if [ "$job" = desktop ]; then
    # The wall time the desktop program measured itself; user and system time are the process's.
    local measured
    measured=$(awk '$1 == "export" { print $2 }' "$work/stdout.txt")
    [ -n "$measured" ] || { echo "the desktop benchmark printed no time" >&2; exit 1; }
    timing="$measured ${timing#* }"
  fi
  echo "$label $timing" >>"$times_file"
}

median() {
  awk -v job="$1" -v field="$2" '$1 == job { print $field }' "$times_file" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
load() { uptime | sed 's/.*load average: //'; }

# measure NAME OVER PREFIX LABELSUFFIX JOBS...: warm-up and $runs alternating runs of each job.
# OVER 1 extracts over the output of the job's earlier run instead of into an empty directory.
measure() {
  local name="$1" over="$2" prefix="$3" suffix="$4"
  shift 4
  local job round
  local -a pre=()
  [ -z "$prefix" ] || read -r -a pre <<<"$prefix"
  for ((round = 0; round <= runs; round++)); do
    for job in "$@"; do
      rm -rf "$out" && mkdir -p "$out"
      if [ "$over" = 1 ]; then one "$job" "$name" "warmup"; fi
      sync
      one "$job" "$name" "$([ "$round" = 0 ] && echo warmup || echo "$job$suffix")" "${pre[@]}"
    done
  done
  rm -rf "$out" && sync
}

report() {
  local job
  for job in "$@"; do
    local wall user sys
    wall=$(median "$job" 2)
    user=$(median "$job" 3)
    sys=$(median "$job" 4)
    printf '  %-18s %8.2f s wall %8.2f s user %8.2f s system %6.1f cores busy\n' "$job" "$wall" "$user" "$sys" \
      "$(awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN { print (w > 0) ? (u + s) / w : 0 }')"
  done
}

# Every goal's line, for the summary at the end.
summary=()
goal() { # goal TEXT VALUE LIMIT
  local text
  text=$(printf '%-34s %6s   (goal <= %s: %s)' "$1" "$2" "$3" \
    "$(awk -v v="$2" -v g="$3" 'BEGIN { print (v != "-" && v + 0 <= g + 0) ? "met" : "not met" }')")
  echo "  $text"
  summary+=("$goal_case: $text")
}
goal_case=""
line() { printf '  %-34s %6s\n' "$1" "$2"; }
# before_line JOB BEFOREJOB: the ratio of the two pak programs, when there are two.
before_line() { [ -z "$pak_before" ] || line "pak / pak before" "$(ratio "$(median "$1" 2)" "$(median "$2" 2)")"; }

echo "pak: $pak${pak_before:+; before: $pak_before}"
echo "$(nproc) cores; load at the start: $(load); $runs runs of each job"
echo

if has_case tree; then
  make_real_tree
  dir="$work/tree/tree"
  prepare tree "$dir"
  goal_case="real tree"
  : >"$times_file"
  load_before="$(load)"
  measure tree 0 "" "" "${paks[@]}" yardstick bsdtar unzip
  measure tree 0 "taskset -c 0,1" "@2" "${paks[@]}" yardstick
  echo "real tree: $(find "$dir" -type f | wc -l) files in $(find "$dir" -type d | wc -l) directories," \
    "$(($(du -sb "$dir" | cut -f1) / 1048576)) MB; load $load_before / $(load)"
  if [ -n "$pak_before" ]; then report pak before yardstick bsdtar unzip pak@2 before@2 yardstick@2
  else report pak yardstick bsdtar unzip pak@2 yardstick@2; fi
  goal "pak / yardstick, all cores" "$(ratio "$(median pak 2)" "$(median yardstick 2)")" 1.4
  goal "pak / yardstick, taskset -c 0,1" "$(ratio "$(median pak@2 2)" "$(median yardstick@2 2)")" 1.15
  goal "pak / bsdtar" "$(ratio "$(median pak 2)" "$(median bsdtar 2)")" 0.15
  line "pak / unzip" "$(ratio "$(median pak 2)" "$(median unzip 2)")"
  before_line pak before
  [ -z "$pak_before" ] || line "pak / pak before, taskset -c 0,1" "$(ratio "$(median pak@2 2)" "$(median before@2 2)")"
  echo
fi

small_case() { # small_case NAME FILES DIRECTORIES BYTES TITLE GOALPEER GOAL
  local name="$1"
  goal_case="$5"
  make_small_tree "$work/$name/$name" "$2" "$3" "$4"
  prepare "$name" "$work/$name/$name"
  : >"$times_file"
  local load_before
  load_before="$(load)"
  measure "$name" 0 "" "" "${paks[@]}" yardstick bsdtar unzip
  echo "$5; load $load_before / $(load)"
  report "${paks[@]}" yardstick bsdtar unzip
  line "pak / yardstick" "$(ratio "$(median pak 2)" "$(median yardstick 2)")"
  for peer in bsdtar unzip; do
    if [ "$peer" = "$6" ]; then
      goal "pak / $peer" "$(ratio "$(median pak 2)" "$(median "$peer" 2)")" "$7"
    else
      line "pak / $peer" "$(ratio "$(median pak 2)" "$(median "$peer" 2)")"
    fi
  done
  before_line pak before
  echo
}

has_case tiny64 && small_case tiny64 90000 100 64 "90,000 files of 64 bytes in 100 directories" bsdtar 0.5
has_case e100k && small_case e100k 100000 100 0 "100,000 tiny entries in 100 directories" unzip 0.4
has_case e1m && small_case e1m 1000000 1000 0 "1,000,000 tiny entries in 1,000 directories" unzip 0.4

if has_case overwrite; then
  make_small_tree "$work/tiny64/tiny64" 90000 100 64
  prepare tiny64 "$work/tiny64/tiny64"
  goal_case="overwriting 90,000 files"
  : >"$times_file"
  load_before="$(load)"
  overs=(pak-over)
  [ -z "$pak_before" ] || overs+=(before-over)
  measure tiny64 1 "" "" "${overs[@]}" yardstick bsdtar unzip
  echo "90,000 files of 64 bytes extracted over their own earlier output; load $load_before / $(load)"
  report "${overs[@]}" yardstick bsdtar unzip
  line "pak / yardstick" "$(ratio "$(median pak-over 2)" "$(median yardstick 2)")"
  goal "pak / bsdtar" "$(ratio "$(median pak-over 2)" "$(median bsdtar 2)")" 1.0
  line "pak / unzip" "$(ratio "$(median pak-over 2)" "$(median unzip 2)")"
  before_line pak-over before-over
  echo
fi

if has_case strace; then
  command -v strace >/dev/null || { echo "strace is missing (--install installs it)" >&2; exit 2; }
  make_small_tree "$work/s10k/s10k" 10000 100 64
  prepare s10k "$work/s10k/s10k"
  echo "system calls per file, strace -c -f over 10,000 files of 64 bytes in 100 directories:"
  jobs=(pak pak-over)
  [ -z "$pak_before" ] || jobs+=(before before-over)
  for job in "${jobs[@]}" yardstick bsdtar unzip; do
    rm -rf "$out" && mkdir -p "$out"
    case "$job" in *-over) "$pak" -q extract "$work/s10k.pak" -C "$out" ;; esac
    case "$job" in
      pak) command=("$pak" -q extract "$work/s10k.pak" -C "$out") ;;
      pak-over) command=("$pak" -q extract --overwrite "$work/s10k.pak" -C "$out") ;;
      before) command=("$pak_before" -q extract "$work/s10k.pak" -C "$out") ;;
      before-over) command=("$pak_before" -q extract --overwrite "$work/s10k.pak" -C "$out") ;;
      yardstick) command=("$yardstick" "$work/s10k.pak" "$out") ;;
      bsdtar) command=(bsdtar -xf "$work/s10k.zip" -C "$out") ;;
      unzip) command=(unzip -q -o "$work/s10k.zip" -d "$out") ;;
    esac
    strace -c -f -o "$work/strace-$job.txt" "${command[@]}" >/dev/null 2>&1
    total=$(awk '$NF == "total" { print ($4 ~ /^[0-9]+$/) ? $4 : $3 }' "$work/strace-$job.txt")
    top=$(awk 'NR > 2 && $1 !~ /^-/ && $NF != "total" { calls = ($4 ~ /^[0-9]+$/) ? $4 : $3; if (calls >= 5000) printf "%s %.1f, ", $NF, calls / 10000 }' \
      "$work/strace-$job.txt")
    printf '  %-12s %6.1f per file (%s in all); above 0.5: %s\n' "$job" "$(awk -v t="$total" 'BEGIN { print t / 10000 }')" \
      "$total" "${top%, }"
  done
  rm -rf "$out"
  echo
fi
if has_case desktop; then
  make_real_tree
  dir="$work/tree/tree"
  prepare tree "$dir"
  rm -rf "$out" && mkdir -p "$out"
  "$desktop" --export "$work/tree.pak" "$out" >/dev/null
  diff -r "$dir" "$out/tree" >/dev/null || { echo "the desktop's export did not give $dir back" >&2; exit 1; }
  goal_case="desktop export"
  : >"$times_file"
  load_before="$(load)"
  measure tree 0 "" "" pak desktop
  echo "the real tree exported by the desktop (offscreen) and by pak; load $load_before / $(load)"
  report pak desktop
  goal "desktop / pak" "$(ratio "$(median desktop 2)" "$(median pak 2)")" 1.2
  echo
fi
if [ "${#summary[@]}" -gt 0 ]; then
  echo "goals ($(nproc) cores, load at the end $(load)):"
  printf '  %s\n' "${summary[@]}"
fi
echo "load at the end: $(load)"
