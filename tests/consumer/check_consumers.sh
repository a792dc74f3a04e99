#!/usr/bin/env bash
# Builds the host program of this folder outside the tree, the ways users
# do, and runs each build against focus-sim (the example host of examples/
# too, as the README builds it):
#   1. the library installed with `cmake --install` into a temporary prefix:
#      its files, pkg-config (shared and static), the CMake package;
#   2. this source tree as a subproject (add_subdirectory), with GoogleTest
#      and Google Benchmark out of reach;
#   3. a build with a compiler alone: CLI11, nlohmann-json, GoogleTest and
#      Google Benchmark hidden, the library built and installed;
#   4. the Debian packages: their contents, dependencies and copyright
#      files, then the host built against libfocus-dev and libfocus1
#      unpacked into a temporary root, run against focus-tools' simulator.
#
#   check_consumers.sh BUILD_DIR DIST_DIR
#
# BUILD_DIR: a native build configured with FOCUS_BUILD_STATIC=ON (the
# Makefile's); DIST_DIR holds the packages of `make deb`.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd)
dist=$(cd "$2" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
version=$(sed -n 's/^#define FOCUS_VERSION_STRING "\(.*\)"$/\1/p' "$root/include/focus.h")
cc=${CC:-cc}

work=$(mktemp -d)
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=../support/sim_pty.sh
source "$here/../support/sim_pty.sh"
cleanup() {
  stop_sim_pty
  rm -rf "$work"
}
trap cleanup EXIT

# run_host SIM PROGRAM [VAR=VALUE...]: PROGRAM on the pseudo-terminal of a
# focus-sim of its own; passes when both of its calls succeed.
run_host() {
  local sim=$1 program=$2 pty=""
  shift 2
  [ -x "$program" ] || { echo "$program is missing"; return 1; }
  local status=1
  if start_sim_pty "$work/sim" "$sim"; then
    env "$@" timeout 60 "$program" "$pty"
    status=$?
  fi
  stop_sim_pty
  return "$status"
}

# Every listed path exists under a root.
has_files() {  # has_files ROOT PATH...
  local base=$1 missing=0
  shift
  for path in "$@"; do
    [ -e "$base/$path" ] || { echo "missing: $path"; missing=1; }
  done
  return "$missing"
}

configure_and_build() {  # configure_and_build DIR CMAKE_ARGS...
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" && cmake --build "$dir" -j "$jobs"
}

# ---- 1. cmake --install into a prefix ----------------------------------------
prefix=$work/prefix
check "cmake --install $build --prefix (temporary)" cmake --install "$build" --prefix "$prefix"
check "installed: header, libraries, programs, pkg-config and CMake files" has_files "$prefix" \
  include/focus.h lib/libfocus.so."$version" lib/libfocus.so.1 lib/libfocus.so lib/libfocus.a \
  bin/focus-sim bin/focusctl lib/pkgconfig/focus.pc \
  lib/cmake/focus/focusConfig.cmake lib/cmake/focus/focusConfigVersion.cmake lib/cmake/focus/focusTargets.cmake
soname_is() { objdump -p "$1" | grep -Eq "SONAME +$2\$"; }
check "libfocus.so.$version has the SONAME libfocus.so.1" soname_is "$prefix/lib/libfocus.so.$version" libfocus.so.1
check "libfocus.so.1 and libfocus.so link to libfocus.so.$version" \
  test "$(readlink "$prefix/lib/libfocus.so.1")" = "libfocus.so.$version" -a "$(readlink "$prefix/lib/libfocus.so")" = libfocus.so.1
sim=$prefix/bin/focus-sim

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
check "pkg-config: focus $version" test "$(pkg-config --modversion focus)" = "$version"
check "pkg-config: build with --cflags --libs focus" \
  sh -c "$cc -Wall -Wextra -Werror '$here/consumer.c' -o '$work/pc_consumer' \$(pkg-config --cflags --libs focus)"
check "pkg-config: the host against focus-sim" \
  run_host "$sim" "$work/pc_consumer" LD_LIBRARY_PATH="$prefix/lib"
# Static: the archive by name, with what --static adds (the C++ runtime);
# the C compiler driver alone would not bring it.
check "pkg-config --static: build against libfocus.a" \
  sh -c "$cc -Wall -Wextra -Werror '$here/consumer.c' -o '$work/pc_static_consumer' \$(pkg-config --cflags focus) \
         \$(pkg-config --static --libs focus | sed 's/-lfocus\\b/-l:libfocus.a/')"
needs_no_libfocus() { ! readelf -d "$1" | grep 'NEEDED.*libfocus' >/dev/null; }
check "pkg-config --static: the host needs no libfocus.so" needs_no_libfocus "$work/pc_static_consumer"
check "pkg-config --static: the host against focus-sim" run_host "$sim" "$work/pc_static_consumer"

# The example host of the README, built as the README says: pkg-config,
# with the prefix's lib/ as the rpath so that it runs without
# LD_LIBRARY_PATH; without either the loader does not find libfocus.so.1.
example=$root/examples/focus_host.c
check "example: build examples/focus_host.c with pkg-config and an rpath" \
  sh -c "$cc -std=c99 -Wall -Wextra -Werror -pedantic '$example' -o '$work/focus_host' \
         \$(pkg-config --cflags --libs focus) -Wl,-rpath,\$(pkg-config --variable=libdir focus)"
example_runs() {  # the focus value, a range, the system information, exit 0
  run_host "$sim" "$work/focus_host" >"$work/example.out" 2>&1
  local status=$?
  cat "$work/example.out"
  [ "$status" -eq 0 ] && grep -q '^focus value [0-9]' "$work/example.out" &&
    grep -q '^range value [0-9]' "$work/example.out" && grep -q '^system information: info1=' "$work/example.out"
}
check "example: focus value, range and system information from focus-sim, found by its rpath" example_runs
example_reports_the_reason() {  # errno's text for a port that does not exist, exit 1
  "$work/focus_host" "$work/no-such-port" >"$work/example.out" 2>&1
  local status=$?
  cat "$work/example.out"
  [ "$status" -eq 1 ] && grep -q "cannot open $work/no-such-port: No such file or directory (errno 2)" "$work/example.out"
}
check "example: a missing port is reported with the system's reason" example_reports_the_reason
loader_misses_the_prefix() {  # built without the rpath: the loader's message; LD_LIBRARY_PATH mends it
  "$cc" -std=c99 "$example" -o "$work/focus_host_plain" $(pkg-config --cflags --libs focus) || return 1
  ! env -u LD_LIBRARY_PATH "$work/focus_host_plain" x >"$work/plain.out" 2>&1 &&
    grep -q 'libfocus.so.1: cannot open shared object file' "$work/plain.out" &&
    { env LD_LIBRARY_PATH="$prefix/lib" "$work/focus_host_plain" >"$work/plain.out" 2>&1; grep -q '^usage:' "$work/plain.out"; }
}
check "example: without rpath or LD_LIBRARY_PATH the prefix's libfocus.so.1 is not found" loader_misses_the_prefix

# The first program of the README, compiled as its comment says and run
# against the simulator: what the front page shows a new user works.
first_program=$work/first.c
awk '/^```c$/ {inside = 1; next} /^```$/ && inside {exit} inside' "$root/README.md" >"$first_program"
check "README: its first program builds with pkg-config" \
  sh -c "$cc -std=c99 -Wall -Wextra -Werror -pedantic '$first_program' -o '$work/first' \
         \$(pkg-config --cflags --libs focus) -Wl,-rpath,\$(pkg-config --variable=libdir focus)"
first_program_runs() {  # the focus value from focus-sim, exit 0
  run_host "$sim" "$work/first" >"$work/first.out" 2>&1
  local status=$?
  cat "$work/first.out"
  [ "$status" -eq 0 ] && grep -q '^focus value [0-9]' "$work/first.out"
}
check "README: its first program prints the focus value from focus-sim" first_program_runs
unset PKG_CONFIG_PATH

check "find_package(focus 1.0 CONFIG): configure and build" \
  configure_and_build "$work/package" -DCMAKE_PREFIX_PATH="$prefix"
check "find_package: focus::focus against focus-sim" run_host "$sim" "$work/package/consumer"
check "find_package: focus::focus_static against focus-sim" run_host "$sim" "$work/package/consumer_static"
check "find_package: the static host needs no libfocus.so" needs_no_libfocus "$work/package/consumer_static"
refuses_version_2() {
  ! cmake -S "$here" -B "$work/package2" -DCMAKE_PREFIX_PATH="$prefix" -DFOCUS_VERSION_WANTED=2.0
}
check "find_package(focus 2.0) refuses version $version" refuses_version_2

# ---- 2. add_subdirectory -------------------------------------------------------
# Neither GoogleTest nor Google Benchmark may be needed: both are disabled.
check "add_subdirectory: configure and build (no GoogleTest, static too)" \
  configure_and_build "$work/subproject" -DFOCUS_SOURCE_DIR="$root" -DFOCUS_BUILD_STATIC=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
check "add_subdirectory: focus::focus against focus-sim" run_host "$sim" "$work/subproject/consumer"
check "add_subdirectory: focus::focus_static against focus-sim" run_host "$sim" "$work/subproject/consumer_static"

# ---- 3. a compiler alone ---------------------------------------------------------
# Every optional package hidden: the library is built and installed, each
# part left out says so on one line; a part asked for fails with the hint.
no_packages=(-DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON)
bare=$work/bare
configure_bare() {
  cmake -S "$root" -B "$bare" -DCMAKE_BUILD_TYPE=Release -DFOCUS_BUILD_STATIC=ON "${no_packages[@]}" \
    >"$work/bare.log" 2>&1 || { cat "$work/bare.log"; return 1; }
  local part missing=0
  for part in "the tools (focus-sim, focusctl) left out: install libcli11-dev" \
    "the tests left out: install googletest libgtest-dev" "the benchmarks left out: "; do
    grep -qF "focus: $part" "$work/bare.log" || { echo "no line: focus: $part"; missing=1; }
  done
  [ "$missing" -eq 0 ] || cat "$work/bare.log"
  return "$missing"
}
check "compiler alone: configure, one line per part left out" configure_bare
check "compiler alone: build the library" cmake --build "$bare" -j "$jobs"
check "compiler alone: install" cmake --install "$bare" --prefix "$work/bare-prefix"
library_alone() {
  has_files "$work/bare-prefix" include/focus.h lib/libfocus.so.1 lib/libfocus.a lib/pkgconfig/focus.pc \
    lib/cmake/focus/focusConfig.cmake || return 1
  [ ! -e "$work/bare-prefix/bin/focusctl" ] || { echo "focusctl installed without CLI11"; return 1; }
}
check "compiler alone: shared, static, header, pkg-config and CMake files; no tools" library_alone
check "compiler alone: a host builds against the installed library" \
  configure_and_build "$work/bare-host" -DCMAKE_PREFIX_PATH="$work/bare-prefix"
refuses_without() {  # refuses_without OPTION HINT: configure fails, naming the package to install
  if cmake -S "$root" -B "$work/refuse" "-D$1=ON" "${no_packages[@]}" >"$work/refuse.log" 2>&1; then
    echo "-D$1=ON configured without its packages"
    return 1
  fi
  rm -rf "$work/refuse"
  grep -qF "$2" "$work/refuse.log" || { tail -n 20 "$work/refuse.log"; return 1; }
}
check "compiler alone: FOCUS_BUILD_TOOLS=ON fails, naming libcli11-dev" refuses_without FOCUS_BUILD_TOOLS libcli11-dev
check "compiler alone: FOCUS_BUILD_TESTS=ON fails, naming libgtest-dev" refuses_without FOCUS_BUILD_TESTS libgtest-dev

# ---- 4. the Debian packages ----------------------------------------------------
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
runtime_deb=$dist/libfocus1_${version}_$arch.deb
dev_deb=$dist/libfocus-dev_${version}_$arch.deb
tools_deb=$dist/focus-tools_${version}_$arch.deb
check "package files libfocus1, libfocus-dev, focus-tools $version" test -f "$runtime_deb" -a -f "$dev_deb" -a -f "$tools_deb"
if [ ! -f "$runtime_deb" ] || [ ! -f "$dev_deb" ] || [ ! -f "$tools_deb" ]; then
  echo "consumers: $passed passed, $((failed)) failed (no packages to check)"
  exit 1
fi
lib=/usr/lib/$multiarch
holds_exactly() {  # holds_exactly DEB PATH...: the package's files and links are these and its doc files
  local deb=$1 package
  shift
  package=$(dpkg-deb -f "$deb" Package)
  diff <(dpkg-deb --contents "$deb" | grep -v '^d' | awk '{print $6}' | sed 's|^\./|/|' | sort) \
    <(printf '%s\n' "$@" /usr/share/doc/"$package"/copyright /usr/share/doc/"$package"/changelog.gz | sort)
}
check "libfocus1 holds the shared library alone" holds_exactly "$runtime_deb" \
  "$lib/libfocus.so.1" "$lib/libfocus.so.$version"
check "libfocus-dev holds header, .so link, static library, pkg-config and CMake files" holds_exactly "$dev_deb" \
  /usr/include/focus.h "$lib/libfocus.so" "$lib/libfocus.a" "$lib/pkgconfig/focus.pc" \
  "$lib/cmake/focus/focusConfig.cmake" "$lib/cmake/focus/focusConfigVersion.cmake" \
  "$lib/cmake/focus/focusTargets.cmake" "$lib/cmake/focus/focusTargets-release.cmake"
check "focus-tools holds focusctl, focus-sim, their man pages and the Wireshark dissector" \
  holds_exactly "$tools_deb" /usr/bin/focusctl /usr/bin/focus-sim /usr/share/man/man1/focusctl.1.gz \
  /usr/share/man/man1/focus-sim.1.gz "$lib/wireshark/plugins/focus.lua"
depends_on() {  # depends_on DEB PACKAGE-AND-VERSION: Depends names it
  dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/^ *//' | grep -q "^$2" || {
    echo "Depends: $(dpkg-deb -f "$1" Depends)"
    return 1
  }
}
check "libfocus-dev depends on libfocus1 (= $version)" depends_on "$dev_deb" "libfocus1 (= $version)\$"
for package in libc6 'libstdc++6' libgcc-s1; do
  check "libfocus1 and focus-tools depend on $package" \
    sh -c "$(declare -f depends_on); depends_on '$runtime_deb' '$package\b' && depends_on '$tools_deb' '$package\b'"
done
check "libfocus1's shlibs: libfocus 1 libfocus1 (>= $version)" \
  sh -c "dpkg-deb --ctrl-tarfile '$runtime_deb' | tar -xO ./shlibs | grep -qx 'libfocus 1 libfocus1 (>= $version)'"
check "Version $version, Architecture $arch" \
  test "$(dpkg-deb -f "$dev_deb" Version) $(dpkg-deb -f "$dev_deb" Architecture)" = "$version $arch"
copyright_is_mit() {  # the machine-readable copyright file carries LICENSE's notice and text
  local text
  text=$(dpkg-deb --fsys-tarfile "$1" | tar -xO "./usr/share/doc/$(dpkg-deb -f "$1" Package)/copyright")
  grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' <<<"$text" &&
    grep -q "^Copyright: $(grep -m 1 '^Copyright ' "$root/LICENSE" | sed 's/^Copyright (c) //')\$" <<<"$text" &&
    grep -q '^License: Expat' <<<"$text" && grep -q 'SPDX-License-Identifier: MIT' <<<"$text" &&
    grep -q '^ THE SOFTWARE IS PROVIDED "AS IS"' <<<"$text" || { echo "$text"; return 1; }
}
for deb in "$runtime_deb" "$dev_deb" "$tools_deb"; do
  check "$(basename "$deb"): copyright file under the MIT (Expat) license" copyright_is_mit "$deb"
done

# libfocus-dev and what it depends on (libfocus1) must be enough to build a
# host; focus-tools only provides the simulator to run it against.
dev_root=$work/dev-root
tools_root=$work/tools-root
check "dpkg -x libfocus1 and libfocus-dev into a root, focus-tools into another" \
  sh -c "dpkg -x '$runtime_deb' '$dev_root' && dpkg -x '$dev_deb' '$dev_root' && dpkg -x '$tools_deb' '$tools_root'"
deb_sim=$tools_root/usr/bin/focus-sim
deb_lib=$dev_root$lib
check "deb: build with pkg-config" \
  sh -c "PKG_CONFIG_PATH='$deb_lib/pkgconfig' && export PKG_CONFIG_PATH &&
         $cc -Wall -Wextra -Werror '$here/consumer.c' -o '$work/deb_consumer' \$(pkg-config --cflags --libs focus)"
check "deb: the pkg-config host against the packaged focus-sim" \
  run_host "$deb_sim" "$work/deb_consumer" LD_LIBRARY_PATH="$deb_lib"
check "deb: find_package against the unpacked root (shared and static)" \
  configure_and_build "$work/deb-package" -DCMAKE_PREFIX_PATH="$dev_root/usr"
check "deb: the CMake host against the packaged focus-sim" run_host "$deb_sim" "$work/deb-package/consumer"
check "deb: the static CMake host against the packaged focus-sim" run_host "$deb_sim" "$work/deb-package/consumer_static"
check "deb: focusctl runs the tour against its own simulator" \
  sh -c "'$tools_root/usr/bin/focusctl' --sim demo >'$work/demo.out' 2>&1 || { tail -n 20 '$work/demo.out'; exit 1; }"
# The package's focusctl has its panel: the page and, with the token, the
# API on loopback; SIGTERM ends it with 0.
serves_panel() {  # serves_panel FOCUSCTL
  local log=$work/deb-panel.out url="" page api code
  "$1" --sim panel >"$log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do
    url=$(grep -ao 'http://[^ ]*/#token=[0-9a-f]*' "$log") && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$url" ] || { kill "$pid" 2>/dev/null; cat "$log"; return 1; }
  page=$(curl -s -o "$work/deb-panel.html" -w '%{http_code}' --max-time 10 "${url%%/#*}/")
  api=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 -H "Authorization: Bearer ${url##*#token=}" \
    "${url%%/#*}/api/commands")
  kill -TERM "$pid"
  wait "$pid"
  code=$?
  echo "page $page, API $api, exit $code"
  [ "$page" = 200 ] && grep -q '<html' "$work/deb-panel.html" && [ "$api" = 200 ] && [ "$code" = 0 ]
}
check "deb: focusctl serves its panel (the page; the API with the token) and ends with 0 on SIGTERM" \
  serves_panel "$tools_root/usr/bin/focusctl"

echo "consumers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
