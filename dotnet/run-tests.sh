#!/usr/bin/env bash
# The .NET stage of `make test`: the xunit suite against the Linux library and
# focus-sim from BUILD, then the package in DIST as a host gets it (its
# contents, its Windows DLLs, a project outside the build that restores it
# from DIST and drives the simulator, and a .NET Framework host that runs
# its netstandard2.0 assembly on Mono), then the sample.
#
#   run-tests.sh BUILD DIST
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1

echo "== xunit suite"
env -u FOCUS_SIM dotnet test "$here/tests/Focus.Tests/Focus.Tests.csproj" -c Release --nologo \
  -p:FocusNativeBuild="$build/" --logger "console;verbosity=minimal"

echo "== the package"
"$here/check-package.sh" "$build" "$dist"

echo "== the sample"
dotnet build "$here/samples/FocusDemo/FocusDemo.csproj" -c Release --nologo -v quiet -p:FocusNativeBuild="$build/"
"$here/with-simulator.sh" "$build/sim/focus-sim" \
  dotnet "$root/build-dotnet/bin/FocusDemo/Release/net10.0/FocusDemo.dll"
