# A session of the window tests, the demo and the benchmark: a private X
# server, a work folder and the program and radio-sim processes. Sourcing it
# makes WORK and ends everything at exit; then: start_x (sets DISPLAY; gives 1
# when no server came up) and stop_x. Set APP_PID and SIM_PID to the
# processes started. wait_for SECONDS COMMAND... runs the command every
# 0.1 s until it succeeds (0) or the seconds have passed (1); find_window
# TITLE waits up to 10 s for the window of that title and prints its id;
# click_exit WIN clicks the window's Exit button; gone PID succeeds once the
# process has ended.

X_PID=""
X_DIR=""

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

WORK=$(mktemp -d)
APP_PID=""
SIM_PID=""

end_session() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null
  [ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null
  stop_x
  rm -rf "$WORK"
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

find_window() {
  local id="" i
  for i in $(seq 1 100); do
    id=$(xdotool search --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] && echo "$id"
}

# Exit's place follows from the main window's layout: client area below the
# menu bar (20), Panel1 at 3,3 and Panel_Main 6 further in, the progress bar
# 10 from Panel_Main's sides and 8 + 16 from its bottom, the buttons 5 + 32
# above it, each 1/3.2 of the bar's width, Exit right-aligned.
click_exit() {
  local X Y WIDTH HEIGHT SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$1")"
  local cw=$WIDTH ch=$((HEIGHT - 20))
  local pw=$((cw - 6 - 12)) ph=$((ch - 3 - 3 - 12))
  local barw=$((pw - 20))
  local bartop=$((ph - 16 - 8))
  local bw=$(((barw * 5 - 1) / 16))
  local btop=$((bartop - 32 - 5))
  local bleft=$((10 + barw - bw))
  xdotool mousemove --sync $((X + 3 + 6 + bleft + bw / 2)) $((Y + 20 + 3 + 6 + btop + 16)) click 1
}

gone() { ! kill -0 "$1" 2>/dev/null; }
