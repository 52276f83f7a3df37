#!/usr/bin/env bash
# Tries the desktop program as a user would under a real window manager (Xvfb with openbox,
# driven by xdotool), for what the offscreen platform of the tests cannot show:
#   1. Escape in the progress window of a long import cancels it, and a message follows;
#   2. during that import the pointer shows the busy cursor over the main window and the arrow
#      over Cancel (read back through XFixes);
#   3. an entry dragged from one window to another is imported there (the import dialog opens
#      with the entry's file), and a drop on the window it came from does nothing.
# A manual check, not a test: CI installs none of what it needs. It needs the built program
# (build/tolvane and build/pak, or BUILD=dir) and, from Debian, xvfb openbox xdotool x11-apps
# netpbm libx11-dev libxfixes-dev and gcc. The clicks go to places measured on the default
# layout at 96 dpi; pictures of each step go to the work directory it prints, and the last line
# says whether every step did what it should.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build}
for tool in Xvfb openbox xdotool xwd xwdtopnm pnmtopng gcc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the head of $0)"; exit 2; }
done
[[ -x $build/tolvane && -x $build/pak ]] || { echo "no $build/tolvane or $build/pak: build first"; exit 2; }

# Sparse files: 40 of 3 GiB take half a minute to import, and no room on the disk.
work=$(mktemp -d /dev/shm/tolvane-wm.XXXXXX 2>/dev/null || mktemp -d)
mkdir -p "$work/home" "$work/tmp" "$work/big" "$work/small" "$work/other"
chmod 700 "$work/tmp"
for i in $(seq 1 40); do truncate -s 3G "$work/big/big$i.bin"; done
echo "hello" >"$work/small/hello.txt"
echo "other" >"$work/other/other.txt"
"$build/pak" -q create "$work/a.pak" "$work/small"
"$build/pak" -q create "$work/b.pak" "$work/other"

gcc -O1 -o "$work/cursorname" -x c - -lX11 -lXfixes <<'EOF'
/* The name of the pointer's cursor, as the toolkit gave it; one of X's own cursors (as the toolkit
   takes without a cursor theme) has none, and is told by its size. With a path, its picture is
   written there as a PPM on white. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <stdio.h>
int main(int argc, char** argv) {
    Display* display = XOpenDisplay(NULL);
    int event, error;
    if (!display || !XFixesQueryExtension(display, &event, &error)) return 2;
    XFixesCursorImage* cursor = XFixesGetCursorImage(display);
    if (!cursor) return 2;
    FILE* picture = argc > 1 ? fopen(argv[1], "wb") : NULL;
    if (picture) {
        fprintf(picture, "P6\n%d %d\n255\n", cursor->width, cursor->height);
        for (int i = 0; i < cursor->width * cursor->height; ++i) {
            const unsigned long argb = cursor->pixels[i];
            const unsigned alpha = (argb >> 24) & 0xFF;
            for (int shift = 16; shift >= 0; shift -= 8)  /* premultiplied, over white */
                fputc((int)(((argb >> shift) & 0xFF) + (255 - alpha)), picture);
        }
        fclose(picture);
    }
    if (cursor->name && *cursor->name)
        printf("%s\n", cursor->name);
    else
        printf("unnamed %dx%d\n", cursor->width, cursor->height);
    return 0;
}
EOF

display=99
while [[ -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work/big" "$work/home" "$work/tmp"
}
trap cleanup EXIT
Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
sleep 1
openbox >"$work/openbox.log" 2>&1 &
pids+=($!)
sleep 1

failures=0
check() {  # what, then a command that succeeds when it held
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
picture() {  # window, file name
  xwd -id "$1" -silent | xwdtopnm 2>/dev/null | pnmtopng >"$work/$2.png" || true
}
window() {  # exact title; the newest visible window of the program with it
  xdotool search --onlyvisible --class tolvane 2>/dev/null | while read -r id; do
    [[ $(xdotool getwindowname "$id") == "$1" ]] && echo "$id"
  done | tail -n 1 || true
}
wait_window() {  # exact title, seconds
  local id="" tries=$(($2 * 10))
  while [[ -z $id && $tries -gt 0 ]]; do
    id=$(window "$1")
    [[ -n $id ]] || { sleep 0.1; tries=$((tries - 1)); }
  done
  echo "$id"
}
origin() {  # window: its top left corner on the screen, as "X Y"
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF} END {print x, y}'
}
click() {  # window, x, y within it
  local x y
  read -r x y < <(origin "$1")
  xdotool mousemove $((x + $2)) $((y + $3)) click 1
}
start() {  # archive
  HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_RUNTIME_DIR=$work/tmp TMPDIR=$work/tmp \
    QT_QPA_PLATFORM=xcb "$build/tolvane" "$1" >>"$work/tolvane.log" 2>&1 &
  pids+=($!)
  local tip
  tip=$(wait_window "Tip of the Day" 10)
  [[ -z $tip ]] || xdotool windowactivate --sync "$tip" key Escape
}

start "$work/a.pak"
a=$(wait_window "Tolvane - a.pak" 10)
start "$work/b.pak"
b=$(wait_window "Tolvane - b.pak" 10)
xdotool windowsize "$a" 780 560 windowmove "$a" 0 30
xdotool windowsize "$b" 780 560 windowmove "$b" 800 30
sleep 1

# 1 and 2: a long import into b, cancelled with Escape.
click "$b" 270 34  # the toolbar's Import
dialog=$(wait_window "PAK Import" 10)
click "$dialog" 360 114  # Folders...
picker=$(wait_window "Please select the folder you want to import." 10)
xdotool windowactivate --sync "$picker" type --delay 5 "$work/big"
xdotool key Return
sleep 1
click "$dialog" 362 24  # OK
progress=""
for _ in $(seq 1 50); do
  progress=$(xdotool search --onlyvisible --class tolvane 2>/dev/null | while read -r id; do
    [[ $(xdotool getwindowname "$id") == Tolvane ]] && xwininfo -id "$id" | grep -q 'Width: 326' && echo "$id"
  done | tail -n 1 || true)
  [[ -n $progress ]] && break
  sleep 0.1
done
check "the progress window shows" test -n "$progress"
if [[ -n $progress ]]; then
  sleep 1
  picture "$progress" 1-progress
  read -r px py < <(origin "$progress")
  xdotool mousemove $((px + 163)) $((py + 120))  # over Cancel
  sleep 0.5
  over_cancel=$("$work/cursorname" "$work/cursor.ppm")
  pnmtopng "$work/cursor.ppm" >"$work/cursor-over-cancel.png"
  read -r bx by < <(origin "$b")
  xdotool mousemove $((bx + 500)) $((by + 300))  # over the main window's list
  sleep 0.5
  over_window=$("$work/cursorname" "$work/cursor.ppm")
  pnmtopng "$work/cursor.ppm" >"$work/cursor-over-window.png"
  echo "cursor over Cancel: '$over_cancel', over the main window: '$over_window'"
  check "the arrow over Cancel" test "$over_cancel" = left_ptr
  check "another cursor over the main window" test "$over_window" != left_ptr
  xdotool windowactivate --sync "$progress" key Escape
  sleep 1.5
  check "Escape closes the progress window" test -z "$(xwininfo -id "$progress" 2>/dev/null | grep IsViewable)"
  message=$(wait_window Tolvane 5)
  check "a message follows the cancel" test -n "$message"
  if [[ -n $message ]]; then
    picture "$message" 2-cancel-message  # "Import cancelled: N files were added."
    xdotool windowactivate --sync "$message" key Return
  fi
  sleep 0.5
  picture "$b" 3-after-cancel  # the status bar counts the files added
  xdotool mousemove $((bx + 500)) $((by + 301))
  sleep 0.5
  after=$("$work/cursorname" "$work/cursor.ppm")
  pnmtopng "$work/cursor.ppm" >"$work/cursor-after-run.png"
  echo "cursor over the main window after the run: '$after'"
  check "the busy cursor ends with the run" test "$after" = left_ptr
fi

# 3: drag an entry from a to b, then one from a back onto a.
click "$a" 74 76  # the folder "small" in the tree
sleep 0.5
drag() {  # from x y to x y, on the screen
  xdotool mousemove "$1" "$2" mousedown 1
  local step
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(($1 + ($3 - $1) * step / 8)) $(($2 + ($4 - $2) * step / 8))
    sleep 0.15
  done
  sleep 0.4
  xdotool mouseup 1
}
read -r ax ay < <(origin "$a")
read -r bx by < <(origin "$b")
drag $((ax + 254)) $((ay + 100)) $((bx + 400)) $((by + 300))
import=$(wait_window "PAK Import" 5)
check "a drop from another window opens the import there" test -n "$import"
if [[ -n $import ]]; then
  picture "$import" 4-drop-import  # lists the dragged entry's file
  click "$import" 362 24
  sleep 1
  picture "$b" 5-after-drop  # hello.txt among b's files
fi
drag $((ax + 254)) $((ay + 100)) $((ax + 500)) $((ay + 350))
sleep 1.5
check "a drop on the window it came from does nothing" test -z "$(window "PAK Import")"

echo "pictures in $work"
if [[ $failures -eq 0 ]]; then echo "every step did what it should"; else echo "$failures steps failed"; fi
[[ $failures -eq 0 ]]
