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
. scripts/lib/common.sh
BUILD=$(build_folder)
variants_or_all "$@"

need_tools faults Xvfb xdotool python3
# shellcheck disable=SC2046
build_quietly "$BUILD" $(program_targets flash) radio-sim
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"
start_x || { echo "faults: no X server" >&2; exit 1; }

STATUS=0
say() { printf '  %-9s %s\n' "$1" "$2"; }
bad() { say "$1" "FAIL: $2"; STATUS=1; }
now_ms() { echo $(($(date +%s%N) / 1000000)); }
# The main window, and no second one of the same title.
has_window() { WIN=$(window_of "$TITLE"); [ -n "$WIN" ] && [ "$(xdotool search --onlyvisible --name "^$TITLE\$" | wc -l)" -le 1 ]; }
title_at_least() { # percent in the title >= $1
  local p
  p=$(xdotool getwindowname "$WIN" 2>/dev/null | sed -n 's/^ *\([0-9]*\)% - .*/\1/p')
  [ -n "$p" ] && [ "$p" -ge "$1" ]
}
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

start_app() {
  app_start "$DIR"
  wait_for 15 has_window
}
for v in "${VARIANTS[@]}"; do
  begin_variant "$BUILD" "$v"
  echo "variant $(profile_field "$BUILD/profile-$v.txt" letter)"

  # --- cable pulled mid-write
  private_copy "$BUILD/app/flash-$v" "$DIR" "$DIR/radio0"
  sim_start "$DIR" "$v" --units 2 --fault vanish:5
  if start_app; then
    press Return
    t0=$(now_ms)
    if wait_for 60 verdicts 1 && wait_for 30 has_box; then
      took=$(($(now_ms) - t0))
      BOX=$(box_ids | head -1)
      xdotool windowfocus --sync "$BOX" 2>/dev/null; xdotool key --clearmodifiers Return
      wait_for 10 title_is "$TITLE" || bad cable "title stays '$(xdotool getwindowname "$WIN")'"
      press Return
      if wait_for 120 verdicts 2 && written 2; then
        say cable "unit 1: $(verdict_field 1 reason); error box after ${took} ms from Enter; unit 2 written whole without a restart$REMARK"
      else
        bad cable "second unit: $(sed -n 2p "$DIR/verdicts")"
      fi
    else
      bad cable "no error box after the device vanished: $(cat "$DIR/verdicts")"
    fi
  else
    bad cable "no window"
  fi
  app_stop
  sim_stop

  # --- kill -9 mid-write, then start again
  private_copy "$BUILD/app/flash-$v" "$DIR" "$DIR/radio0"
  cp "$INI" "$DIR/ini.before"
  sim_start "$DIR" "$v" --units 2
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
        if wait_for 120 verdicts 2 && written 2; then
          say kill "killed at '$at' (radio-sim: $(verdict_field 1 reason)); settings file unchanged; started again as the first instance, unit 2 written whole$REMARK"
        else
          bad kill "after the restart: $(sed -n 2p "$DIR/verdicts")"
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
  app_stop
  sim_stop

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
      exit_by_click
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
      app_stop
    fi
  done
  rm -rf "$INI"
done
exit $STATUS
