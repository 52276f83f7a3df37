#!/usr/bin/env bash
# Packs and unpacks one tree of real files with `pak` and with general archivers in the same
# run, and prints the medians of alternating runs and the ratios between them.
#
#   bench/transfer_peers.sh [--pak PATH] [--pak-before PATH] [--size MB] [--runs N]
#                           [--threads N] [--tree DIR] [--work DIR] [--no-peers] [--install]
#
#   --pak PATH         the pak program to measure (default: build-rel/pak, then build/pak)
#   --pak-before PATH  a second pak program measured in the same runs (an older build, say)
#   --size MB          size of the test tree built from /usr/share and /usr/lib (default 700)
#   --runs N           timed runs of every job, alternating between the jobs (default 4)
#   --threads N        threads given to 7zz and pigz (default: the number of cores)
#   --tree DIR         use this directory as the test tree instead of building one
#   --work DIR         where the tree and the outputs go (default: a new directory in $TMPDIR)
#   --no-peers         run only the pak jobs (for before/after comparisons under taskset)
#   --install          apt-get install the peers first (7zip, pigz, libarchive-tools)
#
# Every job reads a tree that the warm-up run has brought into the page cache, and writes into
# the same file system; outputs are removed and the file system synced between runs, outside
# the timing.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pak=""
pak_before=""
size_mb=700
runs=4
threads="$(nproc)"
tree=""
work=""
peers=1
install=0

while [ $# -gt 0 ]; do
  case "$1" in
    --pak) pak="$2"; shift 2 ;;
    --pak-before) pak_before="$2"; shift 2 ;;
    --size) size_mb="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --tree) tree="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --no-peers) peers=0; shift ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ "$install" = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    7zip pigz libarchive-tools >/dev/null
fi

if [ -z "$pak" ]; then
  for candidate in "$repo/build-rel/pak" "$repo/build/pak"; do
    if [ -x "$candidate" ]; then pak="$candidate"; break; fi
  done
fi
[ -n "$pak" ] && [ -x "$pak" ] || { echo "no pak program (build it, or give --pak)" >&2; exit 2; }
pak="$(readlink -f "$pak")"
[ -z "$pak_before" ] || pak_before="$(readlink -f "$pak_before")"
if [ "$peers" = 1 ]; then
  for tool in 7zz pigz bsdtar tar; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (--install installs the peers)" >&2; exit 2; }
  done
fi

if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/transfer-peers.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"

# The test tree: every k-th directory of /usr/share and /usr/lib with the files in it, and of
# those every j-th file, so that text, binaries, images and already compressed files all come,
# about 30 files to the MB as on a system (k and j follow from the size; the tree comes out near
# it, not at it). Left out, so that the tree comes back from every archive as it went in: names
# that are not printable ASCII or hold "\" or ":", names beginning with "." (an import passes
# over them), and paths that differ from an earlier one only in letter case (archive names do not).
if [ -z "$tree" ]; then
  tree="$work/tree"
  if [ ! -d "$tree" ]; then
    echo "building a test tree of about $size_mb MB in $tree" >&2
    list="$work/files.txt"
    find /usr/share /usr/lib -type f -readable -size +0 -size -64M -printf '%s\t%h\t%p\n' 2>/dev/null |
      LC_ALL=C grep -a -v -e $'\t.*\t.*\t' -e $'[^ -~\t]' -e '[:\\]' |
      LC_ALL=C sort -t $'\t' -k2,2 -k3,3 >"$list.all"
    want=$((size_mb * 1024 * 1024))
    directory_share=$(awk -v mb="$size_mb" -v n="$(wc -l <"$list.all")" 'BEGIN { f = mb * 30 / n; print f < 1 ? f : 1 }')
    awk -F '\t' -v f="$directory_share" '$2 != dir { dir = $2; credit += f; take = credit >= 1; if (take) credit -= 1 }
      take { print }' "$list.all" >"$list.some"
    file_share=$(awk -F '\t' -v want="$want" '{ s += $1 } END { f = want / s; print f < 1 ? f : 1 }' "$list.some")
    awk -F '\t' -v g="$file_share" '
      { credit += g; if (credit < 1) next; credit -= 1 }
      $3 ~ /\/\./ { next }
      {
        n = split($2, level, "/"); prefix = ""; clash = 0
        for (i = 2; i <= n; i++) {
          prefix = prefix "/" level[i]; lower = tolower(prefix)
          if (lower in dirs && dirs[lower] != prefix) clash = 1
          seen[i] = prefix
        }
        if (clash || tolower($3) in paths) next
        for (i = 2; i <= n; i++) dirs[tolower(seen[i])] = seen[i]
        paths[tolower($3)] = 1
        print $3
      }' "$list.some" >"$list"
    rm -f "$list.all" "$list.some"
    mkdir -p "$tree"
    tar -cf - --verbatim-files-from -T "$list" 2>/dev/null | tar -xf - -C "$tree"
    rm -f "$list"
  fi
fi
tree="$(readlink -f "$tree")"
tree_parent="$(dirname "$tree")"
tree_name="$(basename "$tree")"
files=$(find "$tree" -type f | wc -l)
dirs=$(find "$tree" -type d | wc -l)
bytes=$(du -sb "$tree" | cut -f1)

out="$work/out"
mkdir -p "$out"
times_file="$work/times.txt"
: >"$times_file"

# run LABEL COMMAND...: times one run (wall, user and system seconds) and appends it to the list.
run() {
  local label="$1"
  shift
  local TIMEFORMAT='%R %U %S' timing
  timing=$( { time "$@" >/dev/null 2>"$work/stderr.txt"; } 2>&1) ||
    { echo "$label failed:" >&2; cat "$work/stderr.txt" >&2; exit 1; }
  echo "$label $timing $(du -sb "$out" | cut -f1)" >>"$times_file"
}

# Every job starts with the outputs of the one before gone and written back, so that none pays
# for another's dirty pages.
reset_out() { rm -rf "$out" && mkdir -p "$out" && sync; }

pack_pak() { (cd "$tree_parent" && "$1" -q create --force "$out/tree.pak" "$tree_name"); }
unpack_pak() { mkdir -p "$out/x" && "$1" -q extract "$2" -C "$out/x"; }
pack_7zz() { (cd "$tree_parent" && 7zz a -bd -bso0 -tzip -mx=6 "-mmt=$threads" "$out/tree.zip" "$tree_name"); }
pack_pigz() { (cd "$tree_parent" && tar -cf - "$tree_name" | pigz -6 -p "$threads" >"$out/tree.tar.gz"); }
unpack_bsdtar() { mkdir -p "$out/x" && bsdtar -xf "$1" -C "$out/x"; }

# The archives the unpack jobs read, made once.
pak_archive="$work/tree.pak"
zip_archive="$work/tree-bsdtar.zip"
(cd "$tree_parent" && "$pak" -q create --force "$pak_archive" "$tree_name")
if [ -n "$pak_before" ]; then
  pak_before_archive="$work/tree-before.pak"
  (cd "$tree_parent" && "$pak_before" -q create --force "$pak_before_archive" "$tree_name")
fi
[ "$peers" = 0 ] || (cd "$tree_parent" && bsdtar --format zip -cf "$zip_archive" "$tree_name")

# The archives must give the tree back as it went in.
check="$work/check"
rm -rf "$check" && mkdir -p "$check"
"$pak" -q extract "$pak_archive" -C "$check"
diff -r "$tree" "$check/$tree_name" >/dev/null || { echo "pak extract did not give the tree back" >&2; exit 1; }
if [ "$peers" = 1 ]; then
  rm -rf "$check" && mkdir -p "$check"
  bsdtar -xf "$zip_archive" -C "$check"
  diff -r "$tree" "$check/$tree_name" >/dev/null || { echo "bsdtar did not give the tree back" >&2; exit 1; }
fi
rm -rf "$check"

jobs=("pak-create")
[ -z "$pak_before" ] || jobs+=("pak-before-create")
[ "$peers" = 0 ] || jobs+=("7zz-zip" "tar+pigz")
jobs+=("pak-extract")
[ -z "$pak_before" ] || jobs+=("pak-before-extract")
[ "$peers" = 0 ] || jobs+=("bsdtar-x-zip")

one_run() {
  local job="$1" label="$2"
  reset_out
  case "$job" in
    pak-create) run "$label" pack_pak "$pak" ;;
    pak-before-create) run "$label" pack_pak "$pak_before" ;;
    7zz-zip) run "$label" pack_7zz ;;
    tar+pigz) run "$label" pack_pigz ;;
    pak-extract) run "$label" unpack_pak "$pak" "$pak_archive" ;;
    pak-before-extract) run "$label" unpack_pak "$pak_before" "$pak_before_archive" ;;
    bsdtar-x-zip) run "$label" unpack_bsdtar "$zip_archive" ;;
  esac
}

load_before="$(uptime | sed 's/.*load average: //')"
echo "warm-up run" >&2
for job in "${jobs[@]}"; do one_run "$job" "warmup"; done
: >"$times_file"
for ((i = 1; i <= runs; i++)); do
  echo "run $i of $runs" >&2
  for job in "${jobs[@]}"; do one_run "$job" "$job"; done
done
reset_out

# median LABEL FIELD: the median of one column over the runs of a job.
median() {
  awk -v job="$1" -v field="$2" '$1 == job { print $field }' "$times_file" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "tree: $files files in $dirs directories, $((bytes / 1024 / 1024)) MB; $(nproc) cores; $runs runs"
echo "load before and after: $load_before / $(uptime | sed 's/.*load average: //')"
printf '%-20s %9s %9s %11s %12s\n' job "wall s" "cpu s" "cores busy" "output MB"
for job in "${jobs[@]}"; do
  wall=$(median "$job" 2)
  user=$(median "$job" 3)
  sys=$(median "$job" 4)
  printf '%-20s %9.2f %9.2f %11.1f %12.1f\n' "$job" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" \
    "$(awk -v u="$user" -v s="$sys" -v w="$wall" 'BEGIN { print (u + s) / w }')" \
    "$(awk -v b="$(median "$job" 5)" 'BEGIN { print b / 1048576 }')"
done
echo
if [ "$peers" = 1 ]; then
  create=$(median pak-create 2)
  extract=$(median pak-extract 2)
  echo "pak create / 7zz a -tzip -mx=6:  $(ratio "$create" "$(median 7zz-zip 2)")   (goal <= 0.50)"
  echo "pak create / tar + pigz -6:      $(ratio "$create" "$(median tar+pigz 2)")   (goal <= 1.00)"
  echo "pak extract / bsdtar -x of zip:  $(ratio "$extract" "$(median bsdtar-x-zip 2)")   (goal <= 0.25)"
fi
if [ -n "$pak_before" ]; then
  echo "create now / before:             $(ratio "$(median pak-create 2)" "$(median pak-before-create 2)")"
  echo "extract now / before:            $(ratio "$(median pak-extract 2)" "$(median pak-before-extract 2)")"
fi
