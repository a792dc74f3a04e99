#!/usr/bin/env bash
# Packs the .NET library with the native libraries inside:
#   OUT/Focus.VERSION.nupkg    lib/netstandard2.0, lib/net8.0 (assembly, XML docs),
#                              runtimes/{win-x64,win-x86}/native/focus.dll (MinGW),
#                              runtimes/linux-x64/native/libfocus.so,
#                              buildTransitive/net462 (.NET Framework hosts), README
# The version is the header's. Nothing is downloaded but the NuGet packages
# the build restores from the configured feed.
#
#   build-package.sh BUILD WIN64_BUILD WIN32_BUILD OUT
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
win32=$(cd "$3" && pwd)
out=$(mkdir -p "$4" && cd "$4" && pwd)
version=$(sed -n 's/^#define FOCUS_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/focus.h")
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1

# The native libraries without their debug information, under their load names.
stage=$build/dotnet-native
rm -rf "$stage" && mkdir -p "$stage/linux-x64" "$stage/win-x64" "$stage/win-x86"
for file in "$build/libfocus.so" "$win64/focus.dll" "$win32/focus.dll"; do
  [ -f "$file" ] || { echo "build-package: $file is missing" >&2; exit 1; }
done
cp -L "$build/libfocus.so" "$stage/linux-x64/libfocus.so"
strip --strip-debug "$stage/linux-x64/libfocus.so"
cp "$win64/focus.dll" "$stage/win-x64/focus.dll"
x86_64-w64-mingw32-strip --strip-debug "$stage/win-x64/focus.dll"
cp "$win32/focus.dll" "$stage/win-x86/focus.dll"
i686-w64-mingw32-strip --strip-debug "$stage/win-x86/focus.dll"

rm -f "$out/Focus.$version.nupkg"
dotnet pack "$here/src/Focus/Focus.csproj" -c Release -o "$out" --nologo -v quiet \
  -p:FocusNativeBuild="$build/" -p:FocusRequireNative=true \
  -p:FocusLinuxLibrary="$stage/linux-x64/libfocus.so" \
  -p:FocusWin64Library="$stage/win-x64/focus.dll" \
  -p:FocusWin32Library="$stage/win-x86/focus.dll"
[ -f "$out/Focus.$version.nupkg" ] || { echo "build-package: Focus.$version.nupkg was not made" >&2; exit 1; }
echo "$out/Focus.$version.nupkg"
