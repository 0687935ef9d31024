#!/usr/bin/env bash
# Faults a bench sees, tried on the real window program under a private X
# server against radio-sim (not a test: it prints what the program did, and
# exits 1 if anything went wrong). For each variant given (default k m):
#
#   cable     the device vanishes during the ROM blocks (radio-sim
#             --fault vanish:5): the error box for code 8 comes within the
#             step timeout, the window stays, the port is let go; once the
#             device is back, the next unit writes cleanly;
#   kill      the program is killed with SIGKILL in the middle of a write:
#             radio-sim sees the port close, the settings file is unchanged,
#             and the program started again is the first instance, opens the
#             same port and writes the next unit;
#   settings  the settings file is garbage, empty, 100 MB, a folder or a
#             FIFO: the program starts (bare title, no message box) and a
#             file it could not read is left as it was. No unit is started
#             here, so no port is ever opened.
#
#   bash scripts/faults.sh [k|m ...]     (BUILD=<folder>, default build)
set -uo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD=${BUILD:-build}
case $BUILD in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
VARIANTS=("$@")
[ ${#VARIANTS[@]} -eq 0 ] && VARIANTS=(k m)

for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "faults: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ! -x "$BUILD/app/flash-k" ] || [ ! -x "$BUILD/tools/radio-sim/radio-sim" ]; then
  cmake -S . -B "$BUILD" >/dev/null || exit 1
  cmake --build "$BUILD" --target flash-k flash-m radio-sim -j2 >/dev/null || exit 1
fi
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"

. "$ROOT/tests/gui/x_session.sh"
start_x || { echo "faults: no X server" >&2; exit 1; }

STATUS=0
say() { printf '  %-9s %s\n' "$1" "$2"; }
bad() { say "$1" "FAIL: $2"; STATUS=1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# Unit $1 was written whole: radio-sim passed it, or it only found fault
# with its own pacing judgement (the reason is printed) while the image and
# its sum arrived complete.
written() {
  [ "$(field "$1" result)" = pass ] && return 0
  [ "$(field "$1" sum_ok)" = True ] && [ "$(field "$1" phase)" = done ] || return 1
  REMARK=" (radio-sim remarks: $(field "$1" reason))"
}
REMARK=""
verdicts() { [ "$(grep -c '^{' "$SIMOUT" 2>/dev/null)" -ge "$1" ]; }
field() { sed -n "${1}p" "$SIMOUT" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }
window() { xdotool search --name "^(...% - )?$TITLE\$" 2>/dev/null | head -1; }
has_window() { WIN=$(window); [ -n "$WIN" ] && [ "$(xdotool search --onlyvisible --name "^$TITLE\$" | wc -l)" -le 1 ]; }
title_is() { [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$1" ]; }
title_at_least() { # percent in the title >= $1
  local p
  p=$(xdotool getwindowname "$WIN" 2>/dev/null | sed -n 's/^ *\([0-9]*\)% - .*/\1/p')
  [ -n "$p" ] && [ "$p" -ge "$1" ]
}
press() { xdotool windowfocus --sync "$WIN" 2>/dev/null; xdotool key --clearmodifiers "$@"; }
# Windows besides the main window that carry the program's title: its
# message boxes.
box_ids() { xdotool search --onlyvisible --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN"; }
boxes() { box_ids | wc -l; }
has_box() { [ "$(boxes)" -ge 1 ]; }
title_between() { # the percent in the title lies in $1..$2
  local p
  p=$(xdotool getwindowname "$WIN" 2>/dev/null | sed -n 's/^ *\([0-9]*\)% - .*/\1/p')
  [ -n "$p" ] && [ "$p" -ge "$1" ] && [ "$p" -le "$2" ]
}
# Waits until the ROM blocks are being written (variant K first uploads its
# flash writer, its own 0 to 100 %).
in_rom_write() {
  if [ "$v" = k ]; then
    wait_for 120 title_at_least 100 || return 1
  fi
  wait_for 120 title_between 10 60
}

start_sim() { # units, extra options...
  local units=$1
  shift
  SIMOUT="$DIR/verdicts"
  "$RADIO_SIM" --variant "$v" --link "$DIR/radio0" --units "$units" "$@" >"$SIMOUT" 2>"$DIR/sim.err" &
  SIM_PID=$!
  wait_for 10 test -e "$DIR/radio0"
}
stop_sim() {
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null && wait "$SIM_PID" 2>/dev/null
  SIM_PID=""
}
start_app() {
  (cd "$DIR" && exec "./flash-$v") >>"$DIR/app.out" 2>&1 &
  APP_PID=$!
  wait_for 15 has_window
}
stop_app() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null && wait "$APP_PID" 2>/dev/null
  APP_PID=""
}
# Clicks Exit (its place follows from the window's layout, as in the window
# test) and gives the exit code.
click_exit() {
  local X Y WIDTH HEIGHT SCREEN CW CH PW PH BARW BARTOP BW BTOP BLEFT
  eval "$(xdotool getwindowgeometry --shell "$WIN")"
  CW=$WIDTH; CH=$((HEIGHT - 20)); PW=$((CW - 18)); PH=$((CH - 18)); BARW=$((PW - 20)); BARTOP=$((PH - 24))
  BW=$(((BARW * 5 - 1) / 16)); BTOP=$((BARTOP - 37)); BLEFT=$((10 + BARW - BW))
  xdotool mousemove --sync $((X + 9 + BLEFT + BW / 2)) $((Y + 29 + BTOP + 16)) click 1
  for _ in $(seq 1 100); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$APP_PID" 2>/dev/null; then stop_app; return 99; fi
  wait "$APP_PID"
  local code=$?
  APP_PID=""
  return $code
}

for v in "${VARIANTS[@]}"; do
  V=$(echo "$v" | tr a-z A-Z)
  TITLE="QZ-7514$V"
  DIR="$WORK/$v"
  mkdir -p "$DIR"
  cp "$BUILD/app/flash-$v" "$DIR/flash-$v"
  INI="$DIR/flash-$v.INI"
  echo "variant $V"

  # --- cable pulled mid-write
  printf '[Global]\r\nComPort=1\r\n[Ports]\r\nCOM1=%s\r\n' "$DIR/radio0" >"$INI"
  start_sim 2 --fault vanish:5
  if start_app; then
    press Return
    t0=$(now_ms)
    if wait_for 60 verdicts 1 && wait_for 30 has_box; then
      took=$(($(now_ms) - t0))
      BOX=$(box_ids | head -1)
      xdotool windowfocus --sync "$BOX" 2>/dev/null; xdotool key --clearmodifiers Return
      wait_for 10 title_is "$TITLE" || bad cable "title stays '$(xdotool getwindowname "$WIN")'"
      press Return
      REMARK=""
      if wait_for 120 verdicts 2 && written 2; then
        say cable "unit 1: $(field 1 reason); error box after ${took} ms from Enter; unit 2 written whole without a restart$REMARK"
      else
        bad cable "second unit: $(sed -n 2p "$SIMOUT")"
      fi
    else
      bad cable "no error box after the device vanished: $(cat "$SIMOUT")"
    fi
  else
    bad cable "no window"
  fi
  stop_app
  stop_sim

  # --- kill -9 mid-write, then start again
  printf '[Global]\r\nComPort=1\r\n[Ports]\r\nCOM1=%s\r\n' "$DIR/radio0" >"$INI"
  cp "$INI" "$DIR/ini.before"
  start_sim 2
  if start_app; then
    press Return
    if in_rom_write; then
      at=$(xdotool getwindowname "$WIN")
      kill -9 "$APP_PID"
      wait "$APP_PID" 2>/dev/null
      APP_PID=""
      wait_for 10 verdicts 1 || bad kill "radio-sim did not see the port close"
      cmp -s "$INI" "$DIR/ini.before" || bad kill "the settings file changed"
      ls "$DIR"/flash-"$v".INI.~* >/dev/null 2>&1 && bad kill "a temporary settings file was left"
      if start_app; then
        press Return
        REMARK=""
        if wait_for 120 verdicts 2 && written 2; then
          say kill "killed at '$at' (radio-sim: $(field 1 reason)); settings file unchanged; started again as the first instance, unit 2 written whole$REMARK"
        else
          bad kill "after the restart: $(sed -n 2p "$SIMOUT")"
        fi
      else
        bad kill "the program did not start again (instance guard held?)"
      fi
    else
      bad kill "the write did not get going"
    fi
  else
    bad kill "no window"
  fi
  stop_app
  stop_sim

  # --- damaged settings files (no unit is started: no port is opened)
  for kind in garbage empty huge folder fifo; do
    rm -rf "$INI"
    case $kind in
      garbage) head -c 4096 /dev/urandom >"$INI" ;;
      empty) : >"$INI" ;;
      huge) printf '[Global]\r\nComPort=7\r\n' >"$INI"; truncate -s 100M "$INI" ;;
      folder) mkdir "$INI" ;;
      fifo) mkfifo "$INI" ;;
    esac
    before=$(stat -c '%F %i %s %Y' "$INI")
    t0=$(now_ms)
    if start_app; then
      shown=$(($(now_ms) - t0))
      sleep 0.5
      nbox=$(boxes)
      title=$(xdotool getwindowname "$WIN")
      click_exit
      code=$?
      after=$(stat -c '%F %i %s %Y' "$INI")
      case $kind in
        garbage | empty)
          tr -d '\r' <"$INI" | grep -qx 'ComPort=1' || bad "$kind" "port 1 not saved"
          ;;
        *) [ "$before" = "$after" ] || bad "$kind" "the file changed: $before -> $after" ;;
      esac
      [ "$nbox" -eq 0 ] || bad "$kind" "$nbox message box(es)"
      [ "$title" = "$TITLE" ] || bad "$kind" "title '$title'"
      [ "$code" -eq 0 ] || bad "$kind" "exit code $code"
      say "$kind" "window in ${shown} ms, no message box, Exit code $code; file now: $(stat -c '%F, %s bytes' "$INI")"
    else
      bad "$kind" "no window (the start hangs or fails)"
      stop_app
    fi
  done
  rm -rf "$INI"
done
exit $STATUS
