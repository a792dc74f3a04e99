#!/usr/bin/env bash
# focus-sim.exe under Wine on a COM port, as a Windows developer runs it on
# one end of a null-modem pair. Each pair is two pseudo-terminals joined by
# socat; a Wine COM port ($WINEPREFIX/dosdevices/comN) leads to an end.
#   1. focus-sim.exe --device COM8 --fail-code 7, the Linux library (native
#      focusctl) on the pair's other end: laser-off, a single focus failing
#      with code 7, sys info, a stream of results; then Ctrl-C (SIGINT): exit
#      0, the line's speed put back, every exchange in the log.
#   2. Beside it, focus-sim.exe on COM14 and focus.dll (focus_e2e.exe, its
#      "faults" scenario) under Wine on COM15, the other end.
#   3. focusctl.exe --sim --sim-device COM14 --port COM15; and without
#      --device / --sim-device, each says in one line what it needs.
#   4. The files they are given: left as they were by a refusal, replaced
#      whole by a run.
#   5. focus-sim.exe --listen 0: its tcp:// address first, a request from a
#      Linux socket answered, a second host turned away, the next served
#      after the first leaves; the Linux library (focusctl) and focus.dll
#      (focusctl.exe) through tcp://; Ctrl-C: exit 0.
#   6. --play-capture on a TCP port: a capture made on Linux played back.
#   7. A host that stops reading: Ctrl-C still ends focus-sim.exe at once,
#      the line put back; --help says what ends it cleanly.
# Before all that: focus-sim.exe imports system DLLs only (Winsock for
# --listen).
#
#   run_sim_exe.sh WIN_BUILD NATIVE_BUILD
#
# WINEPREFIX must name a prefix that wineboot has set up.
set -uo pipefail

build=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
sim=$build/sim/focus-sim.exe
e2e=$build/focus_e2e.exe
focusctl_exe=$build/tools/focusctl.exe
focusctl=$native/tools/focusctl
out=$build/sim-exe
mkdir -p "$out"
rm -rf "${out:?}"/*
work=$out
label=sim.exe
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# shellcheck source=wine_serial_guard.sh
source "$(dirname "$0")/wine_serial_guard.sh"
unmap_machine_serial_ports || exit 1

for file in "$sim" "$e2e" "$build/focus.dll" "$focusctl_exe" "$focusctl"; do
  [ -e "$file" ] || { echo "run_sim_exe: $file is missing" >&2; exit 2; }
done

pids=()
links=()
cleanup() {
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for link in "${links[@]}"; do rm -f "$link"; done
}
trap cleanup EXIT

pair() {  # pair NAME: $out/NAME_sim and $out/NAME_host, joined
  socat "pty,raw,echo=0,link=$out/$1_sim" "pty,raw,echo=0,link=$out/$1_host" &
  pids+=($!)
  wait_for 20 test -e "$out/$1_sim" -a -e "$out/$1_host"
}

map_port() {  # map_port comN PATH
  ln -sfn "$2" "$WINEPREFIX/dosdevices/$1"
  links+=("$WINEPREFIX/dosdevices/$1")
}

# Starts focus-sim.exe with the given options (the first two: --device
# COMn) and waits for its first line, the port. `launcher` is wine's pid;
# Ctrl-C goes to the Windows process itself, found by its unique log name.
start_sim() {
  local name=$1
  shift
  (cd "$out" && exec "$wine" "$sim" "$@" --log "$name.log" >"$name.out" 2>"$name.err") &
  launcher=$!
  pids+=($launcher)
  wait_for 60 grep -qs . "$out/$name.out" || { cat "$out/$name.err" >&2; return 1; }
}

# A Ctrl-C from a script: SIGINT to the Windows process itself (not to
# wine's launcher, nor to start.exe), which Wine turns into CTRL_C_EVENT for
# the program's console handler, as a Ctrl-C typed in its console would be.
ctrl_c() {  # ctrl_c LOG_NAME: SIGINT to the Windows process whose log it is
  local pid
  for pid in $(pgrep -f -- "--log $1.log"); do
    grep -q 'start\.exe' "/proc/$pid/cmdline" 2>/dev/null || kill -INT "$pid"
  done
}

# Like focus.dll, it needs no MinGW runtime DLL beside it.
imports=$(x86_64-w64-mingw32-objdump -p "$sim" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | paste -sd ' ')
check "imports system DLLs only (got: $imports)" [ "$imports" = "kernel32.dll msvcrt.dll ws2_32.dll" ]

pair linux || { echo "run_sim_exe: socat made no pair" >&2; exit 1; }
pair dll || { echo "run_sim_exe: socat made no pair" >&2; exit 1; }
map_port com8 "$out/linux_sim"
map_port com14 "$out/dll_sim"
map_port com15 "$out/dll_host"
stty -F "$out/linux_sim" 9600 || exit 1

start_sim linux --device COM8 --fail-code 7 || exit 1
linux_launcher=$launcher
check "prints the port it serves first" grep -qx $'COM8\r\\?' "$out/linux.out"
start_sim dll --device COM14 --refuse 0xA6 --silent 0xA7 --fail-code 7 || exit 1
dll_launcher=$launcher
timeout 120 "$wine" "$e2e" faults '\\.\COM15' >"$out/e2e.out" 2>&1 &
e2e_pid=$!
pids+=($e2e_pid)

host=$out/linux_host
expect() {  # expect STATUS TEXT ARGS...: native focusctl on the host end
  local status=$1 text=$2
  shift 2
  timeout 60 "$focusctl" --port "$host" "$@" >"$out/focusctl.out" 2>&1
  local got=$?
  check "Linux library: focusctl $* -> exit $status (got $got)" [ "$got" -eq "$status" ]
  check "Linux library: focusctl $* says \"$text\"" grep -q -- "$text" "$out/focusctl.out"
}
expect 0 "focus_laser_off(): FOCUS_OK" laser-off
expect 4 "单次对焦失败，设备错误码:7" single-focus
expect 0 "focus_read_sys_info(): FOCUS_OK" sys-info
expect 0 "^20 results in" monitor --count 20

ctrl_c linux
timeout 30 tail --pid="$linux_launcher" -f /dev/null
wait "$linux_launcher"
status=$?
check "Ctrl-C ends it with exit 0 (got $status)" [ "$status" -eq 0 ]
check "the line's speed is put back (9600)" grep -q 'speed 9600 baud' <(stty -F "$out/linux_sim" -a)
log=$out/linux.log
check "log: the laser-off request 5A 01 01 A7 01 97 C1" grep -q 'host->dev  5A 01 01 A7 01 97 C1' "$log"
check "log: the failed focus with code 7" grep -q 'focus result FAILED status 0 code 7' "$log"
check "log: the system information" grep -q 'sys-info (F5) system information' "$log"
check "log: a stream of 20 results or more" [ "$(grep -c 'continuous-focus (A2) focus result ok' "$log")" -ge 20 ]

wait "$e2e_pid"
e2e_status=$?
tr -d '\r' <"$out/e2e.out" >"$out/e2e.txt"
summary=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed$' "$out/e2e.txt" | tail -n 1)
ok=no
[ "$e2e_status" -eq 0 ] && [[ "$summary" =~ ^e2e:\ [1-9][0-9]*\ passed,\ 0\ failed$ ]] && ok=yes
check "focus.dll on COM15: the faults scenario (${summary:-no summary})" [ "$ok" = yes ]
grep '^FAIL' "$out/e2e.txt" | sed 's/^/     /'
ctrl_c dll
timeout 30 tail --pid="$dll_launcher" -f /dev/null
wait "$dll_launcher"
status=$?
check "the second simulator ends on Ctrl-C too (exit $status)" [ "$status" -eq 0 ]

timeout 60 "$wine" "$focusctl_exe" --sim --sim-device COM14 --port COM15 --fail-code 9 single-focus \
  >"$out/focusctl_exe.out" 2>&1
status=$?
check "focusctl.exe --sim --sim-device COM14 --port COM15 single-focus -> exit 4 (got $status)" \
  [ "$status" -eq 4 ]
check "focusctl.exe: the failure code of its own simulator" grep -q '设备错误码:9' "$out/focusctl_exe.out"

timeout 60 "$wine" "$sim" >"$out/bare.out" 2>"$out/bare.err"
status=$?
ok=no
[ "$status" -eq 1 ] && [ "$(wc -l <"$out/bare.err")" -eq 1 ] && grep -q -- '--device COMn' "$out/bare.err" && ok=yes
check "focus-sim.exe without --device -> exit 1 (got $status), one line naming --device COMn" [ "$ok" = yes ]
timeout 60 "$wine" "$focusctl_exe" --sim calib-save >"$out/bare_ctl.out" 2>&1
status=$?
ok=no
[ "$status" -eq 2 ] && grep -q -- '--sim --sim-device COMn --port COMm' "$out/bare_ctl.out" && ok=yes
check "focusctl.exe --sim alone -> exit 2 (got $status), naming --sim-device" [ "$ok" = yes ]

# Files the tools were given: a refusal leaves them as they were, a run
# replaces them whole (MoveFileExW over the old file). COM40 leads nowhere:
# a port that cannot be opened, and no real serial line.
map_port com40 "$out/nowhere"
printf 'the user\x27s log\n' >"$out/kept.log"
(cd "$out" && timeout 60 "$wine" "$sim" --device COM40 --log kept.log >kept.out 2>kept.err)
status=$?
check "focus-sim.exe that cannot open its port -> exit 1 (got $status)" [ "$status" -eq 1 ]
check "focus-sim.exe that cannot start leaves --log as it was" grep -qx "the user's log" "$out/kept.log"
(cd "$out" && timeout 60 "$wine" "$focusctl_exe" --sim --sim-device COM40 --port COM15 --log kept.log laser-off \
  >kept_ctl.out 2>&1)
check "focusctl.exe whose simulator cannot start leaves --log as it was" grep -qx "the user's log" "$out/kept.log"
printf 'the user\x27s rows\n' >"$out/keep.csv"
(cd "$out" && timeout 60 "$wine" "$focusctl_exe" --sim --sim-device COM14 --port COM15 monitor --count 3 \
  --csv keep.csv --plot 'missing\x.svg' >refused.out 2>&1)
status=$?
check "focusctl.exe monitor with a plot it cannot write -> exit 1 (got $status)" [ "$status" -eq 1 ]
check "the refused monitor leaves --csv as it was" grep -qx "the user's rows" "$out/keep.csv"
(cd "$out" && timeout 60 "$wine" "$focusctl_exe" --sim --sim-device COM14 --port COM15 --rate 200 monitor \
  --count 5 --csv keep.csv --plot KEEP.CSV >same.out 2>&1)
check "focusctl.exe refuses --csv and --plot naming one file" grep -q "are the same file" "$out/same.out"
(cd "$out" && timeout 60 "$wine" "$focusctl_exe" --sim --sim-device COM14 --port COM15 --rate 200 monitor \
  --count 5 --csv keep.csv >replaced.out 2>&1)
status=$?
check "focusctl.exe monitor --count 5 --csv over a file -> exit 0 (got $status)" [ "$status" -eq 0 ]
check "the file is replaced by the header and 5 rows" [ "$(tr -d '\r' <"$out/keep.csv" | grep -c '^[0-9.]*,2,1,')" -eq 5 ]
check "no temporary file is left" [ -z "$(find "$out" -name '.keep.csv.focus-tmp.*')" ]
# --listen: raw TCP on loopback, spoken to from Linux with a plain socket.
# Prints the acknowledgement's kind and status ("1 1") of laser-off, or
# "ended" when the simulator closed the connection first.
tcp_laser_off() {  # tcp_laser_off HOST PORT [RELEASE_FILE]: holds the line until the file exists
  python3 - "$@" <<'PY'
import os, socket, sys, time
host, port = sys.argv[1], int(sys.argv[2])
with socket.create_connection((host, port), timeout=30) as s:
    s.settimeout(30)
    try:
        s.sendall(bytes.fromhex("5A0101A70197C1"))
        got = b""
        while len(got) < 9:
            more = s.recv(64)
            if not more:
                print("ended", flush=True)
                sys.exit(0)
            got += more
        print(got[4], got[5], flush=True)
    except ConnectionError:
        print("ended", flush=True)
        sys.exit(0)
    if len(sys.argv) > 3:
        deadline = time.monotonic() + 60
        while not os.path.exists(sys.argv[3]) and time.monotonic() < deadline:
            time.sleep(0.05)
PY
}
start_sim tcp --listen 0 || exit 1
tcp_launcher=$launcher
address=$(head -n 1 "$out/tcp.out" | tr -d '\r')
check "--listen 0 prints its loopback tcp:// address first (got $address)" \
  grep -Eq '^tcp://127\.0\.0\.1:[0-9]+$' <<<"$address"
hostport=${address#tcp://}
tcp_host=${hostport%:*}
tcp_port=${hostport##*:}
check "--listen: a request from a Linux socket is acknowledged" \
  [ "$(tcp_laser_off "$tcp_host" "$tcp_port")" = "1 1" ]
tcp_laser_off "$tcp_host" "$tcp_port" "$out/tcp_release" >"$out/tcp_first.txt" &
first=$!
pids+=($first)
wait_for 30 grep -q . "$out/tcp_first.txt"
check "--listen: the first host was served" [ "$(cat "$out/tcp_first.txt")" = "1 1" ]
check "--listen: a second host is turned away while the first holds the line" \
  [ "$(tcp_laser_off "$tcp_host" "$tcp_port")" = "ended" ]
touch "$out/tcp_release"
wait "$first"
check "--listen: the next host is served once the first has left" \
  [ "$(tcp_laser_off "$tcp_host" "$tcp_port")" = "1 1" ]
timeout 60 "$focusctl" --port "$address" --prompt single-focus >"$out/tcp_focusctl.out" 2>&1
status=$?
check "--listen: the Linux library (focusctl --port $address) drives it (exit $status)" [ "$status" -eq 0 ]
timeout 60 "$wine" "$focusctl_exe" --port "$address" sys-info >"$out/tcp_focusctl_exe.out" 2>&1
status=$?
check "--listen: focusctl.exe --port $address sys-info, Winsock on both sides (exit $status)" \
  [ "$status" -eq 0 ]
check "--listen: focusctl.exe got the system information" \
  grep -q "focus_read_sys_info(): FOCUS_OK" "$out/tcp_focusctl_exe.out"
ctrl_c tcp
timeout 30 tail --pid="$tcp_launcher" -f /dev/null
wait "$tcp_launcher"
status=$?
check "--listen: Ctrl-C ends it with exit 0 (got $status)" [ "$status" -eq 0 ]
# --play-capture: a capture the Linux focusctl made against its own
# simulator (a refusal), played by focus-sim.exe on a TCP port; the Linux
# focusctl gets the recorded refusal, and a request the capture lacks gets
# no answer (--on-unknown silent), as the log says.
"$focusctl" --sim --refuse laser-on --capture "$out/recorded.pcapng" laser-on 80 >"$out/recorded.out" 2>&1
check "focusctl --capture of a refusal -> exit 4" [ $? -eq 4 ]
start_sim play --listen 0 --play-capture recorded.pcapng || exit 1
play_launcher=$launcher
play_address=$(head -n 1 "$out/play.out" | tr -d '\r')
timeout 60 "$focusctl" --port "$play_address" laser-on 80 >"$out/played.out" 2>&1
status=$?
check "--play-capture: the recorded refusal is played back (exit $status)" [ "$status" -eq 4 ]
timeout 60 "$focusctl" --port "$play_address" laser-off >"$out/unknown.out" 2>&1
status=$?
check "--play-capture: a request after the capture's end gets no answer (exit $status)" [ "$status" -eq 5 ]
check "--play-capture: the log says the capture has ended" grep -q "end of the capture" "$out/play.log"
ctrl_c play
timeout 30 tail --pid="$play_launcher" -f /dev/null
wait "$play_launcher"

# A host that stops reading: focus-sim.exe on COM16 streams 1000 results a
# second into a socat pair whose other end is held open and never read. The
# pseudo-terminals and socat fill up, every write then waits out its
# timeout, and the simulator's transmit buffer drops whole frames (its log
# says so). Ctrl-C must still end it at once and put the line back as it
# was found: 9600 baud, two stop bits.
pair stall || { echo "run_sim_exe: socat made no pair" >&2; exit 1; }
map_port com16 "$out/stall_sim"
stty -F "$out/stall_sim" 9600 cstopb || exit 1
exec 7<>"$out/stall_host"  # held open, never read
start_sim stall --device COM16 --rate 1000 || exit 1
stall_launcher=$launcher
printf '\x5a\x01\x01\xa2\x01\x94\x91' >&7  # continuous focus: 5A 01 01 A2 01 94 91
stalled=no
wait_for 30 grep -qs 'the host is not reading' "$out/stall.log" && stalled=yes
check "a host that stops reading: the simulator drops whole frames, says its log" [ "$stalled" = yes ]
started=$(date +%s%N)
ctrl_c stall
if timeout 30 tail --pid="$stall_launcher" -f /dev/null; then
  wait "$stall_launcher"
  status=$?
else
  status=timeout  # still serving: end it, so that the check fails rather than hangs
  for pid in $(pgrep -f -- "--log stall.log"); do kill -KILL "$pid"; done
fi
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
echo "     Ctrl-C to the end of the Wine process: $elapsed_ms ms (Wine's own exit takes about 1 s of it)"
check "a host that stops reading: Ctrl-C ends it with exit 0 (got $status) within 5 s ($elapsed_ms ms)" \
  test "$status" = 0 -a "$elapsed_ms" -le 5000
stall_line=$(stty -F "$out/stall_sim" -a 2>/dev/null)
check "a host that stops reading: the line is put back (9600 baud)" grep -q 'speed 9600 baud' <<<"$stall_line"
check "a host that stops reading: the line is put back (two stop bits)" grep -Eq '(^|[[:space:]])cstopb' <<<"$stall_line"
exec 7>&-

# --help says what ends it cleanly and what cannot put the line back, and
# offers no --link (no pseudo-terminal of its own to name on Windows).
timeout 60 "$wine" "$sim" --help 2>&1 | tr -d '\r' >"$out/help.out"
help_text=$(tr '\n' ' ' <"$out/help.out")
check "--help: Ctrl-C, Ctrl-Break and the console's closing end it cleanly" \
  grep -q "Ctrl-C, Ctrl-Break or the console's closing" <<<"$help_text"
check "--help: a forced end (TerminateProcess, SIGTERM) cannot put the line back" \
  grep -q 'TerminateProcess.*SIGTERM.*cannot put them back' <<<"$help_text"
check "--help: no --link, no SIGTERM as a way to stop it" \
  bash -c '! grep -q -- "--link" "$1" && ! grep -q "until Ctrl-C, SIGINT or SIGTERM" "$1"' _ "$out/help.out"

echo "sim.exe: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
