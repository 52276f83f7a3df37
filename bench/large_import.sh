#!/usr/bin/env bash
# Imports one large file with `pak create` and compresses it with pigz in the same run, on all
# cores and on two, and prints the medians of alternating runs, their ratios and peak memory.
#
#   bench/large_import.sh [--pak PATH] [--pak-before PATH] [--size MB] [--runs N] [--work DIR]
#                         [--install]
#
#   --pak PATH         the pak program to measure (default: build-rel/pak, then build/pak)
#   --pak-before PATH  a second pak program (an older build) timed on all cores in the same runs
#   --size MB          size of the test file, half random bytes and half text (default 1024)
#   --runs N           timed runs of every job, alternating between the jobs (default 3)
#   --work DIR         where the file and the outputs go (default: a new directory in $TMPDIR)
#   --install          apt-get install pigz first
#
# The file is in the page cache for every job (the warm-up run brings it there); outputs are
# removed and the file system synced between runs, outside the timing. pak's scratch data goes
# to the work directory, the same file system as its output. Every archive made is checked:
# the entry expands to exactly the file's bytes with pak and with Python's zlib.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
pak=""
pak_before=""
size_mb=1024
runs=3
work=""
install=0

while [ $# -gt 0 ]; do
  case "$1" in
    --pak) pak="$2"; shift 2 ;;
    --pak-before) pak_before="$(readlink -f "$2")"; shift 2 ;;
    --size) size_mb="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --install) install=1; shift ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ "$install" = 1 ]; then
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends pigz >/dev/null
fi
if [ -z "$pak" ]; then
  for candidate in "$repo/build-rel/pak" "$repo/build/pak"; do
    if [ -x "$candidate" ]; then pak="$candidate"; break; fi
  done
fi
[ -n "$pak" ] && [ -x "$pak" ] || { echo "no pak program (build it, or give --pak)" >&2; exit 2; }
pak="$(readlink -f "$pak")"
for tool in pigz python3 taskset /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (pigz: --install)" >&2; exit 2; }
done

if [ -z "$work" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/large-import.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
work="$(readlink -f "$work")"
export TMPDIR="$work"

# The test file: random bytes, then text (the system's headers, documentation and scripts, in a
# fixed order, repeated as often as needed) up to the size.
file="$work/large.bin"
want=$((size_mb * 1024 * 1024))
if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" != "$want" ]; then
  echo "making a $size_mb MB test file in $file" >&2
  half=$((want / 2))
  head -c "$half" /dev/urandom >"$file"
  find /usr/include /usr/share/doc /usr/share/perl* /usr/lib/python3* -type f \
    \( -name '*.h' -o -name '*.txt' -o -name '*.py' -o -name '*.pm' -o -name '*.html' -o -name 'copyright' \) \
    -size +1k 2>/dev/null | LC_ALL=C sort >"$work/text-files.txt"
  [ -s "$work/text-files.txt" ] || { echo "no text files found for the test file" >&2; exit 1; }
  # head closes the pipe once it has enough, which ends the loop.
  (set +o pipefail; while :; do xargs -d '\n' cat <"$work/text-files.txt" || break; done 2>/dev/null |
    head -c $((want - half)) >>"$file")
  rm -f "$work/text-files.txt"
fi

out="$work/out"
times_file="$work/times.txt"
: >"$times_file"

# run LABEL COMMAND...: wall seconds, cpu seconds and peak resident memory (kB) of one run.
run() {
  local label="$1"
  shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" ||
    { echo "$label failed:" >&2; cat "$work/stderr.txt" "$work/time.txt" >&2; exit 1; }
  awk -v label="$label" '
    /Elapsed \(wall clock\)/ { n = split($NF, p, ":"); wall = 0; for (i = 1; i <= n; i++) wall = wall * 60 + p[i] }
    /User time/ { user = $NF } /System time/ { sys = $NF } /Maximum resident/ { rss = $NF }
    END { print label, wall, user + sys, rss }' "$work/time.txt" >>"$times_file"
}
reset_out() { rm -rf "$out" && mkdir -p "$out" && sync; }

# The command timed for pak; pigz's goes through sh for its redirection.
pak_create=("$pak" -q create --force "$out/large.pak" "$file")

# The archive's one entry expanded with Python's zlib, piece by piece, against the file.
check_pak() {
  python3 - "$1" "$file" <<'PY'
import hashlib, struct, sys, zlib
archive, source = sys.argv[1], sys.argv[2]
with open(archive, "rb") as f:
    tag, version, folders, folder_table, files, file_table = struct.unpack("<4s5I", f.read(24))
    assert tag == b"DOCP" and files == 1, (tag, files)
    f.seek(file_table)
    folder, n = struct.unpack("<IB", f.read(5))
    name = f.read(n)
    offset, stored, unpacked = struct.unpack("<3I", f.read(12))
    f.seek(offset)
    expand = zlib.decompressobj() if stored != unpacked else None
    digest, left, got = hashlib.sha256(), stored, 0
    while left:
        piece = f.read(min(left, 1 << 24))
        left -= len(piece)
        data = expand.decompress(piece) if expand else piece
        got += len(data)
        digest.update(data)
    if expand:
        assert expand.eof and not expand.unused_data, "the stream does not end where the entry does"
        digest.update(expand.flush())
want = hashlib.sha256()
with open(source, "rb") as f:
    while piece := f.read(1 << 24):
        want.update(piece)
assert got == unpacked, (got, unpacked)
assert digest.digest() == want.digest(), "expanded bytes differ from the file"
print(f"{name.decode()}: {stored} stored, {unpacked} unpacked, {'zlib stream' if expand else 'raw'}")
PY
  "$pak" cat "$1" large.bin | cmp -s - "$file" || { echo "pak cat does not give the file back" >&2; exit 1; }
}

cores="$(nproc)"
jobs=("pak-all" "pigz-all" "pak-2" "pigz-2")
[ -z "$pak_before" ] || jobs+=("pak-before")
one_run() {
  local job="$1" label="$2"
  reset_out
  case "$job" in
    pak-all) run "$label" "${pak_create[@]}" ;;
    pigz-all) run "$label" sh -c 'pigz -6 -p "$1" -c "$2" >"$3"' sh "$cores" "$file" "$out/large.gz" ;;
    pak-2) run "$label" taskset -c 0,1 "${pak_create[@]}" ;;
    pak-before) run "$label" "$pak_before" -q create --force "$out/large.pak" "$file" ;;
    pigz-2) run "$label" taskset -c 0,1 sh -c 'pigz -6 -p "$1" -c "$2" >"$3"' sh 2 "$file" "$out/large.gz" ;;
  esac
  case "$job" in pak-*) [ "$label" != warmup ] || check_pak "$out/large.pak" >&2 ;; esac
}

load_before="$(uptime | sed 's/.*load average: //')"
echo "warm-up run (checks the archives)" >&2
for job in "${jobs[@]}"; do one_run "$job" warmup; done
: >"$times_file"
for ((i = 1; i <= runs; i++)); do
  echo "run $i of $runs" >&2
  for job in "${jobs[@]}"; do one_run "$job" "$job"; done
done
reset_out

median() {
  awk -v job="$1" -v field="$2" '$1 == job { print $field }' "$times_file" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "file: $size_mb MB, half random, half text; $cores cores; $runs runs"
echo "load before and after: $load_before / $(uptime | sed 's/.*load average: //')"
printf '%-10s %-28s %8s %8s %8s\n' job command "wall s" "cpu s" "peak MB"
describe() {
  case "$1" in
    pak-all) echo "pak create" ;; pigz-all) echo "pigz -6 -p$cores" ;;
    pak-2) echo "taskset -c 0,1 pak create" ;; pigz-2) echo "taskset -c 0,1 pigz -6 -p2" ;;
    pak-before) echo "pak create, older build" ;;
  esac
}
for job in "${jobs[@]}"; do
  printf '%-10s %-28s %8.2f %8.2f %8.1f\n' "$job" "$(describe "$job")" "$(median "$job" 2)" "$(median "$job" 3)" \
    "$(awk -v k="$(median "$job" 4)" 'BEGIN { print k / 1024 }')"
done
echo
echo "pak create / pigz -6 -p$cores:          $(ratio "$(median pak-all 2)" "$(median pigz-all 2)")   (goal <= 1.30)"
echo "pak create / pigz -p2, on cores 0,1: $(ratio "$(median pak-2 2)" "$(median pigz-2 2)")   (goal <= 1.30)"
echo "peak memory of pak create:           $(awk -v a="$(median pak-all 4)" -v b="$(median pak-2 4)" \
  'BEGIN { printf "%.0f MB and %.0f MB", a / 1024, b / 1024 }')   (goal <= 256 MB)"
