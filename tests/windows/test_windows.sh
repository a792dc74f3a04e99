#!/usr/bin/env bash
# The Windows part of `make test`, on Linux:
#   1. the unit tests of the x86_64 cross build, under Wine through CTest;
#   2. the end-to-end run of focus.dll over Wine COM ports against the
#      native simulator (run_e2e.sh), for x86_64 and, under 32-bit Wine,
#      for i686; and focus-sim.exe of each on a Wine COM port, one end of
#      a socat pair, with the library on the other (run_sim_exe.sh);
#   3. the export, import and version tables of both DLLs (check_tables.sh);
#   4. a MinGW host built against each installed tree (check_consumer.sh);
#   5. an MSVC-style host (clang-cl, lld-link) against each installed tree,
#      and MinGW's -lfocus against the same import library
#      (check_msvc_host.sh);
#   6. focusctl.exe's ports and doctor on FTDI adapters whose LatencyTimer
#      the test sets in the prefix's registry (run_adapter_latency.sh).
#   7. focusctl.exe panel of both builds side by side, reached from Linux:
#      the HTTP refusals with curl, one headless-Chromium run of the page,
#      --open's start page, Ctrl-C and the console's closing (run_panel.sh).
# Wine runs in a private prefix inside the x86_64 build folder, set up on
# the first run; one Wine server serves the whole run.
#
#   test_windows.sh NATIVE_BUILD WIN64_BUILD WIN32_BUILD
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
native=$(cd "$1" && pwd)
win64=$(cd "$2" && pwd)
win32=$(cd "$3" && pwd)
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

export WINEPREFIX=$win64/wineprefix
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and wineboot would offer to
# download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win64/CMakeCache.txt")

# shellcheck source=wine_serial_guard.sh
source "$here/wine_serial_guard.sh"

failed_steps=()
step() {  # step NAME COMMAND...: runs it, times it, remembers a failure
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  if "$@"; then
    echo "== $name: passed ($((SECONDS - start)) s)"
  else
    echo "== $name: FAILED ($((SECONDS - start)) s)"
    failed_steps+=("$name")
  fi
}

boot_wine() {
  # A prefix made before 32-bit Wine was installed cannot run the i686
  # programs: make it again.
  if [ -f "$WINEPREFIX/system.reg" ] && [ -x /usr/lib/wine/wine ] &&
     [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    rm -rf "$WINEPREFIX"
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot --init >"$win64/wineboot.log" 2>&1 || { cat "$win64/wineboot.log"; return 1; }
    # Let the first start write the prefix out before anything else runs.
    wineserver --wait
  fi
  # One server for the whole run, stopped again on the way out. Its output
  # goes to a log: it prints a dump of its objects on SIGHUP, which it gets
  # when a pseudo-terminal it opened as a COM port hangs up (the simulator
  # ending).
  wineserver --persistent >>"$win64/wineserver.log" 2>&1
  # Bring up Wine's own services now, with their output in a file. Started
  # by the first test instead, they would keep that test's output pipe open
  # as long as the server lives, and CTest would wait for it forever.
  wine cmd.exe /c exit >>"$win64/wineboot.log" 2>&1
  # No test may reach a serial line of this machine through a COM name.
  unmap_machine_serial_ports
}
stop_wine() { wineserver --kill 2>/dev/null; }

step "wine prefix $WINEPREFIX" boot_wine
trap stop_wine EXIT
step "unit tests under Wine (CTest)" ctest --test-dir "$win64" --output-on-failure -j "$jobs"
step "end-to-end over Wine COM ports" "$here/run_e2e.sh" "$native/sim/focus-sim" "$win64"
# 32-bit Wine needs a kernel that runs 32-bit x86 programs (install-deps.sh
# installs it only there); without it the i686 DLL is built and its tables
# checked, and a host is built against it, but nothing runs it. Where the
# kernel runs them and Wine's 32-bit half is missing, that fails.
if [ -x /usr/lib/wine/wine ] && /usr/lib/wine/wine --version >/dev/null 2>&1; then
  step "end-to-end of the i686 DLL under 32-bit Wine" "$here/run_e2e.sh" "$native/sim/focus-sim" "$win32"
  i686_runs=yes
elif [ -x /lib/ld-linux.so.2 ] && /lib/ld-linux.so.2 --version >/dev/null 2>&1; then
  # This machine runs 32-bit programs: the missing Wine is a missing package.
  step "32-bit Wine is installed (scripts/install-deps.sh windows installs wine32:i386)" false
  i686_runs=no
else
  echo "== end-to-end of the i686 DLL: SKIPPED, this kernel runs no 32-bit x86 programs (no 32-bit Wine)"
  i686_runs=no
fi
step "focus-sim.exe (x86_64) on a Wine COM port" "$here/run_sim_exe.sh" "$win64" "$native"
if [ "$i686_runs" = yes ]; then
  step "focus-sim.exe (i686) on a Wine COM port" "$here/run_sim_exe.sh" "$win32" "$native"
else
  echo "== focus-sim.exe (i686): SKIPPED, this kernel runs no 32-bit x86 programs (no 32-bit Wine)"
fi
step "focusctl.exe (x86_64) ports and doctor on FTDI adapters (registry)" \
  "$here/run_adapter_latency.sh" "$win64" "$native"
if [ "$i686_runs" = yes ]; then
  step "focusctl.exe (i686) ports and doctor on FTDI adapters (registry)" \
    "$here/run_adapter_latency.sh" "$win32" "$native"
else
  echo "== focusctl.exe (i686) on FTDI adapters: SKIPPED, this kernel runs no 32-bit x86 programs (no 32-bit Wine)"
fi
# Both architectures at once: each runs its own panels on its own COM
# ports, and a browser start is the slow part.
panels() {
  local status=0
  "$here/run_panel.sh" x86_64 "$win64" "$native" >"$win64/panel-exe.log" 2>&1 &
  local x86_64_pid=$!
  if [ "$i686_runs" = yes ]; then
    "$here/run_panel.sh" i686 "$win32" "$native" >"$win32/panel-exe.log" 2>&1 || status=1
    cat "$win32/panel-exe.log"
  else
    echo "focusctl.exe panel (i686): SKIPPED, no 32-bit Wine on this machine"
  fi
  wait "$x86_64_pid" || status=1
  cat "$win64/panel-exe.log"
  return "$status"
}
step "focusctl.exe panel under Wine, from Linux on loopback" panels
step "the zips hold what their README lists" "$here/check_zips.sh" "$win64" "$win32"
step "tables of the x86_64 DLL" "$here/check_tables.sh" x86_64 "$win64" "$version"
step "tables of the i686 DLL" "$here/check_tables.sh" i686 "$win32" "$version"
step "MinGW host against the installed x86_64 tree" "$here/check_consumer.sh" x86_64 "$native/sim/focus-sim" "$win64"
step "MinGW host against the installed i686 tree" env RUN_UNDER_WINE=$i686_runs \
  "$here/check_consumer.sh" i686 "$native/sim/focus-sim" "$win32"
step "MSVC-style host (clang-cl, lld-link) against the installed x86_64 tree" \
  "$here/check_msvc_host.sh" x86_64 "$native/sim/focus-sim" "$win64"
step "MSVC-style host (clang-cl, lld-link) against the installed i686 tree" env RUN_UNDER_WINE=$i686_runs \
  "$here/check_msvc_host.sh" i686 "$native/sim/focus-sim" "$win32"

if [ ${#failed_steps[@]} -ne 0 ]; then
  printf 'test-windows: FAILED: %s\n' "${failed_steps[@]}"
  exit 1
fi
echo "test-windows: every step passed"
