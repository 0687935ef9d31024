#!/usr/bin/env bash
# The udev check of scripts/lib/udev.sh: the project's rule passes it (with
# udevadm verify where this machine has it, and the syntax check always),
# and broken copies of it fail, each with its line named.
set -uo pipefail
ROOT=$1
. "$ROOT/scripts/lib/udev.sh"
RULE=$ROOT/cmake/udev/70-flash-serial.rules
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
failed=0
bad() { echo "FAIL: $*"; failed=1; }

UDEVADM=/nonexistent/udevadm udev_rule_check "$RULE" || bad "the project's rule fails the syntax check"
if command -v udevadm >/dev/null 2>&1 && udevadm verify --help >/dev/null 2>&1; then
  udev_rule_check "$RULE" || bad "the project's rule fails udevadm verify"
fi

# A broken line appended to the rule, and what the check must say of it.
cases=(
  'ATTRS{idVendor}=="0403, ENV{ID_MM_DEVICE_IGNORE}="1"|a quote is not closed'
  'ATTRS{idVendor}=="0403", ENVY{ID_MM_DEVICE_IGNORE}="1"|unknown key ENVY'
  'ATTRS{idVendor}="0403", ENV{ID_MM_DEVICE_IGNORE}="1"|ATTRS can only be matched'
  'ATTRS=="0403", ENV{ID_MM_DEVICE_IGNORE}="1"|ATTRS needs {attribute}'
  'ATTRS{idVendor}=="0403", ATTRS{idProduct}=="6001"|the rule assigns nothing'
  'ACTION=="add", GOTO="nowhere"|GOTO "nowhere" has no LABEL'
  'ATTRS{idVendor}=="0403" ENV{ID_MM_DEVICE_IGNORE}="1"|is no KEY OP "value"'
)
for c in "${cases[@]}"; do
  line=${c%%|*} said=${c#*|}
  cp "$RULE" "$WORK/broken.rules"
  printf '%s\n' "$line" >>"$WORK/broken.rules"
  n=$(wc -l <"$WORK/broken.rules")
  if out=$(UDEVADM=/nonexistent/udevadm udev_rule_check "$WORK/broken.rules"); then
    bad "passed: $line"
  elif ! grep -qF "broken.rules:$n: " <<<"$out" || ! grep -qF "$said" <<<"$out"; then
    bad "for '$line' expected line $n and '$said', got: $out"
  fi
done
[ "$failed" -eq 0 ] && echo "udev rule check: passed"
exit "$failed"
