#!/usr/bin/env bash
# Writes the ABI description of a libfocus.so built with debug information:
# what abidw sees of the exports and of the types that focus.h defines
# (types of the library's own sources stay opaque), without file paths or
# source locations, so that the description changes only with the ABI.
#
#   abi-describe.sh LIBRARY OUT
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
abidw --headers-dir "$root/include" --drop-private-types --exported-interfaces-only \
  --no-corpus-path --no-comp-dir-path --no-show-locs --out-file "$2" "$1"
