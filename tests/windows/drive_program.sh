#!/usr/bin/env bash
# Runs the shipped tarvo.exe under wine on the X display and uses it as a person would: the
# window opens with its title and icon, "Browse" opens the file dialog owned by the window, the
# chosen file (not the game's executable) brings up the warning box owned by the window, and
# closing the window ends the program with status 0. Screenshots of each step go to the output
# folder. Usage: drive_program.sh ZIP OUTPUT_FOLDER CMAKE (with WINEPREFIX set and a display).
set -euo pipefail
zip=$(realpath "$1") out=$(realpath "$2") cmake=$3
title="TARVO v1.03 by Corvane"

work=$(mktemp -d)
program_pid=
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
(cd "$work" && "$cmake" -E tar xf "$zip")
mkdir -p "$out" "$work/game"
: >"$work/game/setup.exe"

fail() {
  echo "FAILED: $*"
  echo "--- windows on the display:"
  xwininfo -root -tree | grep '("' || true
  echo "--- the program's output:"
  cat "$work/program.log" || true
  exit 1
}

# The id of the mapped window named exactly $1, waiting up to $2 seconds for it.
wait_for_window() {
  local deadline=$((SECONDS + $2)) id
  while [ $SECONDS -lt $deadline ]; do
    id=$(xwininfo -root -tree | grep -F "\"$1\": (" | awk '{print $1}' | head -n 1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.2
  done
  return 1
}

wait_gone() { # window id, seconds
  local deadline=$((SECONDS + $2))
  while [ $SECONDS -lt $deadline ]; do
    xwininfo -id "$1" >/dev/null 2>&1 || return 0
    sleep 0.2
  done
  return 1
}

owner_of() { xprop -id "$1" WM_TRANSIENT_FOR | sed -n 's/.*window id # //p'; }

screenshot() { # name
  import -window root "$out/$1.png"
  echo "screenshot: $out/$1.png"
}

geometry() { # window id, field of xwininfo
  xwininfo -id "$1" | sed -n "s/^ *$2: *//p"
}

wine "$work/tarvo.exe" </dev/null >"$work/program.log" 2>&1 &
program_pid=$!

main=$(wait_for_window "$title" 120) || fail "no window titled \"$title\""
sleep 1  # the first frames
screenshot tarvo-window
[ -n "$(xprop -id "$main" _NET_WM_ICON | head -c 200 | grep -v 'not found')" ] || fail "the window has no icon"

# Step 1's "Browse" sits at the right end of the first row, left of the scrollbar.
x=$(($(geometry "$main" "Absolute upper-left X") + $(geometry "$main" Width) - 60))
y=$(($(geometry "$main" "Absolute upper-left Y") + 48))
xdotool mousemove "$x" "$y" click 1
dialog=$(wait_for_window "Open" 60) || fail "\"Browse\" at $x,$y opened no file dialog"
[ "$(owner_of "$dialog")" = "$main" ] || fail "the file dialog is not owned by the window"
screenshot file-dialog

xdotool windowfocus "$dialog"
sleep 0.3
xdotool type --delay 10 "$(winepath -w "$work/game/setup.exe")"
xdotool key Return
box=$(wait_for_window "Tarvo | Invalid Exe" 60) || fail "choosing a file that is not the game's brought no warning box"
[ "$(owner_of "$box")" = "$main" ] || fail "the warning box is not owned by the window"
screenshot warning-box
xdotool windowfocus "$box"
sleep 0.3
xdotool key Return
wait_gone "$box" 30 || fail "Return did not close the warning box"

# A click makes the window the active one, which the close keys go to.
xdotool mousemove "$((x - 400))" "$((y + 300))" click 1
sleep 0.3
xdotool key alt+F4
deadline=$((SECONDS + 60))
while kill -0 "$program_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
kill -0 "$program_pid" 2>/dev/null && fail "closing the window did not end the program"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "tarvo.exe: window, file dialog and warning box owned by it, closed with status 0"
