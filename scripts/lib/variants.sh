# The variant names, read from profiles/variants (the list CMake reads too, as
# FLASH_VARIANTS) into the array FLASH_VARIANTS, and FLASH_ROOT, the top of the
# tree. Sourced by scripts/lib/common.sh, and alone by scripts that need no
# session (scripts/build-windows.sh).
FLASH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
FLASH_VARIANTS=()
while read -r _line; do
  case $_line in '' | '#'*) ;; *) FLASH_VARIANTS+=("$_line") ;; esac
done <"$FLASH_ROOT/profiles/variants"
unset _line
