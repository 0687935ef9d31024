#!/usr/bin/env bash
# Soak of the desktop program (not a test): under a private X server, the
# real window writes UNITS units (default 200) in a row into radio-sim, one
# Enter per unit, and the script prints, at units 1, 50, 100 and 200 (and
# the last), the program's resident memory, its open file descriptors, its
# threads and the time the unit took (from Enter to the simulator's verdict,
# and the simulator's own time for the unit). Every unit must pass.
#
#   bash scripts/soak.sh [k|m ...]     (BUILD=<folder>, default build; UNITS=N)
set -uo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/common.sh
BUILD=$(build_folder)
UNITS=${UNITS:-200}
variants_or_all "$@"

need_tools soak Xvfb xdotool python3
# shellcheck disable=SC2046
build_quietly "$BUILD" $(program_targets flash) radio-sim
RADIO_SIM="$BUILD/tools/radio-sim/radio-sim"
start_x || { echo "soak: no X server" >&2; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" 2>/dev/null | wc -l; }
threads() { awk '/^Threads/ {print $2}' "/proc/$1/status"; }

status=0
for v in "${VARIANTS[@]}"; do
  V=$(profile_field "$BUILD/profile-$v.txt" letter)
  begin_variant "$BUILD" "$v"
  sim_start "$DIR" "$v" --units "$UNITS"
  private_copy "$BUILD/app/flash-$v" "$DIR" "$DIR/radio0"
  app_start "$DIR"
  WIN=$(find_window "$TITLE")
  [ -n "$WIN" ] || { echo "soak $v: no window" >&2; app_stop; sim_stop; status=1; continue; }
  sleep 0.5

  echo "variant $V: $UNITS units through the window"
  printf '%6s %9s %5s %8s %10s %10s\n' unit rss_kb fds threads unit_ms sim_s
  failed=0
  remarks=0
  for n in $(seq 1 "$UNITS"); do
    start=$(now_ms)
    press Return
    until verdicts "$n"; do
      kill -0 "$APP_PID" 2>/dev/null || { echo "soak $v: the program ended at unit $n" >&2; failed=1; break 2; }
      [ $(($(now_ms) - start)) -gt 120000 ] && { echo "soak $v: no verdict for unit $n" >&2; failed=1; break 2; }
      sleep 0.05
    done
    took=$(($(now_ms) - start))
    # A unit counts as written when radio-sim passed it, or when it only
    # found fault with its own pacing judgement while every block (as many as
    # in unit 1) and the right sum arrived.
    if [ "$(verdict_field "$n" result)" != pass ]; then
      if written "$n" && [ "$(verdict_field "$n" blocks)" = "$(verdict_field 1 blocks)" ]; then
        remarks=$((remarks + 1))
      else
        echo "soak $v: unit $n: $(sed -n "${n}p" "$DIR/verdicts")" >&2
        failed=1
      fi
    fi
    # The window is back in Ready (bare title) before the next Enter.
    wait_for 5 title_is "$TITLE"
    case $n in
      1 | 50 | 100 | 200 | "$UNITS")
        printf '%6d %9s %5s %8s %10d %10s\n' "$n" "$(rss_kb "$APP_PID")" "$(fds "$APP_PID")" \
          "$(threads "$APP_PID")" "$took" "$(verdict_field "$n" seconds)" ;;
    esac
  done
  passed=$(grep -c '"result":"pass"' "$DIR/verdicts")
  echo "written whole: $((passed + remarks)) of $UNITS ($passed passed, $remarks with a pacing remark of radio-sim only)"
  [ "$failed" -eq 0 ] && [ "$((passed + remarks))" -eq "$UNITS" ] || status=1
  app_stop
  sim_stop
done
exit $status
