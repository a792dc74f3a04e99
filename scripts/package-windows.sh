#!/usr/bin/env bash
# Packs the Windows builds for users: per architecture the tree that
# `cmake --install` makes, debug information stripped,
#   bin/focus.dll                the library
#   bin/focusctl.exe             the command-line tool, with its panel
#   bin/focus-sim.exe            the device simulator, on a COM port
#   include/focus.h              the header
#   lib/focus.lib                its import library (MinGW and MSVC linkers take it)
#   lib/focus.def                the export list, to make another import library from
#   lib/cmake/focus/             the CMake package: find_package(focus CONFIG)
#   lib/pkgconfig/focus.pc       for pkg-config
#   README.txt                   what is inside, how to link (MinGW, MSVC)
#   LICENSE                      the license
#   examples/*.c                 the C host examples, when the tree has any
#   examples/pascal/focus.pas    the Pascal unit (Delphi, Free Pascal)
#   wireshark/focus.lua          the Wireshark dissector for focusctl --capture files
# zipped as OUT/focus-VERSION-win64.zip and OUT/focus-VERSION-win32.zip.
#
#   package-windows.sh WIN64_BUILD WIN32_BUILD OUT
set -euo pipefail

out=$(mkdir -p "$3" && cd "$3" && pwd)

root=$(cd "$(dirname "$0")/.." && pwd)

pack() {  # pack BUILD_DIR TRIPLE SUFFIX MSVC_MACHINE
  local build=$1 triple=$2 suffix=$3 machine=$4
  local version folder
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  folder=focus-$version-$suffix
  for file in "$build/focus.dll" "$build/focus.lib" "$build/tools/focusctl.exe" "$build/sim/focus-sim.exe"; do
    [ -f "$file" ] || { echo "package: $file is missing" >&2; exit 1; }
  done
  # The zips carry focusctl.exe's panel: a build made without it is not packed.
  if grep -aq 'panel: not in this build' "$build/tools/focusctl.exe"; then
    echo "package: $build/tools/focusctl.exe was built without the panel (FOCUS_BUILD_PANEL)" >&2
    exit 1
  fi
  rm -rf "${out:?}/$folder" "$out/$folder.zip"
  cmake --install "$build" --prefix "$out/$folder" >/dev/null
  for file in "$out/$folder"/bin/*.dll "$out/$folder"/bin/*.exe; do
    "$triple-strip" --strip-debug "$file"
  done
  cp "$root/LICENSE" "$out/$folder/LICENSE"
  sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$suffix/" -e "s/@MSVC_MACHINE@/$machine/" \
    "$root/docs/windows-zip-README.txt" | sed 's/$/\r/' >"$out/$folder/README.txt"
  mkdir -p "$out/$folder/wireshark"
  sed 's/$/\r/' "$root/tools/wireshark/focus.lua" >"$out/$folder/wireshark/focus.lua"
  local examples=("$root"/examples/*.c)
  if [ -e "${examples[0]}" ]; then
    mkdir -p "$out/$folder/examples"
    cp "${examples[@]}" "$out/$folder/examples/"
  fi
  mkdir -p "$out/$folder/examples/pascal"
  sed 's/$/\r/' "$root/examples/pascal/focus.pas" >"$out/$folder/examples/pascal/focus.pas"
  (cd "$out" && zip -q -r -X "$folder.zip" "$folder")
  echo "$out/$folder.zip:"
  (cd "$out" && zip -sf "$folder.zip" | sed -n "s/^  */  /p" | grep -v "^  Archive contains\\|^  Total")
}

pack "$1" x86_64-w64-mingw32 win64 x64
pack "$2" i686-w64-mingw32 win32 x86
