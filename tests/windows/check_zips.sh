#!/usr/bin/env bash
# The Windows zips hold what their README.txt says is inside: each path of
# its "What is inside" list is in the zip, and nothing else stands at the
# top of the zip's folder. Packs both builds as `make package` does, into a
# folder of its own.
#
#   check_zips.sh WIN64_BUILD WIN32_BUILD
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

"$root/scripts/package-windows.sh" "$1" "$2" "$out" >/dev/null

status=0
for zip in "$out"/*.zip; do
  folder=$(basename "$zip" .zip)
  entries=$(unzip -Z1 "$zip")
  # The README's list: two spaces, a path, spaces, what it is.
  listed=$(unzip -p "$zip" "$folder/README.txt" | tr -d '\r' |
    sed -n '/^What is inside/,/^$/p' | sed -n 's/^  \([^ ][^ ]*\)  .*/\1/p')
  [ -n "$listed" ] || { echo "$folder: README.txt lists nothing"; status=1; }
  for path in $listed; do
    if ! grep -qx "$folder/$path" <<<"$entries"; then
      echo "$folder: README.txt lists $path, the zip has no such entry"
      status=1
    fi
  done
  # Every entry at the top of the folder is listed, or is the README itself.
  for top in $(sed -n "s|^$folder/\([^/]*/\{0,1\}\).*|\1|p" <<<"$entries" | sort -u); do
    [ "$top" = README.txt ] && continue
    if ! grep -q "^$top" <<<"$listed"; then
      echo "$folder: $top is in the zip but not in README.txt's list"
      status=1
    fi
  done
  [ "$status" = 0 ] && echo "$folder.zip: the $(wc -w <<<"$listed") paths README.txt lists, and no other"
done
exit "$status"
