#!/usr/bin/env bash
# Compares the ABI of a libfocus.so built with debug information against the
# committed description (abi/libfocus.abi, written by `make abi-baseline`):
# exports, their signatures and the layout of every record of focus.h.
# Added exports pass (abidiff --no-added-syms leaves them out of the
# comparison); any removed or changed export, or a record whose size or
# field layout changed, fails with abidiff's report.
# Then the comparison is shown to catch what it must, on edited copies of
# the description: an export added passes, one removed fails, a field
# moved fails.
#
#   check_abi.sh LIBRARY BASELINE
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
library=$1
baseline=$2
python=${PYTHON:-/usr/bin/python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/checks.sh
source "$root/tests/support/checks.sh"

if ! readelf -S "$library" 2>/dev/null | grep '\.debug_info' >/dev/null; then
  echo "FAIL $library has no debug information (a RelWithDebInfo or Debug build)"
  exit 1
fi
"$root/scripts/abi-describe.sh" "$library" "$work/current.abi" || exit 1

same_abi() {  # same_abi OLD NEW: abidiff finds nothing but additions
  abidiff --no-added-syms "$1" "$2"
}
differs() {  # differs OLD NEW: abidiff reports a change
  if abidiff --no-added-syms "$1" "$2"; then
    echo "abidiff found no change"
    return 1
  fi
}
check "ABI of $(basename "$library") against $(basename "$baseline"): nothing removed or changed" \
  same_abi "$baseline" "$work/current.abi"

edit() { "$python" "$here/edit_abi.py" "$@"; }
edit drop-function focus_set_trace "$work/current.abi" "$work/older.abi"
check "abidiff passes an added export (focus_set_trace new)" same_abi "$work/older.abi" "$work/current.abi"
edit add-function focus_removed "$work/current.abi" "$work/newer.abi"
check "abidiff fails on a removed export (focus_removed gone)" differs "$work/newer.abi" "$work/current.abi"
edit move-member SysInfo info2 16 "$work/current.abi" "$work/moved.abi"
check "abidiff fails on a moved record field (SysInfo.info2)" differs "$work/moved.abi" "$work/current.abi"

echo "abi: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
