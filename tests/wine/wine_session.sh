# Shared by the Wine tests, after the scripts' own helpers (scripts/lib/common.sh
# and scripts/lib/wine.sh: the work folder, a private X server when asked,
# radio-sim, Wine's prefix and server, all ended at exit).
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/wine.sh"

# start_sim VARIANT ARGS...: radio-sim on $WORK/radio0 (the link COM1 maps to).
start_sim() {
  sim_start "$WORK" "$@" || fail "radio-sim made no link"
}

# The prefix ($WINE_PREFIX, made once and shared by the tests) with COM1 on
# radio-sim's link; the test fails before any program runs when it is not.
start_wine() {
  wine_prefix_start "${WINE_PREFIX:?WINE_PREFIX names the Wine prefix}"
  wine_map_com1 "$WORK/radio0" || fail "COM1 is not mapped onto radio-sim"
}
