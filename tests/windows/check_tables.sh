#!/usr/bin/env bash
# Checks the tables of a cross-built focus.dll with the MinGW objdump:
#   - the export table holds exactly the names of src/exports.txt (which the
#     build checks against focus.h), under their plain names: no "_" prefix,
#     no "@N" suffix;
#   - the import table names system DLLs only (KERNEL32, msvcrt and, for
#     the network lines, WS2_32), so the DLL needs no MinGW runtime DLL
#     beside it;
#   - the library's own code (its layers' archives, the same objects) calls
#     exactly the kernel32 functions of the serial backend (its eleven serial
#     and timing calls, SetLastError and the thread-time pair) and one more
#     of the network line (SetHandleInformation for a socket no child
#     inherits);
#   - focus-sim.exe and focusctl.exe import system DLLs only: Winsock
#     (WS2_32) for focus-sim --listen and focusctl's network lines and
#     panel, MSWSOCK (AcceptEx) for the panel's server, SETUPAPI and
#     ADVAPI32 for focusctl's port list (ADVAPI32 also for the panel's
#     start page's access list), SHELL32 for focusctl's UTF-16 command line
#     and the panel's ShellExecuteW;
#   - the file is built for the expected machine; it and focusctl.exe carry
#     a version resource with the project's version, company and copyright.
#
#   check_tables.sh ARCH BUILD_DIR VERSION      (ARCH: x86_64 or i686)
set -uo pipefail

arch=$1
build=$2
version=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
dll=$build/focus.dll
archives=("$build"/src/libfocus_{protocol,platform,connection,exchange}.a)
case $arch in
  x86_64) triple=x86_64-w64-mingw32 format=pei-x86-64 ;;
  i686) triple=i686-w64-mingw32 format=pei-i386 ;;
  *) echo "unknown architecture $arch" >&2; exit 2 ;;
esac
objdump=$triple-objdump

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
label=$arch
# shellcheck source=../support/checks.sh
source "$root/tests/support/checks.sh"
same() {  # same EXPECTED ACTUAL: equal texts, a diff when not
  [ "$1" = "$2" ] && return 0
  diff <(echo "$1") <(echo "$2")
  return 1
}

if [ ! -f "$dll" ]; then
  echo "FAIL $arch: $dll is missing"
  echo "tables: 0 passed, 1 failed"
  exit 1
fi
"$objdump" -p "$dll" >"$work/p.txt"

listed_names=$(awk '$1 !~ /^#/ && NF {print $1}' "$root/src/exports.txt" | sort)
export_names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' "$work/p.txt" | awk '/^\t\[/ {print $NF}' | sort)

check "src/exports.txt lists exports" [ -n "$listed_names" ]
check "export table: exactly the names of src/exports.txt, undecorated" same "$listed_names" "$export_names"
check "export table: the DLL is named focus.dll" grep -Eq '^Name[[:space:]].* focus\.dll$' "$work/p.txt"

imported_dlls=$(awk '/DLL Name:/ {print tolower($3)}' "$work/p.txt" | sort -u)
check "import table: KERNEL32, msvcrt and WS2_32 only (got: $(echo $imported_dlls))" \
  same "$(printf 'kernel32.dll\nmsvcrt.dll\nws2_32.dll')" "$imported_dlls"

# The names imported from KERNEL32, and those of them the library's objects
# reference themselves (__imp_Name, on i686 __imp__Name@N).
kernel32_imports=$(awk '/DLL Name:/ {in_k = (tolower($3) == "kernel32.dll"); next}
                        in_k && NF == 3 && $2 ~ /^[0-9]+$/ {print $3}' "$work/p.txt" | sort -u)
library_calls=$("$triple-nm" -u "${archives[@]}" | awk '{print $NF}' | grep '^__imp_' |
                sed -e 's/^__imp_//' -e 's/@[0-9]*$//' | { [ "$arch" = i686 ] && sed 's/^_//' || cat; } |
                sort -u | comm -12 - <(echo "$kernel32_imports"))
# Beyond the eleven serial and timing functions: SetLastError, for the
# invalid-parameter code after focus_init(NULL) or (""), and GetThreadTimes
# with GetCurrentThread, by which the backend tells a read that Wine's
# driver spun through on a hung-up line from one that slept (SetLastError
# also leaves a failed network open's Winsock code); SetHandleInformation,
# for a socket no child inherits; and what focus_cancel wakes a wait with
# (an event in place of Sleep, CancelIoEx and CancelSynchronousIo on the
# reading thread, whose handle DuplicateHandle keeps) and GetLastError, by
# which a read tells a cancel from a line that went; ClearCommError, the
# status query by which an empty read tells a lost line from a quiet one;
# GetModuleHandleExW, which pins focus.dll once a name lookup is abandoned
# (its thread runs the library's code when the lookup returns).
expected_calls=$(printf '%s\n' CloseHandle CreateFileA GetCommState GetCommTimeouts GetTickCount64 PurgeComm \
                   ReadFile SetCommState SetCommTimeouts Sleep WriteFile \
                   SetLastError GetCurrentThread GetThreadTimes SetHandleInformation \
                   GetLastError CreateEventW SetEvent ResetEvent WaitForSingleObject CancelIoEx \
                   CancelSynchronousIo DuplicateHandle GetCurrentProcess GetCurrentThreadId ClearCommError \
                   GetModuleHandleExW | sort)
check "the library calls exactly the kernel32 serial, timing, thread-time, socket-handle and cancel functions" \
  same "$expected_calls" "$library_calls"

check "file format $format" grep -q "file format $format" <("$objdump" -f "$dll")
program_imports() {  # program_imports EXE: its DLLs, lower case, one a line
  "$objdump" -p "$1" | awk '/DLL Name:/ {print tolower($3)}' | sort -u
}
check "focus-sim.exe imports KERNEL32, msvcrt and WS2_32 only" \
  same "$(printf 'kernel32.dll\nmsvcrt.dll\nws2_32.dll')" "$(program_imports "$build/sim/focus-sim.exe")"
check "focusctl.exe imports system DLLs only, WS2_32 and MSWSOCK among them for the panel" \
  same "$(printf 'advapi32.dll\nkernel32.dll\nmsvcrt.dll\nmswsock.dll\nsetupapi.dll\nshell32.dll\nws2_32.dll')" \
  "$(program_imports "$build/tools/focusctl.exe")"

# The version resource of each shipped binary: the version of focus.h in
# the resource's text and in its fixed part (VS_FIXEDFILEINFO after the
# 0xFEEF04BD signature: file version as major.minor and patch.0, 16-bit
# halves, little-endian), the authors and the license's copyright line.
header_version=$(sed -n 's/^#define FOCUS_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/focus.h")
copyright=$(grep -m 1 '^Copyright ' "$root/LICENSE")
value_of() { grep -A1 -x "$1" "$work/rsrc.txt" | tail -n 1; }
check_version_resource() {  # check_version_resource FILE
  local file=$1 name fixed fixed_version=""
  name=$(basename "$file")
  rm -f "$work/rsrc.bin"
  "$triple-objcopy" -O binary --only-section=.rsrc "$file" "$work/rsrc.bin" 2>/dev/null
  strings -el "$work/rsrc.bin" >"$work/rsrc.txt" 2>/dev/null
  fixed=($(od -An -tx1 -v "$work/rsrc.bin" | tr -s ' \n' ' ' | grep -o 'bd 04 ef fe\( [0-9a-f][0-9a-f]\)\{12\}' | head -n 1))
  if [ ${#fixed[@]} -eq 16 ]; then
    fixed_version=$((16#${fixed[11]}${fixed[10]})).$((16#${fixed[9]}${fixed[8]})).$((16#${fixed[15]}${fixed[14]}))
  fi
  check "$name version resource: FileVersion $version" same "$version" "$(value_of FileVersion)"
  check "$name version resource: FileVersion is focus.h's FOCUS_VERSION_STRING ($header_version)" \
    same "$header_version" "$(value_of FileVersion)"
  check "$name version resource: fixed file version $header_version" same "$header_version" "$fixed_version"
  check "$name version resource: ProductName focus" same "focus" "$(value_of ProductName)"
  check "$name version resource: OriginalFilename $name" same "$name" "$(value_of OriginalFilename)"
  check "$name version resource: CompanyName the focus authors" same "the focus authors" "$(value_of CompanyName)"
  check "$name version resource: LegalCopyright is LICENSE's" same "$copyright" "$(value_of LegalCopyright)"
  check "$name version resource: a FileDescription" [ -n "$(value_of FileDescription)" ]
}
check_version_resource "$dll"
check_version_resource "$build/tools/focusctl.exe"

echo "tables: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
