#!/usr/bin/env bash
# Checks the API reference that `make docs` made from include/focus.h:
#   - every export, status, record (and each field), callback type and
#     macro of the header appears in the HTML;
#   - Doxygen, with the project's settings, fails on a header whose export,
#     parameter or result lacks its documentation.
#
#   check_reference.sh HTML_DIR
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
html=$1
header=$root/include/focus.h
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=../support/checks.sh
source "$root/tests/support/checks.sh"

# The names a host can use: macros (not the include guard), exports and the
# inline helper, typedefs, record fields.
names=$( (grep -o '^#define [A-Z_a-z0-9]*' "$header" | awk '{print $2}' | grep -vx 'FOCUS_H'
          grep -o 'FOCUS_CALL focus_[a-z_]*' "$header" | awk '{print $2}'
          grep -o 'focus_status_name\|typedef struct [A-Za-z]*\|FOCUS_CALL\* [a-z_]*' "$header" | awk '{print $NF}'
          sed -n '/^typedef struct [A-Za-z]* {$/,/^}/p' "$header" | grep -o '^ *u\?int[0-9]*_t [a-z0-9_]*' | awk '{print $2}'
        ) | tr -d '*' | sort -u)
all_appear() {
  local name missing=0
  [ -d "$html" ] || { echo "$html is missing (make docs)"; return 1; }
  for name in $names; do
    grep -rqw -- "$name" "$html"/*.html || { echo "not in the reference: $name"; missing=1; }
  done
  return "$missing"
}
check "every export, status, record, field and macro of focus.h is in the reference ($(echo $names | wc -w) names)" \
  all_appear

# Doxygen on a changed copy of the header must fail.
doxygen_fails_on() {  # doxygen_fails_on SED-SCRIPT: the header edited by it
  rm -rf "$work/tree" && mkdir -p "$work/tree/include"
  sed "$1" "$header" >"$work/tree/include/focus.h"
  cmp -s "$header" "$work/tree/include/focus.h" && { echo "the edit changed nothing: $1"; return 1; }
  if (cd "$work/tree" && FOCUS_VERSION=0 FOCUS_DOCS_DIR="$work/tree/out" doxygen "$root/docs/Doxyfile") \
    >"$work/doxygen.out" 2>&1; then
    echo "doxygen passed a header edited by: $1"
    return 1
  fi
}
check "doxygen fails on an undocumented parameter" doxygen_fails_on '0,/ \* @param x sent as lo(x)/{/ \* @param x sent as lo(x)/d}'
check "doxygen fails on an undocumented result" doxygen_fails_on '0,/ \* @return FOCUS_OK, FOCUS_ERR_ARG/{s/ \* @return / * /}'
check "doxygen fails on an undocumented export" \
  doxygen_fails_on 's/^FOCUS_API int32_t FOCUS_CALL focus_set_trace.*$/&\nFOCUS_API int32_t FOCUS_CALL focus_undocumented(int x);/'
check "doxygen fails on an undocumented status" doxygen_fails_on 's|^\(#define FOCUS_ERR_ARG (-1)\) .*$|\1|'

echo "reference: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
