# Shared by the Wine tests: a private X server when asked, the work folder,
# radio-sim and Wine's prefix and server (scripts/wine-env.sh). Sourcing it
# ends everything at exit.
. "$(dirname "${BASH_SOURCE[0]}")/../gui/x_session.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-env.sh"

wine_end_session() {
  end_session
  wine_prefix_stop
}
trap wine_end_session EXIT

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

verdicts() { [ "$(grep -c '^{' "$WORK/verdicts" 2>/dev/null)" -ge "$1" ]; }
verdict_field() { sed -n "${1}p" "$WORK/verdicts" | python3 -c "import json,sys; print(json.load(sys.stdin)['$2'])"; }

# start_sim VARIANT ARGS...: radio-sim on $WORK/radio0 (the link COM1 maps to).
start_sim() {
  local variant=$1
  shift
  rm -f "$WORK/radio0"
  : >"$WORK/verdicts"
  "$RADIO_SIM" --variant "$variant" --link "$WORK/radio0" "$@" >"$WORK/verdicts" 2>"$WORK/sim.err" &
  SIM_PID=$!
  wait_for 10 test -e "$WORK/radio0" || fail "radio-sim made no link"
}

stop_sim() {
  if [ -n "$SIM_PID" ]; then
    kill "$SIM_PID" 2>/dev/null
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=""
  fi
}

# The prefix ($WINE_PREFIX, made once and shared by the tests) with COM1 on
# radio-sim's link; the test fails before any program runs when it is not.
start_wine() {
  wine_prefix_start "${WINE_PREFIX:?WINE_PREFIX names the Wine prefix}"
  wine_map_com1 "$WORK/radio0" || fail "COM1 is not mapped onto radio-sim"
}
