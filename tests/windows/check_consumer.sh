#!/usr/bin/env bash
# A Windows host built the way users build one: the cross build installed
# with `cmake --install` into a temporary prefix, the host program of
# tests/consumer built with MinGW-w64 against that prefix's CMake package,
# then run under Wine with focus.dll beside it, against the native
# simulator on a Wine COM port.
#
# The README's example host (examples/focus_host.c) is built and run the
# same way.
#
#   check_consumer.sh ARCH FOCUS_SIM WIN_BUILD_DIR     (ARCH: x86_64 or i686)
#
# WINEPREFIX must name a prefix that wineboot has set up. RUN_UNDER_WINE=no
# builds the host without running it.
set -uo pipefail

arch=$1
sim=$2
build=$(cd "$3" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
case $arch in
  x86_64) port=3 ;;
  i686) port=4 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

work=$(mktemp -d)
label=$arch
# shellcheck source=host_checks.sh
source "$(dirname "$0")/host_checks.sh"
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

has_files() {  # has_files ROOT PATH...
  local base=$1 missing=0
  shift
  for path in "$@"; do
    [ -e "$base/$path" ] || { echo "missing: $path"; missing=1; }
  done
  return "$missing"
}

prefix=$work/prefix
host=$work/host
check "cmake --install into a temporary prefix" cmake --install "$build" --prefix "$prefix"
check "installed: DLL, import library, .def, header, focusctl.exe, focus-sim.exe, CMake and pkg-config files" \
  has_files "$prefix" bin/focus.dll bin/focusctl.exe bin/focus-sim.exe lib/focus.lib lib/focus.def \
  include/focus.h lib/pkgconfig/focus.pc lib/cmake/focus/focusConfig.cmake \
  lib/cmake/focus/focusConfigVersion.cmake lib/cmake/focus/focusTargets.cmake
# The toolchain file searches packages inside the MinGW root only; a host
# names the package's folder.
check "MinGW host: find_package(focus) and build" sh -c "
  cmake -S '$root/tests/consumer' -B '$host' -DCMAKE_TOOLCHAIN_FILE='$root/cmake/mingw-$arch.cmake' \
    -DCMAKE_BUILD_TYPE=Release -Dfocus_DIR='$prefix/lib/cmake/focus' &&
  cmake --build '$host' -j $jobs && cp '$prefix/bin/focus.dll' '$host/'"

# The README's example host on a port that does not exist: GetLastError's
# reason, not errno's "Success".
example_names_the_reason() {
  timeout 120 "$wine" "$host/focus_host.exe" COM97 2>&1 | tr -d '' >"$work/missing.out"
  cat "$work/missing.out"
  grep -q '^cannot open COM97: .*(GetLastError 2)$' "$work/missing.out" && ! grep -q Success "$work/missing.out"
}
if [ "${RUN_UNDER_WINE:-yes}" = yes ]; then
  check "MinGW host under Wine against focus-sim on COM$port" \
    run_host_on_sim "$sim" "$port" 'laser off 0, sys info 0' "$host/consumer.exe" "COM$port"
  check "the example host under Wine against focus-sim on COM$port" \
    run_host_on_sim "$sim" "$port" '^focus value [0-9]' "$host/focus_host.exe" "COM$port"
  check "the example host names GetLastError's reason for a port that does not exist" example_names_the_reason
else
  echo "skip $arch: the host is not run (no Wine for it on this machine)"
fi

echo "consumer $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
