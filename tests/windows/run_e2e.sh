#!/usr/bin/env bash
# Runs focus_e2e.exe under Wine against the native simulator: for each
# scenario a focus-sim with that scenario's options on its own
# pseudo-terminal, mapped into the Wine prefix as a COM port
# ($WINEPREFIX/dosdevices/comN -> /dev/pts/M); the "network" scenario's
# simulator listens on a loopback TCP port instead (tcp://). The scenarios run side by
# side; each must end with all its checks passed. Then, from outside the
# program: the request bytes on the wire (the simulator's traffic log), the
# line settings focus_init left on the pseudo-terminal (stty), and
# focusctl.exe's exit codes over the same ports.
#
#   run_e2e.sh FOCUS_SIM WIN64_BUILD_DIR
#
# WINEPREFIX must name a prefix that wineboot has set up.
set -uo pipefail

sim=$1
build=$(cd "$2" && pwd)
exe=$build/focus_e2e.exe
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
out=$build/e2e
mkdir -p "$out"
rm -f "$out"/*
work=$out
label=e2e
# shellcheck source=../support/checks.sh
source "$(dirname "$0")/../support/checks.sh"
# shellcheck source=../support/sim_pty.sh
source "$(dirname "$0")/../support/sim_pty.sh"
# shellcheck source=wine_serial_guard.sh
source "$(dirname "$0")/wine_serial_guard.sh"
unmap_machine_serial_ports || exit 1

for file in "$sim" "$exe" "$build/focus.dll" "$build/tools/focusctl.exe"; do
  [ -e "$file" ] || { echo "run_e2e: $file is missing" >&2; exit 2; }
done

sim_pids=()
basic_pty=""
declare -A port_of pty_of
links=()
cleanup() {
  for pid in "${sim_pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null; done
  for link in "${links[@]}"; do rm -f "$link"; done
}
trap cleanup EXIT

# Starts a simulator with the given options and sets `pty` to its slave.
start_sim() {
  local name=$1 started=0
  shift
  start_sim_pty "$out/$name.sim" "$sim" "$@" --log "$out/$name.sim.log" >&2 || started=1
  sim_pids+=("$sim_pid")
  return "$started"
}

link_port() {  # link_port comN PTY
  local link=$WINEPREFIX/dosdevices/$1
  ln -sfn "$2" "$link"
  links+=("$link")
}

# The scenarios and their simulator options, from the program itself.
mapfile -t scenarios < <("$wine" "$exe" --list 2>/dev/null | tr -d '\r')
if [ ${#scenarios[@]} -eq 0 ]; then
  echo "run_e2e: focus_e2e.exe --list printed nothing (does Wine start?)" >&2
  exit 1
fi

names=()
e2e_pids=()
port_number=4  # COM4 up, past COM10 and COM12, which serve other checks below
network_url=""
for line in "${scenarios[@]}"; do
  name=${line%%|*}
  read -r -a options <<<"${line#*|}"
  if [ "$name" = network ]; then
    # The native simulator on a loopback TCP port; the DLL connects to it
    # with Winsock.
    "$sim" "${options[@]}" --log "$out/$name.sim.log" >"$out/$name.sim.out" 2>&1 &
    sim_pids+=($!)
    for _ in $(seq 100); do
      network_url=$(head -n 1 "$out/$name.sim.out" 2>/dev/null)
      [ -n "$network_url" ] && break
      sleep 0.1
    done
    [ -n "$network_url" ] || { echo "run_e2e: focus-sim --listen printed no address" >&2; exit 1; }
    echo "e2e $name: focus-sim ${options[*]} at $network_url"
    timeout 300 "$wine" "$exe" "$name" "$network_url" >"$out/$name.out" 2>"$out/$name.err" &
    e2e_pids+=($!)
    names+=("$name")
    continue
  fi
  start_sim "$name" "${options[@]}" || exit 1
  port=COM$port_number
  # From COM10 up a program names the port in the "\\.\" form.
  [ "$port_number" -ge 10 ] && port='\\.\'$port
  link_port "com$port_number" "$pty"
  port_of[$name]=$port
  pty_of[$name]=$pty
  port_number=$((port_number + 1))
  while [ "$port_number" -eq 10 ] || [ "$port_number" -eq 12 ]; do port_number=$((port_number + 1)); done
  args=("$name" "$port")
  if [ "$name" = basic ]; then
    # From COM10 up, the "\\.\" form of the name: the same line again.
    link_port com12 "$pty"
    args+=('\\.\COM12')
    # A line at another speed, with hardware flow control: focus_init must
    # set 115200 and leave the flow control as it found it.
    basic_pty=$pty
    stty -F "$pty" 9600 crtscts || exit 1
  fi
  echo "e2e $name: focus-sim ${options[*]:-(defaults)} on $pty as $port"
  timeout 300 "$wine" "$exe" "${args[@]}" >"$out/$name.out" 2>"$out/$name.err" &
  e2e_pids+=($!)
  names+=("$name")
done

for i in "${!names[@]}"; do
  name=${names[$i]}
  wait "${e2e_pids[$i]}"
  status=$?
  tr -d '\r' <"$out/$name.out" >"$out/$name.txt"
  summary=$(grep -E '^e2e: [0-9]+ passed, [0-9]+ failed$' "$out/$name.txt" | tail -n 1)
  if [ "$status" -eq 0 ] && [[ "$summary" =~ ^e2e:\ ([1-9][0-9]*)\ passed,\ 0\ failed$ ]]; then
    echo "ok   e2e: $name: ${BASH_REMATCH[1]} checks"
    passed=$((passed + 1))
  else
    echo "FAIL e2e: $name (exit $status): ${summary:-no summary}"
    sed 's/^/     /' "$out/$name.txt" | grep -E '^     (FAIL|note)' || true
    sed 's/^/     /' "$out/$name.err" | tail -n 5
    failed=$((failed + 1))
  fi
  grep '^note' "$out/$name.txt" | sed "s/^/     $name: /"
done

# What crossed the line, from the simulator's log: the single-focus and
# sys-info requests exactly as documented, written through WriteFile.
host_sent() { grep 'host->dev' "$out/basic.sim.log" | grep -q "  $1  "; }
check "wire: single focus request 5A 01 01 A1 01 94 61" host_sent "5A 01 01 A1 01 94 61"
check "wire: sys info request 5A 01 01 F5 01 AA A1" host_sent "5A 01 01 F5 01 AA A1"

# The line as focus_init left it (a pseudo-terminal keeps no data bits,
# parity or stop bits of its own, so the speed is what shows the change).
line=$(stty -F "$basic_pty" -a 2>/dev/null)
check "line: 115200 baud after focus_init (was 9600)" grep -q 'speed 115200 baud' <<<"$line"
check "line: hardware flow control kept (crtscts)" grep -Eq '(^|[[:space:]])crtscts' <<<"$line"

# focusctl.exe over the same kind of port, against the faults simulator
# (--refuse 0xA6 --silent 0xA7): exit codes 0 done, 2 usage, 3 cannot
# open, 4 refused, 5 no answer. From COM10 up the tool adds the "\\.\"
# that the library does not.
focusctl=$build/tools/focusctl.exe
if [ -n "${port_of[faults]:-}" ]; then
  link_port com10 "${pty_of[faults]}"
  faults_port=${port_of[faults]}
  focusctl_cases=(
    "0|--port $faults_port calib-save"
    "4|--port $faults_port laser-on 5"
    "5|--port $faults_port laser-off"
    "0|--port COM10 calib-save"
    "3|--port COM99 calib-save"
    "2|--sim calib-save"
  )
  for case in "${focusctl_cases[@]}"; do
    expected=${case%%|*}
    read -r -a arguments <<<"${case#*|}"
    timeout 60 "$wine" "$focusctl" "${arguments[@]}" >"$out/focusctl.out" 2>&1
    status=$?
    check "focusctl ${arguments[*]} -> exit $expected (got $status)" [ "$status" -eq "$expected" ]
  done
  check "focusctl --sim alone says it needs --sim-device" grep -q -- '--sim-device' "$out/focusctl.out"
fi

# focusctl.exe over a tcp:// line to the same native simulator.
if [ -n "$network_url" ]; then
  timeout 60 "$wine" "$focusctl" --port "$network_url" calib-save >"$out/focusctl.out" 2>&1
  status=$?
  check "focusctl --port $network_url calib-save -> exit 0 (got $status)" [ "$status" -eq 0 ]
fi
# focusctl.exe names the true cause, with every name as UTF-8 on a pipe.
# Wine turns the Linux arguments into the UTF-16 command line by the
# locale's character set: UTF-8 here.
focusctl_says() {  # focusctl_says EXIT TEXT ARG...: exits EXIT and prints TEXT, never "in use"
  local expected=$1 text=$2 status
  shift 2
  LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 "$wine" "$focusctl" "$@" >"$out/focusctl.says" 2>&1
  status=$?
  tr -d '\r' <"$out/focusctl.says"
  [ "$status" -eq "$expected" ] && grep -qF -- "$text" "$out/focusctl.says" && ! grep -q 'in use' "$out/focusctl.says"
}
check "focusctl --port C:\\windows: a directory, not a serial device (exit 3)" \
  focusctl_says 3 'C:\windows is a directory, not a serial device' --port 'C:\windows' laser-off
check "focusctl --sim-device COM20 --port COM20: refused before anything starts (exit 2)" \
  focusctl_says 2 '--sim-device and --port both name COM20' --sim --sim-device COM20 --port COM20 laser-off
check "focusctl --port 串口3: refused by name, in UTF-8 (exit 3)" \
  focusctl_says 3 'cannot open 串口3: the name has characters outside' --port 串口3 laser-off
check "focusctl --port COM3é: echoed as UTF-8 (exit 3)" focusctl_says 3 'no port is called COM3é' --port COM3é laser-off

# The prompt mode on the simulator's clock: from the frame that decides a
# call to the next request, which the scenario writes as soon as the call
# has returned. Printed, not judged: the scenario itself checks the bounds.
after_reply() {  # after_reply LOG PATTERN: the ms from each matching frame to the next request
  awk -v pattern="$2" '
    waiting && / host->dev / { print $1 - at; waiting = 0 }
    / dev->host / && $0 ~ pattern { at = $1; waiting = 1 }' "$1" | sort -n | tr '\n' ' '
}
if [ -f "$out/prompt.sim.log" ]; then
  echo "     prompt: next request after a laser_on ack (ms): $(after_reply "$out/prompt.sim.log" 'laser-on .* ack ok')"
  echo "     prompt: next request after the single focus completion (ms):" \
    "$(after_reply "$out/prompt.sim.log" 'single-focus .* focus result')"
fi

# focusctl.exe's text with the library's Chinese message (the device
# refuses the focus run): into a pipe as the UTF-8 bytes unchanged; on a
# terminal, where Wine gives the program a console, through WriteConsoleW,
# which Wine's console hands to the terminal as UTF-8.
if [ -n "${port_of[refused-focus]:-}" ]; then
  refused_port=${port_of[refused-focus]}
  timeout 60 "$wine" "$focusctl" --port "$refused_port" single-focus >"$out/focusctl.pipe" 2>&1
  check "focusctl into a pipe: 单次对焦被设备拒绝 as UTF-8" grep -q '单次对焦被设备拒绝' "$out/focusctl.pipe"
  # script(1) (bsdutils, always there) gives Wine a terminal.
  LANG=C.UTF-8 LC_ALL=C.UTF-8 timeout 60 script -qfec \
    "$wine $(printf '%q' "$focusctl") --port $refused_port single-focus" /dev/null >"$out/focusctl.console" 2>&1
  check "focusctl on a console: 单次对焦被设备拒绝 intact" grep -q '单次对焦被设备拒绝' "$out/focusctl.console"
fi

# Waits for a program run on a line of its own; true when it ended with
# every check passed. Its output, without Wine's CRs, in NAME.txt.
program_passed() {  # program_passed NAME PID
  local status
  wait "$2"
  status=$?
  tr -d '\r' <"$out/$1.out" >"$out/$1.txt"
  [ "$status" -eq 0 ] && grep -qE '^e2e: [1-9][0-9]* passed, 0 failed$' "$out/$1.txt"
}

# A line that hangs up under an open connection in the prompt mode: a socat
# pair, COM3 on one end; once the program has opened it, socat ends (both
# masters close: the line hangs up) and the program is told to go on. Its
# calls, a single focus with no limit among them, end at once with -5.
hangup_check() {
  local socat_pid i
  rm -f "$out/hang_a" "$out/hang_b" "$out/hangup.go"
  socat "pty,raw,echo=0,link=$out/hang_a" "pty,raw,echo=0,link=$out/hang_b" &
  socat_pid=$!
  for i in $(seq 100); do [ -e "$out/hang_a" ] && break; sleep 0.05; done
  link_port com3 "$(readlink -f "$out/hang_a")"
  mkfifo "$out/hangup.go"
  timeout 120 "$wine" "$exe" hangup COM3 <"$out/hangup.go" >"$out/hangup.out" 2>"$out/hangup.err" &
  local program=$!
  exec 3>"$out/hangup.go"
  for i in $(seq 600); do grep -q '^opened' "$out/hangup.out" 2>/dev/null && break; sleep 0.1; done
  kill -TERM "$socat_pid" 2>/dev/null
  wait "$socat_pid" 2>/dev/null
  # In a subshell: a program that already ended must not end this script
  # with SIGPIPE.
  (echo go >&3) 2>/dev/null
  exec 3>&-
  program_passed hangup "$program"
}
check "hung-up line: calls end at once with -5" hangup_check
grep -E '^(ok|FAIL|note)' "$out/hangup.txt" | sed 's/^/     hangup: /'

# A line that goes while a call waits on it: COM3 leads to a simulator
# that acknowledges a single focus and never completes it; once its log
# shows the acknowledgement sent, the simulator ends and its
# pseudo-terminal closes under the program's unlimited single focus, which
# must then return -5. Paced, then prompt; then COM3 leads to a new
# simulator, and the program opens the same name again.
vanish_check() {
  local round i program said
  rm -f "$out/vanish.go"
  mkfifo "$out/vanish.go"
  timeout 120 "$wine" "$exe" vanish COM3 <"$out/vanish.go" >"$out/vanish.out" 2>"$out/vanish.err" &
  program=$!
  exec 4>"$out/vanish.go"
  for round in paced prompt again; do
    start_sim "vanish-$round" --focus-ms 600000 || break
    link_port com3 "$pty"
    (echo up >&4) 2>/dev/null
    [ "$round" = again ] && break
    # The simulator acknowledged the single focus: the call waits.
    said=0
    for i in $(seq 600); do
      grep 'dev->host' "$out/vanish-$round.sim.log" 2>/dev/null | grep -q 'single-focus' && { said=1; break; }
      kill -0 "$program" 2>/dev/null || break
      sleep 0.1
    done
    kill -TERM "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    [ "$said" -eq 1 ] || break
    for i in $(seq 600); do
      grep -q "^ended $round" "$out/vanish.out" 2>/dev/null && break
      kill -0 "$program" 2>/dev/null || break
      sleep 0.1
    done
  done
  exec 4>&-
  program_passed vanish "$program"
}
check "a line that goes under a waiting call: -5 in both modes, the name opens again" vanish_check
grep -E '^(ok|FAIL|note)' "$out/vanish.txt" | sed 's/^/     vanish: /'

echo "e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
