#!/usr/bin/env bash
# The README's pictures, made anew from the programs themselves: the window
# of variant K in the middle of a unit, and the console program writing three
# simulated transceivers of variant M at once in an 80-column terminal.
#
#   bash scripts/screenshots.sh          (BUILD=<folder>, default build)
#
# Writes docs/img/window-k.png and docs/img/console-m.png. The window runs on
# a private X server against radio-sim; the console runs in a detached tmux
# pane of 80 x 30, whose text is drawn into the picture with netpbm's
# built-in font. Nothing here opens a serial port of the machine: every COM
# number used is mapped to a radio-sim pseudo-terminal.
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
BUILD=$(build_folder)
OUT=docs/img
need_tools "the screenshots" Xvfb xdotool xwd xwdtopnm pnmtopng pbmtext pnminvert tmux || exit 1
build_quietly "$BUILD" flash-k flash-run-m radio-sim
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"
mkdir -p "$OUT"
# A guard folder of its own: a copy of the programs running elsewhere on the
# machine (a test, a demo) must not make these the second copy.
export XDG_RUNTIME_DIR="$WORK/run"
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

# --- the window, variant K, some way into the ROM write -----------------------
TITLE=$(profile_title "$BUILD/profile-k.txt") || exit 1
sim_start "$WORK" k --units 1 || { echo "screenshots: radio-sim did not start" >&2; exit 1; }
private_copy "$BUILD/app/flash-k" "$WORK" "$WORK/radio0"
start_x || { echo "screenshots: no X server came up" >&2; exit 1; }
app_start "$WORK"
WIN=$(find_window "$TITLE" 30)
[ -n "$WIN" ] || fail "the window did not appear"
enter_until_started || fail "the unit did not start"
percent() { xdotool getwindowname "$WIN" 2>/dev/null | sed -n 's/^ *\([0-9]*\)% - .*/\1/p'; }
past() { local p; p=$(percent); [ -n "$p" ] && [ "$p" -ge "$1" ]; }
wait_for 60 past 40 || fail "the write did not get to 40 %"
screenshot "$WIN" "$OUT/window-k.png"
wait_for 120 verdicts 1 || fail "no verdict from radio-sim"
app_stop
sim_stop
stop_x

# --- the console, variant M, three transceivers at once ------------------------
CONSOLE_DIR="$WORK/console"
mkdir -p "$CONSOLE_DIR"
SIMS=()
for i in 1 2 3; do
  "$RADIO_SIM" --variant m --link "$CONSOLE_DIR/radio$i" --units 1 --line-rate >"$CONSOLE_DIR/sim$i.out" 2>&1 &
  SIMS+=($!)
done
stop_sims() { kill "${SIMS[@]}" 2>/dev/null; tmux -L "flash-shots-$$" kill-server 2>/dev/null; }
END_HOOKS+=(stop_sims)
for i in 1 2 3; do wait_for 10 test -e "$CONSOLE_DIR/radio$i" || fail "radio-sim $i did not start"; done
printf '[Ports]\nCOM1=%s/radio1\nCOM2=%s/radio2\nCOM3=%s/radio3\n' "$CONSOLE_DIR" "$CONSOLE_DIR" "$CONSOLE_DIR" \
  >"$CONSOLE_DIR/ports.ini"
TMUX_CMD=(tmux -L "flash-shots-$$")
# The pane's shell finds the console program of the build by its short name.
"${TMUX_CMD[@]}" -f /dev/null new-session -d -x 80 -y 30 -s shots \
  "env PATH='$BUILD/app/console:$PATH' PS1='$ ' bash --norc --noprofile"
sleep 0.3
"${TMUX_CMD[@]}" send-keys -t shots "cd $CONSOLE_DIR && clear" Enter
sleep 0.3
"${TMUX_CMD[@]}" send-keys -t shots "flash-run-m --ini ports.ini --port 1 --port 2 --port 3 --units 1" Enter
rows_at() { "${TMUX_CMD[@]}" capture-pane -p -t shots | grep -q "\] *$1% Writing ROM Data"; }
wait_for 60 rows_at '[2-9][0-9]' || fail "the console did not get into the ROM write"
"${TMUX_CMD[@]}" capture-pane -p -t shots >"$CONSOLE_DIR/pane.txt"
# White on black, as a terminal, the full 80 columns wide; a margin around.
{ echo; cat "$CONSOLE_DIR/pane.txt"; echo; } | awk '{ printf " %-80s \n", $0 }' | pbmtext -builtin fixed 2>/dev/null | pnminvert |
  pnmtopng >"$OUT/console-m.png"
echo "screenshots: $OUT/window-k.png $OUT/console-m.png"
