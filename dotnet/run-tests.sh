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

# The .NET guide's example as a reader pastes it into a new console
# project (implicit usings on), the port it names replaced by the
# simulator's; it must build without a warning and run to its end.
echo "== the guide's example (docs/dotnet.md)"
guide=$root/build-dotnet/guide-example
rm -rf "$guide"
mkdir -p "$guide"
cat >"$guide/GuideExample.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <OutputType>Exe</OutputType>
    <TargetFramework>net10.0</TargetFramework>
    <ImplicitUsings>enable</ImplicitUsings>
    <Nullable>enable</Nullable>
    <TreatWarningsAsErrors>true</TreatWarningsAsErrors>
  </PropertyGroup>
  <ItemGroup>
    <ProjectReference Include="$here/src/Focus/Focus.csproj" />
    <None Include="$build/libfocus.so" CopyToOutputDirectory="PreserveNewest" />
  </ItemGroup>
</Project>
PROJECT
awk '/^```csharp$/ {inside = 1; next} /^```$/ && inside {exit} inside' "$root/docs/dotnet.md" |
  sed 's/new Device("COM3")/new Device(args[0])/' >"$guide/Program.cs"
grep -q 'new Device(args\[0\])' "$guide/Program.cs" || {
  echo "run-tests: the guide's example no longer opens new Device(\"COM3\")" >&2
  exit 1
}
dotnet build "$guide/GuideExample.csproj" -c Release --nologo -v quiet
"$here/with-simulator.sh" "$build/sim/focus-sim" dotnet "$guide/bin/Release/net10.0/GuideExample.dll" |
  tee "$guide/output.txt"
grep -q '^focus [0-9]' "$guide/output.txt" || {
  echo "run-tests: the guide's example printed no focus value" >&2
  exit 1
}
