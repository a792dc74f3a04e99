#!/usr/bin/env bash
# Checks DIST/Focus.VERSION.nupkg as a host receives it:
#  - it holds both assemblies, the three native libraries, the .NET Framework
#    targets and the README, and declares the MIT licence;
#  - its focus.dll files are PE32+ (x64) and PE32 (x86) and export exactly
#    the names of src/exports.txt, plain (32-bit .NET binds by name: a
#    decorated _name or name@N would not be found);
#  - a console project outside the build, restoring Focus from DIST alone
#    into an empty package folder, builds and drives the simulator;
#  - a .NET Framework host built from it gets the focus.dll of its platform
#    (AnyCPU, x86, x64), and runs on Mono against the simulator: the
#    netstandard2.0 assembly and its P/Invoke layouts on a second runtime
#    (not .NET Framework on Windows, which is not here).
#
#   check-package.sh BUILD DIST
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
version=$(sed -n 's/^#define FOCUS_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/focus.h")
package=$dist/Focus.$version.nupkg
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1
[ -f "$package" ] || { echo "check-package: $package is missing (make dotnet)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check-package: $*" >&2; failures=$((failures + 1)); }

unzip -q "$package" -d "$work/package"
for entry in lib/netstandard2.0/Focus.Net.dll lib/netstandard2.0/Focus.Net.xml lib/net8.0/Focus.Net.dll lib/net8.0/Focus.Net.xml \
  runtimes/win-x64/native/focus.dll runtimes/win-x86/native/focus.dll runtimes/linux-x64/native/libfocus.so \
  buildTransitive/net462/Focus.targets build/net462/Focus.targets README.md; do
  [ -f "$work/package/$entry" ] || fail "the package lacks $entry"
done
grep -q '<license type="expression">MIT</license>' "$work/package/Focus.nuspec" || fail "no MIT licence expression"
grep -q "<version>$version</version>" "$work/package/Focus.nuspec" || fail "the package's version is not $version"

exports=$(awk '$1 !~ /^#/ && NF {print $1}' "$root/src/exports.txt" | sort)
[ -n "$exports" ] || fail "no exports found in src/exports.txt"
check_dll() {  # check_dll DLL OBJDUMP FORMAT MAGIC
  local dll=$1 objdump=$2 format=$3 magic=$4 headers names
  headers=$("$objdump" -p "$dll")
  grep -q "file format $format\$" <<<"$headers" || fail "$dll is not $format"
  grep -q "^Magic[[:space:]]*$magic" <<<"$headers" || fail "$dll: optional header magic is not $magic"
  # The names of the export table: "[   0] focus_auto_descend".
  names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[[[:space:]]*[0-9]*\] \(.*\)$/\1/p' <<<"$headers" | sort)
  missing=$(comm -23 <(echo "$exports") <(echo "$names"))
  [ -z "$missing" ] || fail "$dll does not export: $missing"
  decorated=$(grep -E '^_|@' <<<"$names" || true)
  [ -z "$decorated" ] || fail "$dll exports decorated names: $decorated"
  unlisted=$(comm -13 <(echo "$exports") <(echo "$names"))
  [ -z "$unlisted" ] || fail "$dll exports names src/exports.txt does not list: $unlisted"
  echo "$dll: $format, $(wc -l <<<"$names") plain exports"
}
check_dll "$work/package/runtimes/win-x64/native/focus.dll" x86_64-w64-mingw32-objdump pei-x86-64 020b
check_dll "$work/package/runtimes/win-x86/native/focus.dll" i686-w64-mingw32-objdump pei-i386 010b
file -L "$work/package/runtimes/linux-x64/native/libfocus.so" | grep -q 'ELF 64-bit LSB shared object, x86-64' ||
  fail "libfocus.so is not an x86-64 shared object"

# The consumer: outside the tree (no Directory.Build.props applies), DIST the
# only package source, an empty package folder so that no earlier Focus of
# the same version is taken from a cache.
cp -r "$here/consumer" "$work/consumer"
cat >"$work/consumer/NuGet.config" <<CONFIG
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <clear />
    <add key="dist" value="$dist" />
  </packageSources>
</configuration>
CONFIG
dotnet build "$work/consumer/FocusConsumer.csproj" -c Release --nologo -v quiet \
  -p:FocusVersion="$version" -p:RestorePackagesPath="$work/packages" -o "$work/consumer/out"
[ -f "$work/consumer/out/runtimes/linux-x64/native/libfocus.so" ] || fail "the consumer did not get the package's libfocus.so"
"$here/with-simulator.sh" "$build/sim/focus-sim" \
  env -u LD_LIBRARY_PATH dotnet "$work/consumer/out/FocusConsumer.dll" || fail "the consumer failed against the simulator"

# A .NET Framework host: the package's targets copy the focus.dll of its
# platform. Restored from DIST and the configured feed (the reference
# assemblies), into the same empty package folder.
cp -r "$here/consumer-framework" "$work/framework"
cat >"$work/framework/NuGet.config" <<CONFIG
<?xml version="1.0" encoding="utf-8"?>
<configuration>
  <packageSources>
    <add key="dist" value="$dist" />
  </packageSources>
</configuration>
CONFIG
for platform in x86:PE32 x64:PE32+ AnyCPU:PE32+; do
  dotnet build "$work/framework/FrameworkHost.csproj" -c Release --nologo -v quiet -p:PlatformTarget="${platform%%:*}" \
    -p:FocusVersion="$version" -p:RestorePackagesPath="$work/packages" -o "$work/framework/${platform%%:*}" >/dev/null ||
    fail "the .NET Framework host did not build for ${platform%%:*}"
  file "$work/framework/${platform%%:*}/focus.dll" | grep -q "^[^:]*: ${platform#*:} executable (DLL)" ||
    fail "the .NET Framework host for ${platform%%:*} did not get the ${platform#*:} focus.dll"
  # On Windows, names that differ only in case are one file.
  clashes=$(find "$work/framework/${platform%%:*}" -maxdepth 1 -printf '%f\n' | tr '[:upper:]' '[:lower:]' | sort | uniq -d)
  [ -z "$clashes" ] || fail "the .NET Framework host's output has files Windows cannot tell apart: $clashes"
done

# The AnyCPU host on Mono. The package's targets copy only focus.dll, which
# Mono on Linux never loads: Mono looks for DllImport "focus" as libfocus.so
# in the program's folder first, then where dlopen looks (LD_LIBRARY_PATH,
# the system's folders). Both ways, with the package's libfocus.so.
if ! command -v mono >/dev/null; then
  fail "mono is not installed (scripts/install-deps.sh native): the netstandard2.0 assembly was not run"
else
  native=$work/packages/focus/$version/runtimes/linux-x64/native
  # A second simulator that refuses laser-off and fails a single focus.
  printf '#!/bin/sh\nexec %q --fail-code 7 --refuse laser-off\n' "$build/sim/focus-sim" >"$work/faulty-sim"
  chmod +x "$work/faulty-sim"
  run_on_mono() {  # run_on_mono HOW ENV...
    local how=$1
    shift
    echo "== the .NET Framework host on Mono, libfocus.so $how"
    "$here/with-simulator.sh" "$build/sim/focus-sim" "$here/with-simulator.sh" "$work/faulty-sim" \
      env -u LD_LIBRARY_PATH -u MONO_PATH "$@" mono "$work/framework/AnyCPU/FrameworkHost.exe" ||
      fail "the .NET Framework host failed on Mono against the simulator, libfocus.so $how"
  }
  cp "$native/libfocus.so" "$work/framework/AnyCPU/"
  run_on_mono "beside the program"
  rm "$work/framework/AnyCPU/libfocus.so"
  run_on_mono "on LD_LIBRARY_PATH" LD_LIBRARY_PATH="$native"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed" >&2
  exit 1
fi
echo "check-package: $package is complete and drives the simulator"
