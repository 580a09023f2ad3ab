#!/usr/bin/env bash
# How much CPU the editor's window takes while the user does nothing: with the mega texture list
# closed, and with it open (its search field taking the keyboard). Each state is measured as the
# CPU time (user + system, all threads) the editor's process spends over a few seconds, as a share
# of one core, on SDL's software renderer and on the renderer SDL picks by default, on a display of
# its own (Xvfb). Editors given on the command line are measured round by round in turn, so two
# builds compare in one run; the table shows the median of the rounds.
# Usage: idle_cpu.sh [EDITOR...]   (default: build/tarvo-editor/tarvo-editor; ROUNDS=3, SECONDS_IDLE=5)
set -euo pipefail
cd "$(dirname "$0")/../.."
editors=("$@")
[ ${#editors[@]} -gt 0 ] || editors=(build/tarvo-editor/tarvo-editor)
rounds=${ROUNDS:-3} idle=${SECONDS_IDLE:-5}
ticks_per_second=$(getconf CLK_TCK)
for tool in Xvfb xdotool import compare; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: scripts/setup.sh installs it" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid='' editor_pid=''
cleanup() {
  if [ -n "$editor_pid" ]; then kill "$editor_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb writes the number of a free one to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$work/display")
export DISPLAY

# Share of one core, in percent, that the editor takes over the idle time.
measure() {
  local before after
  before=$(awk '{print $14 + $15}' "/proc/$editor_pid/stat")
  sleep "$idle"
  after=$(awk '{print $14 + $15}' "/proc/$editor_pid/stat")
  awk -v t="$((after - before))" -v hz="$ticks_per_second" -v s="$idle" 'BEGIN {printf "%.1f", 100 * t / (hz * s)}'
}

# One run of an editor on one renderer ("software" or "default"); sets closed and open.
run_once() { # editor, renderer
  local driver=() window x y
  [ "$2" = software ] && driver=(SDL_RENDER_DRIVER=software)
  env "${driver[@]}" "$1" >"$work/editor.log" 2>&1 &
  editor_pid=$!
  window=$(timeout 30 xdotool search --sync --all --pid "$editor_pid" --name '^TARVO v1\.03 by Corvane$' | head -n 1) || true
  [ -n "$window" ] || { echo "no window from $1" >&2; cat "$work/editor.log" >&2; exit 1; }
  sleep 2                     # the first frames
  xdotool mousemove 1270 1010 # the pointer over no widget
  sleep 1
  closed=$(measure)
  import -window "$window" "$work/closed.png"
  # The list's field spans the window at the height of step 3.
  read -r x y < <(xdotool getwindowgeometry --shell "$window" | awk -F= '$1 == "X" {x = $2} $1 == "Y" {y = $2} END {print x, y}')
  xdotool mousemove $((x + 400)) $((y + 165)) click 1
  sleep 1
  xdotool mousemove 1270 1010
  sleep 1
  import -window "$window" "$work/open.png"
  if [ "$(compare -metric AE "$work/closed.png" "$work/open.png" null: 2>&1 || true)" = 0 ]; then
    echo "the list did not open in $1" >&2
    exit 1
  fi
  open=$(measure)
  kill "$editor_pid"
  wait "$editor_pid" 2>/dev/null || true
  editor_pid=
}

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

echo "machine load before: $(uptime)"
declare -A closed_runs open_runs
for ((round = 1; round <= rounds; ++round)); do
  for editor in "${editors[@]}"; do
    for renderer in software default; do
      run_once "$editor" "$renderer"
      closed_runs[$editor,$renderer]+="$closed "
      open_runs[$editor,$renderer]+="$open "
    done
  done
done
echo "machine load after:  $(uptime)"

echo
echo "CPU of the idle editor, % of one core over ${idle} s (median of $rounds rounds)"
width=6
for editor in "${editors[@]}"; do if ((${#editor} > width)); then width=${#editor}; fi; done
printf "%-${width}s  %-9s %12s %12s\n" editor renderer "list closed" "list open"
for editor in "${editors[@]}"; do
  for renderer in software default; do
    printf "%-${width}s  %-9s %12s %12s\n" "$editor" "$renderer" \
      "$(median <<<"${closed_runs[$editor,$renderer]}")" "$(median <<<"${open_runs[$editor,$renderer]}")"
  done
done
