#!/usr/bin/env bash
# focusctl.exe's `ports` and `doctor` on FTDI adapters under Wine: the FTDI
# driver's keys (Enum\FTDIBUS\...\Device Parameters, PortName and
# LatencyTimer) for a 16 ms adapter on COM5 and a 1 ms one on COM6, set in
# the prefix with reg add and removed again; both COM ports lead to native
# simulators' pseudo-terminals. Links of the prefix's COM ports to the
# machine's own serial devices are removed first, so nothing here can open
# one.
#
#   run_adapter_latency.sh WIN_BUILD NATIVE_BUILD
#
# WINEPREFIX must name a prefix that wineboot has set up.
set -uo pipefail

build=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
focusctl_exe=$build/tools/focusctl.exe
sim=$native/sim/focus-sim
work=$build/adapter-latency
rm -rf "$work" && mkdir -p "$work"
label=adapters
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
for file in "$focusctl_exe" "$sim"; do
  [ -e "$file" ] || { echo "run_adapter_latency: $file is missing" >&2; exit 2; }
done

for link in "$WINEPREFIX"/dosdevices/com*; do
  case $(readlink "$link") in
    /dev/ttyS* | /dev/ttyUSB* | /dev/ttyACM*) rm -f "$link" ;;
  esac
done

ftdi='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS'
serialcomm='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -f "$WINEPREFIX/dosdevices/com5" "$WINEPREFIX/dosdevices/com6"
  "$wine" reg delete "$ftdi\\VID_0403+PID_6001+FOCUSTEST16" /f >/dev/null 2>&1
  "$wine" reg delete "$ftdi\\VID_0403+PID_6001+FOCUSTEST1" /f >/dev/null 2>&1
  "$wine" reg delete "$serialcomm" /v '\Device\FocusTest5' /f >/dev/null 2>&1
}
trap cleanup EXIT

adapter() {  # adapter COMn LATENCY_MS ID: the driver's keys and the port in the device map
  local key="$ftdi\\VID_0403+PID_6001+$3\\0000\\Device Parameters"
  "$wine" reg add "$key" /v PortName /t REG_SZ /d "$1" /f >/dev/null &&
    "$wine" reg add "$key" /v LatencyTimer /t REG_DWORD /d "$2" /f >/dev/null
}
simulator() {  # simulator COMn: a native focus-sim's pty behind the COM port
  local lines=$work/$1.port
  "$sim" >"$lines" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$lines" ] && break; sleep 0.1; done
  ln -sfn "$(head -n 1 "$lines")" "$WINEPREFIX/dosdevices/${1,,}"
}
focusctl() {  # focusctl NAME ARGS...: focusctl.exe's output in $work/NAME.json, its status in $work/NAME.status
  local name=$1
  shift
  timeout 120 "$wine" "$focusctl_exe" "$@" 2>"$work/$name.err" | tr -d '\r' >"$work/$name.json"
  echo "${PIPESTATUS[0]}" >"$work/$name.status"
}
field() {  # field NAME EXPRESSION: a Python expression of the output's JSON object v
  python3 -c 'import json, sys; v = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$work/$1.json" "$2"
}

adapter COM5 16 FOCUSTEST16 || { echo "run_adapter_latency: reg add failed" >&2; exit 1; }
adapter COM6 1 FOCUSTEST1 || exit 1
simulator COM5
simulator COM6

focusctl slow --json doctor COM5
check "doctor COM5: exit 0" [ "$(cat "$work/slow.status")" = 0 ]
check "doctor COM5: driver FTDIBUS" [ "$(field slow 'v["driver"]')" = FTDIBUS ]
check "doctor COM5: latency timer 16 ms" [ "$(field slow 'v["latency_timer_ms"]')" = 16 ]
check "doctor COM5: read from the adapter's LatencyTimer" \
  grep -q 'FTDIBUS\\\\VID_0403+PID_6001+FOCUSTEST16\\\\0000\\\\Device Parameters\\\\LatencyTimer' "$work/slow.json"
check "doctor COM5: advice names the driver's setting" grep -q 'Latency Timer (msec) = 1' "$work/slow.json"
check "doctor COM5: the port is free, nothing sent" \
  [ "$(field slow 'v["free"]') $(field slow 'v["sent"]')" = "True False" ]
check "doctor COM5: the line settings as found" [ "$(field slow 'v["line_settings"]["baud"]')" = 115200 ]

focusctl timed --json doctor --yes COM5
check "doctor --yes COM5: exit 0" [ "$(cat "$work/timed.status")" = 0 ]
check "doctor --yes COM5: both wait modes answered" \
  [ "$(field timed '[r["status_name"] for r in v["sys_info_requests"]]')" = "['FOCUS_OK', 'FOCUS_OK']" ]

focusctl quick --json doctor COM6
check "doctor COM6: latency timer 1 ms, no advice" \
  [ "$(field quick 'v["latency_timer_ms"]')/$(field quick 'v["latency_advice"]')" = "1/" ]

# The device map lists the port as Windows' serial driver would.
"$wine" reg add "$serialcomm" /v '\Device\FocusTest5' /t REG_SZ /d COM5 /f >/dev/null
focusctl listed --json ports
check "ports: COM5 with its latency timer and advice" \
  [ "$(field listed '[[p["latency_timer_ms"], bool(p["latency_advice"])] for p in v["ports"] if p["name"] == "COM5"]')" = "[[16, True]]" ]

echo "$label: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
