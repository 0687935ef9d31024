# The demo's steps, shared by scripts/demo.sh (the Linux program) and
# scripts/demo-windows.sh (the Windows program under Wine), after
# scripts/lib/common.sh. The two demos differ only in how the program is
# built, mapped to COM1 and started.
#   demo_display            HEADLESS=0 when a display answers, else 1
#   demo_sim_start VARIANT  radio-sim in WORK (one unit when headless)
#   demo_on_display CMD...  runs the program in the foreground on the user's
#                           display, printing each verdict; ends the demo
#   demo_unit SHOT          with TITLE's window up: presses Enter, waits for
#                           the verdict, keeps a screenshot and prints both;
#                           the exit status is the verdict's

demo_display() {
  HEADLESS=1
  if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
    HEADLESS=0
  fi
}

demo_sim_start() {
  local units=()
  [ "$HEADLESS" -eq 1 ] && units=(--units 1)
  sim_start "$WORK" "$1" "${units[@]}" || { echo "demo: radio-sim did not start:" >&2; cat "$WORK/sim.err" >&2; exit 1; }
}

demo_on_display() {
  echo "demo: the window is on $DISPLAY: press OK (or Enter) to write a unit; Exit ends the demo."
  tail -f "$WORK/verdicts" &
  local tail_pid=$!
  (cd "$WORK" && "$@")
  sleep 0.2
  kill "$tail_pid" 2>/dev/null
  echo "demo: done"
  exit 0
}

demo_unit() {
  local shot=$1
  WIN=$(find_window "$TITLE" 30)
  [ -n "$WIN" ] || { echo "demo: the window did not appear" >&2; cat "$WORK/app.out" >&2; exit 1; }
  echo "demo: window up; pressing Enter"
  enter_until_started
  wait_for 120 verdicts 1 || { echo "demo: no verdict from radio-sim within 120 s" >&2; exit 1; }
  # Completed, then Ready again: the window's title is the bare title.
  wait_for 5 title_is "$TITLE"
  sleep 0.3
  screenshot "$WIN" "$shot"
  echo "demo: radio-sim's verdict:"
  cat "$WORK/verdicts"
  echo "demo: screenshot of the window: $shot"
  grep -q '"result":"pass"' "$WORK/verdicts"
}
