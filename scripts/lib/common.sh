# Shell helpers shared by the README's scripts (scripts/*.sh) and the window
# and Wine tests (tests/gui, tests/wine), so that each of them states only
# what it does differently. Sourcing it makes a work folder WORK and ends, at
# exit, the program (APP_PID), radio-sim (SIM_PID) and the private X server it
# started, then runs END_HOOKS (scripts/lib/wine.sh adds Wine's server).
#
# Variants and builds
#   FLASH_VARIANTS, FLASH_ROOT  (scripts/lib/variants.sh)
#   variants_or_all ARGS    sets VARIANTS to ARGS, or to every variant
#   program_targets PREFIX  the build targets PREFIX-<v> of every variant
#   profile_field FILE KEY  a value of the profile file the build writes for a
#                           variant (BUILD/profile-<v>.txt: letter, title);
#                           profile_title FILE its title (fails when it has none)
#   build_folder            BUILD (default build), made absolute
#   begin_variant FOLDER V  TITLE of FOLDER/profile-V.txt, work folder DIR
#   build_quietly BUILD TARGET...   configures BUILD and builds the targets
#                           without their output; ends the script when that fails
#   need_tools NAME TOOL... fails, naming NAME, when a tool is not installed
# The simulated transceiver
#   sim_start DIR VARIANT [OPTIONS...]  radio-sim on DIR/radio0, its verdicts
#                           in DIR/verdicts, its errors in DIR/sim.err (SIM_DIR);
#                           SIM_RUNNER, when set, is put before the command
#   sim_stop, verdicts N, verdict_count, verdict_field N KEY, written N
# The program
#   private_copy PROGRAM DIR [LINK]     a copy of PROGRAM in DIR (NAME, INI) with
#                           its own settings file on COM1; with LINK, COM1 is
#                           mapped there in the settings file ([Ports])
#   app_start DIR           runs DIR/NAME in the background (APP_PID), its
#                           output appended to DIR/app.out, its unit records
#                           in DIR/data/flash
#   app_stop, gone PID
# The window (TITLE and WIN name it)
#   start_x, stop_x, wait_for SECONDS COMMAND..., window_of TITLE,
#   find_window TITLE [SECONDS], title_is T, title_has_percent, press KEYS...,
#   enter_until_started, escape_cancels_second_unit, menu_port N,
#   click_exit WIN, exit_by_click, screenshot WIN FILE
# Tests
#   fail MESSAGE            says FAIL with radio-sim's and the program's output
#                           (WORK/verdicts, WORK/sim.err, WORK/app.out); exit 1

. "$(dirname "${BASH_SOURCE[0]}")/variants.sh"

variants_or_all() {
  VARIANTS=("$@")
  [ ${#VARIANTS[@]} -eq 0 ] && VARIANTS=("${FLASH_VARIANTS[@]}")
  return 0
}

program_targets() {
  local v
  for v in "${FLASH_VARIANTS[@]}"; do printf '%s-%s ' "$1" "$v"; done
}

profile_field() {
  sed -n "s/^$2=//p" "$1" 2>/dev/null | head -1
}
profile_title() {
  local title
  title=$(profile_field "$1" title)
  [ -n "$title" ] && echo "$title"
}

build_folder() {
  case ${BUILD:-build} in /*) echo "${BUILD:-build}" ;; *) echo "$FLASH_ROOT/${BUILD:-build}" ;; esac
}

# begin_variant FOLDER V: TITLE from FOLDER/profile-V.txt, and DIR, a work
# folder of the variant's own.
begin_variant() {
  TITLE=$(profile_title "$1/profile-$2.txt")
  DIR="$WORK/$2"
  mkdir -p "$DIR"
}

build_quietly() {
  local build=$1
  shift
  { cmake -S "$FLASH_ROOT" -B "$build" && cmake --build "$build" --target "$@" -j2; } >/dev/null || exit 1
}

need_tools() {
  local name=$1 tool
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$name: $tool is not installed (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

# --- the session --------------------------------------------------------------

X_PID=""
X_DIR=""
WORK=$(mktemp -d)
APP_PID=""
SIM_PID=""
SIM_DIR=$WORK
END_HOOKS=()

start_x() {
  X_DIR=$(mktemp -d)
  # Xvfb picks a free display number itself and writes it once it is ready.
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$X_DIR/display" >"$X_DIR/log" 2>&1 &
  X_PID=$!
  local i
  for i in $(seq 1 100); do
    if [ -s "$X_DIR/display" ]; then
      export DISPLAY=":$(tr -d '\n' <"$X_DIR/display")"
      return 0
    fi
    kill -0 "$X_PID" 2>/dev/null || break
    sleep 0.1
  done
  cat "$X_DIR/log" >&2
  return 1
}

stop_x() {
  if [ -n "$X_PID" ]; then
    kill "$X_PID" 2>/dev/null
    wait "$X_PID" 2>/dev/null
    X_PID=""
  fi
  [ -n "$X_DIR" ] && rm -rf "$X_DIR"
  X_DIR=""
}

end_session() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  stop_x
  rm -rf "$WORK"
  local hook
  for hook in "${END_HOOKS[@]}"; do "$hook"; done
}
trap end_session EXIT

wait_for() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -ge $end ] && return 1
    sleep 0.1
  done
}

gone() { ! kill -0 "$1" 2>/dev/null; }

fail() {
  echo "FAIL: $*" >&2
  echo "--- radio-sim verdicts:" >&2
  cat "$WORK/verdicts" >&2 2>/dev/null
  echo "--- radio-sim errors:" >&2
  tail -20 "$WORK/sim.err" >&2 2>/dev/null
  echo "--- program output:" >&2
  tail -20 "$WORK/app.out" >&2 2>/dev/null
  exit 1
}

# --- radio-sim ----------------------------------------------------------------

sim_start() {
  local dir=$1 variant=$2
  shift 2
  SIM_DIR=$dir
  rm -f "$dir/radio0"
  # SIM_RUNNER is deliberately split into words (a command prefix).
  # shellcheck disable=SC2086
  ${SIM_RUNNER:-} "$RADIO_SIM" --variant "$variant" --link "$dir/radio0" "$@" >"$dir/verdicts" 2>"$dir/sim.err" &
  SIM_PID=$!
  wait_for 10 test -e "$dir/radio0"
}

sim_stop() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=""
  fi
}

verdict_count() {
  local n
  n=$(grep -c '^{' "$SIM_DIR/verdicts" 2>/dev/null)
  echo "${n:-0}"
}
verdicts() { [ "$(verdict_count)" -ge "$1" ]; }
verdict_field() { sed -n "${1}p" "$SIM_DIR/verdicts" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }

# Unit $1 was written whole: radio-sim passed it, or it only found fault with
# its own pacing judgement (a busy machine reads late; REMARK says so) while
# every block and the right sum arrived.
written() {
  REMARK=""
  [ "$(verdict_field "$1" result)" = pass ] && return 0
  [ "$(verdict_field "$1" sum_ok)" = True ] && [ "$(verdict_field "$1" phase)" = done ] || return 1
  REMARK=" (radio-sim remarks: $(verdict_field "$1" reason))"
}

# --- the program --------------------------------------------------------------

private_copy() {
  local program=$1 dir=$2 link=${3:-}
  NAME=$(basename "$program")
  INI="$dir/${NAME%.exe}.INI"
  cp "$program" "$dir/$NAME"
  if [ -n "$link" ]; then
    printf '[Global]\r\nComPort=1\r\n[Ports]\r\nCOM1=%s\r\n' "$link" >"$INI"
  else
    printf '[Global]\r\nComPort=1\r\n' >"$INI"
  fi
}

# The window keeps its unit records in DIR/data/flash: simulated units never
# land among a bench's real records.
app_start() {
  (cd "$1" && XDG_DATA_HOME="$1/data" exec "./$NAME") >>"$1/app.out" 2>&1 &
  APP_PID=$!
}

app_stop() {
  if [ -n "$APP_PID" ]; then
    kill "$APP_PID" 2>/dev/null
    wait "$APP_PID" 2>/dev/null
    APP_PID=""
  fi
}

# --- the window ---------------------------------------------------------------

# The main window of TITLE, idle (the bare title) or in a unit ("NN% - TITLE").
window_of() { xdotool search --name "^(...% - )?$1\$" 2>/dev/null | head -1; }

find_window() {
  local end=$((SECONDS + ${2:-10})) id=""
  while :; do
    id=$(window_of "$1")
    [ -n "$id" ] && break
    [ $SECONDS -ge $end ] && break
    sleep 0.1
  done
  [ -n "$id" ] && echo "$id"
}

title_is() { [ "$(xdotool getwindowname "$WIN" 2>/dev/null)" = "$1" ]; }
title_has_percent() { xdotool getwindowname "$WIN" 2>/dev/null | grep -q "% - $TITLE\$"; }
press() { xdotool windowfocus --sync "$WIN" 2>/dev/null; xdotool key --clearmodifiers "$@"; }

# Enter starts a unit once the program is Ready; the window may show before
# that (under Wine it does), when Enter does nothing yet: press again until
# the unit is under way.
unit_started() { title_has_percent || verdicts 1; }
enter_until_started() {
  local try
  for try in $(seq 1 10); do
    press Return
    wait_for 3 unit_started && return 0
  done
  return 1
}

# Exit's place follows from the main window's layout: client area below the
# menu bar (20), Panel1 at 3,3 and Panel_Main 6 further in, the progress bar
# 10 from Panel_Main's sides and 8 + 16 from its bottom, then moved up by the
# counts line under it (its text, about 17, and 4 between), the buttons
# 5 + 32 above it, each 1/3.2 of the bar's width, Exit right-aligned.
click_exit() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local cw=$WIDTH ch=$((HEIGHT - 20))
  local pw=$((cw - 6 - 12)) ph=$((ch - 3 - 3 - 12))
  local barw=$((pw - 20))
  local bartop=$((ph - 16 - 8 - 21))
  local bw=$(((barw * 5 - 1) / 16))
  local btop=$((bartop - 32 - 5))
  local bleft=$((10 + barw - bw))
  xdotool mousemove --sync $((X + 3 + 6 + bleft + bw / 2)) $((Y + 20 + 3 + 6 + btop + 16)) click 1
}

# A window test's second unit: Enter starts it, Escape cancels it while it
# runs; the bare title comes back, radio-sim's verdict is no pass and the
# program stays (fails the test otherwise).
escape_cancels_second_unit() {
  press Return
  wait_for 60 title_has_percent || fail "the second unit did not start"
  press Escape
  wait_for 10 title_is "$TITLE" || fail "title after Escape is '$(xdotool getwindowname "$WIN")'"
  wait_for 15 verdicts 2 || fail "radio-sim did not see the second unit end"
  [ "$(verdict_field 2 result)" != "pass" ] || fail "the cancelled unit passed"
  kill -0 "$APP_PID" 2>/dev/null || fail "Escape ended the program"
}

# The port menu: Alt+C opens "COM Port", N picks "COM N".
menu_port() {
  press alt+c
  sleep 0.3
  xdotool key "$1"
  sleep 0.3
}

# Clicks Exit; gives the program's exit code, or 99 when it did not end
# within 10 s (it is then ended).
exit_by_click() {
  click_exit "$WIN"
  if ! wait_for 10 gone "$APP_PID"; then
    app_stop
    return 99
  fi
  wait "$APP_PID"
  local code=$?
  APP_PID=""
  return $code
}

screenshot() { xwd -silent -id "$1" | xwdtopnm 2>/dev/null | pnmtopng >"$2"; }

# write_three_units_one_failing: in the window $WIN (titled $TITLE), three
# units written with Enter against a radio-sim whose unit 2 fails; the error's
# box (a window of the same title beside $WIN) is closed with Enter. Fails
# unless each unit gets its verdict and the title comes back after it.
write_three_units_one_failing() {
  local unit try
  error_box() { xdotool search --name "^$TITLE\$" 2>/dev/null | grep -vx "$WIN" | head -1; }
  box_shown() { [ -n "$(error_box)" ]; }
  started_or_done() { title_has_percent || verdicts "$1" || box_shown; }
  for unit in 1 2 3; do
    for try in $(seq 1 10); do
      press Return
      wait_for 3 started_or_done "$unit" && break
    done
    if [ "$unit" = 2 ]; then
      # The error's box holds the unit until Enter closes it.
      wait_for 60 box_shown || fail "no error box for unit 2"
      xdotool windowfocus --sync "$(error_box)" 2>/dev/null
      xdotool key --clearmodifiers Return
    fi
    wait_for 120 verdicts "$unit" || fail "no verdict for unit $unit"
    wait_for 20 title_is "$TITLE" || fail "title after unit $unit is '$(xdotool getwindowname "$WIN")'"
    sleep 0.5
  done
}

# three_unit_records FILE: the JSON Lines records of those three units: the
# first and third passed, the second failed with code 5 (a wrong bit rate).
three_unit_records() {
  python3 - "$1" <<'PY'
import json, sys
rows = [json.loads(l) for l in open(sys.argv[1])]
assert [(r['unit'], r['result'], r['code']) for r in rows] == [(1, 'passed', 0), (2, 'failed', 5), (3, 'passed', 0)], rows
PY
}

# exit_by_button: ends the window program $APP_PID with its Exit button (Cancel
# is disabled while idle, so Tab goes from OK to Exit) and fails unless it
# ends within 20 s with code 0.
exit_by_button() {
  local rc
  press Tab
  sleep 0.3
  press Return
  wait_for 20 gone "$APP_PID" || fail "Exit did not end the program"
  wait "$APP_PID"
  rc=$?
  APP_PID=""
  [ "$rc" = 0 ] || fail "the program ended with code $rc"
}
