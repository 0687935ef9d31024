# shellcheck shell=bash
# Checks a udev rules file: `udevadm verify` where the system's udev has it,
# else a syntax check of our own (each rule a comma-separated list of
# KEY[{attr}] OP "value", keys udev knows, match operators only on match
# keys and assignments only on assignment keys, every GOTO with its LABEL).
# Used by scripts/package-check.sh on the installed rule, and by its test.
#
#   udev_rule_check FILE     prints what is wrong; returns 0 when valid
#
# UDEVADM names the udevadm to try (default: udevadm); the test sets it to a
# missing command to check the syntax check itself.

udev_rule_check() {
  local file=$1 udevadm=${UDEVADM:-udevadm}
  [ -r "$file" ] || { echo "$file: cannot be read"; return 1; }
  if command -v "$udevadm" >/dev/null 2>&1 && "$udevadm" verify --help >/dev/null 2>&1; then
    echo "udevadm verify $file"
    "$udevadm" verify "$file"
    return
  fi
  echo "syntax check of $file (no udevadm verify here)"
  python3 - "$file" <<'PY'
import re, sys

MATCH_ONLY = {"ACTION", "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER", "DRIVERS",
              "ATTRS", "TAGS", "TEST", "PROGRAM", "RESULT", "CONST", "SYSCTL"}
ASSIGN_ONLY = {"OWNER", "GROUP", "MODE", "OPTIONS", "RUN", "LABEL", "GOTO", "IMPORT", "SECLABEL"}
BOTH = {"NAME", "SYMLINK", "ATTR", "ENV", "TAG", "SYSCTL"}
NEEDS_ATTR = {"ATTR", "ATTRS", "ENV", "SYSCTL", "IMPORT", "SECLABEL", "CONST"}
TOKEN = re.compile(r'\s*([A-Z_]+)(\{[^}"]+\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*$')

path = sys.argv[1]
errors, labels, gotos = [], set(), []
text = open(path, encoding="utf-8").read().replace("\\\n", "")
for number, line in enumerate(text.split("\n"), 1):
    stripped = line.strip()
    if not stripped or stripped.startswith("#"):
        continue
    # Split at commas outside quotes.
    parts, cur, quoted = [], "", False
    for c in stripped:
        if c == '"':
            quoted = not quoted
        if c == "," and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += c
    if quoted:
        errors.append(f"{path}:{number}: a quote is not closed")
        continue
    parts.append(cur)
    assigns = 0
    for part in parts:
        m = TOKEN.match(part)
        if not m:
            errors.append(f"{path}:{number}: '{part.strip()}' is no KEY OP \"value\"")
            continue
        key, attr, op, value = m.groups()
        if key not in MATCH_ONLY | ASSIGN_ONLY | BOTH:
            errors.append(f"{path}:{number}: unknown key {key}")
            continue
        matching = op in ("==", "!=")
        if matching and key in ASSIGN_ONLY:
            errors.append(f"{path}:{number}: {key} takes an assignment, not {op}")
        if not matching and key in MATCH_ONLY:
            errors.append(f"{path}:{number}: {key} can only be matched, not assigned with {op}")
        if key in NEEDS_ATTR and not attr:
            errors.append(f"{path}:{number}: {key} needs {{attribute}}")
        if not matching:
            assigns += 1
        if key == "LABEL":
            labels.add(value)
        if key == "GOTO":
            gotos.append((number, value))
    if assigns == 0:
        errors.append(f"{path}:{number}: the rule assigns nothing")
for number, label in gotos:
    if label not in labels:
        errors.append(f"{path}:{number}: GOTO \"{label}\" has no LABEL")
for e in errors:
    print(e)
sys.exit(1 if errors else 0)
PY
}
