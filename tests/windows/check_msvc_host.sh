#!/usr/bin/env bash
# A host built the way Visual Studio builds one, without Visual Studio:
# clang-cl in MSVC mode compiles focus.h as C and as C++20 at /W4 /WX, and
# a C host that lld-link links with its default options (/safeseh on x86)
# against the installed tree's focus.lib. No MSVC C runtime or Windows SDK
# exists here: the host uses no C runtime, has its own entry point, and
# takes kernel32 from an import library made by llvm-dlltool. Then it runs
# under Wine against the native simulator on a Wine COM port.
#
#   check_msvc_host.sh ARCH FOCUS_SIM WIN_BUILD_DIR     (ARCH: x86_64 or i686)
#
# WINEPREFIX must name a prefix that wineboot has set up. RUN_UNDER_WINE=no
# builds the host without running it.
set -uo pipefail

arch=$1
sim=$2
build=$(cd "$3" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
clang_cl=${CLANG_CL:-clang-cl-14}
lld_link=${LLD_LINK:-lld-link-14}
dlltool=${LLVM_DLLTOOL:-llvm-dlltool-14}
case $arch in
  x86_64) target=x86_64-pc-windows-msvc machine=x64 dll_machine=i386:x86-64 port=20 ;;
  i686) target=i686-pc-windows-msvc machine=x86 dll_machine=i386 port=21 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac

work=$(mktemp -d)
label="msvc $arch"
# shellcheck source=host_checks.sh
source "$here/host_checks.sh"
cleanup() {
  stop_sim
  rm -rf "$work"
}
trap cleanup EXIT

prefix=$work/prefix
cl=("$clang_cl" --target=$target /nologo /W4 /WX)
check "cmake --install into a temporary prefix" cmake --install "$build" --prefix "$prefix"
# clang-cl reads a path that starts with "/" as an option: files after "--".
check "focus.h as C, /W4 /WX" "${cl[@]}" /TC /c /Fo"$work/header_c.obj" /I"$prefix/include" -- \
  "$here/msvc_header.c"
check "focus.h as C++20, /W4 /WX" "${cl[@]}" /TP /std:c++20 /c /Fo"$work/header_cpp.obj" /I"$prefix/include" -- \
  "$here/msvc_header.c"
make_kernel32() {
  if [ "$arch" = i686 ]; then
    cp "$here/msvc_kernel32.def" "$work/kernel32.def"
  else
    sed 's/@[0-9]*$//' "$here/msvc_kernel32.def" >"$work/kernel32.def"
  fi
  "$dlltool" -m "$dll_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
}
check "kernel32 import library (llvm-dlltool)" make_kernel32
# /GS-: the buffer-security checks live in the C runtime the host has not.
# The same focus.lib serves MinGW: -lfocus finds it, and the program
# imports the plain names from focus.dll.
mingw_links() {
  "$arch-w64-mingw32-gcc" -I"$prefix/include" "$root/tests/consumer/consumer.c" -L"$prefix/lib" -lfocus \
    -o "$work/mingw.exe" &&
    "$arch-w64-mingw32-objdump" -p "$work/mingw.exe" >"$work/mingw.imports" &&
    grep -q 'DLL Name: focus.dll' "$work/mingw.imports" &&
    grep -Eq '^[[:space:]]+[0-9a-f]+[[:space:]]+[0-9]+[[:space:]]+focus_init$' "$work/mingw.imports"
}
check "MinGW: -lfocus links against the same focus.lib" mingw_links
check "host: clang-cl, lld-link with default options against focus.lib" sh -c "
  ${cl[*]} /GS- /c /Fo'$work/host.obj' /I'$prefix/include' -- '$here/msvc_host.c' &&
  $lld_link /nologo /machine:$machine /subsystem:console /entry:host_main /nodefaultlib \
    '$work/host.obj' '$prefix/lib/focus.lib' '$work/kernel32.lib' /out:'$work/host.exe' &&
  cp '$prefix/bin/focus.dll' '$work/'"

if [ "${RUN_UNDER_WINE:-yes}" = yes ]; then
  # Against a device that refuses laser_on; from COM10 up the name carries
  # the device namespace, which the library passes on unchanged.
  SIM_OPTIONS="--refuse 0xA6"
  check "host under Wine against focus-sim on COM$port" \
    run_host_on_sim "$sim" "$port" '^msvc host: 0 failed$' "$work/host.exe" "\\\\.\\COM$port"
else
  echo "msvc $arch: the host under Wine: SKIPPED, no Wine for it on this machine"
fi

echo "msvc host $arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
