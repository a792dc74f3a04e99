#!/usr/bin/env bash
# focusctl.exe panel under Wine, reached from the Linux side on loopback.
# Each panel drives the simulator inside focusctl.exe over a socat pair of
# pseudo-terminals mapped to two Wine COM ports (--sim --sim-device COMn
# --port COMm). Two panels run side by side:
#   page:  --rate 200 panel --open. The start page: in %LOCALAPPDATA%\focus,
#          only its user may read it (under Wine: no group or other bits),
#          the URL inside and not on the opener's command line. The HTTP
#          refusals with curl (no token, the token in the query, a foreign
#          Host, a foreign Origin, a head over 8 kB, beside a request that
#          passes), then the page in headless Chromium (panel_page.mjs).
#          Then the console closes (CTRL_CLOSE_EVENT): exit 0, the start
#          page removed.
#   stall: --silent single-focus panel. A single focus with a 10 s limit
#          runs when Ctrl-C comes: the call is cancelled and the panel ends
#          with 0, long before that limit.
# How the events arrive: Ctrl-C is SIGINT to the Windows process itself,
# which Wine turns into CTRL_C_EVENT for its console handler; the console's
# closing is delivered by console_close.exe (built here from
# console_close.c), which starts the panel and, when told, starts a thread
# in its process at kernel32's CtrlRoutine with CTRL_CLOSE_EVENT, as
# Windows's console does. Wine has no console window to close.
#
#   run_panel.sh ARCH WIN_BUILD NATIVE_BUILD     (ARCH: x86_64 or i686)
#
# WINEPREFIX must name a prefix that wineboot has set up. The browser and
# playwright-core come from the native build's panel tests.
set -uo pipefail

arch=$1
build=$(cd "$2" && pwd)
native=$(cd "$3" && pwd)
: "${WINEPREFIX:?WINEPREFIX must be set}"
export WINEDEBUG=${WINEDEBUG:--all}
wine=${WINE:-wine}
here=$(cd "$(dirname "$0")" && pwd)
focusctl_exe=$build/tools/focusctl.exe
modules=$native/tests/panel/node_modules
out=$build/panel-exe
mkdir -p "$out"
rm -rf "${out:?}"/*
work=$out
label=panel.exe-$arch
# shellcheck source=../support/checks.sh
source "$here/../support/checks.sh"
# shellcheck source=wine_serial_guard.sh
source "$here/wine_serial_guard.sh"
unmap_machine_serial_ports || exit 1

for file in "$focusctl_exe" "$modules/playwright-core/package.json"; do
  [ -e "$file" ] || { echo "run_panel: $file is missing" >&2; exit 2; }
done
chromium=$(command -v chromium) || { echo "run_panel: chromium is missing" >&2; exit 2; }
"$arch-w64-mingw32-gcc" -municode -O1 -Wall -Wextra -Werror -o "$out/console_close.exe" "$here/console_close.c" ||
  exit 2

pids=()
links=()
cleanup() {
  exec 7>&- 2>/dev/null
  for pid in $(pgrep -f -- "--log $out/" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  for link in "${links[@]}"; do rm -f "$link"; done
}
trap cleanup EXIT

pair() {  # pair NAME COM_SIM COM_HOST: a socat pair, its ends mapped
  socat "pty,raw,echo=0,link=$out/$1_sim" "pty,raw,echo=0,link=$out/$1_host" &
  pids+=($!)
  wait_for 20 test -e "$out/$1_sim" -a -e "$out/$1_host" || return 1
  ln -sfn "$out/$1_sim" "$WINEPREFIX/dosdevices/$2"
  ln -sfn "$out/$1_host" "$WINEPREFIX/dosdevices/$3"
  links+=("$WINEPREFIX/dosdevices/$2" "$WINEPREFIX/dosdevices/$3")
}

url_of() { grep -ao 'http://[^ ]*/#token=[0-9a-f]*' "$out/$1.out" | head -n 1; }
status_of() { cat "$out/$1.status" 2>/dev/null; }
ended() { [ -s "$out/$1.status" ]; }

# The desktop's opener as Wine's browser launcher finds it on the PATH: it
# writes down its arguments, the file's mode and the file.
mkdir -p "$out/bin"
cat >"$out/bin/xdg-open" <<SCRIPT
#!/bin/sh
file=\${1#file://}
{ echo "args: \$*"; stat -c '%a' "\$file"; cat "\$file"; } >"$out/opened.part"
mv "$out/opened.part" "$out/opened"
SCRIPT
chmod +x "$out/bin/xdg-open"

# A prefix made without Wine's HTML engine (no Gecko) leaves .html without
# a handler: give it Wine's browser launcher, as a desktop has a default
# browser.
"$wine" reg add 'HKCR\.html' /ve /d htmlfile /f >/dev/null 2>&1

# Ports of their own for each architecture, which run side by side.
case $arch in
  x86_64) ports=(31 32 33 34) ;;
  i686) ports=(35 36 37 38) ;;
  *) echo "run_panel: unknown architecture $arch" >&2; exit 2 ;;
esac
pair page "com${ports[0]}" "com${ports[1]}" || { echo "run_panel: socat made no pair" >&2; exit 1; }
pair stall "com${ports[2]}" "com${ports[3]}" || { echo "run_panel: socat made no pair" >&2; exit 1; }

# page: behind console_close.exe, which waits for a line on fd 7.
mkfifo "$out/close.fifo"
(cd "$out" && PATH="$out/bin:$PATH" timeout 300 "$wine" "$out/console_close.exe" "$focusctl_exe" \
  --sim --sim-device "COM${ports[0]}" --port "COM${ports[1]}" --rate 200 --log "$out/page.log" panel --open \
  <"$out/close.fifo" >"$out/page.out" 2>"$out/page.err"; echo $? >"$out/page.status") &
pids+=($!)
exec 7>"$out/close.fifo"
(cd "$out" && timeout 300 "$wine" "$focusctl_exe" --sim --sim-device "COM${ports[2]}" --port "COM${ports[3]}" \
  --silent single-focus --log "$out/stall.log" panel >"$out/stall.out" 2>"$out/stall.err"
  echo $? >"$out/stall.status") &
pids+=($!)

started() { [ -n "$(url_of "$1")" ] || [ -n "$(status_of "$1")" ]; }
wait_for 90 started page
wait_for 90 started stall
for name in page stall; do
  check "$name: prints its URL" test -n "$(url_of "$name")" || { cat "$out/$name.err" >&2; exit 1; }
done

# --- page: the start page, the refusals, the browser ---
url=$(url_of page)
token=${url##*#token=}
host=${url#http://}
host=${host%%/*}
port=${host##*:}
check "listens on loopback" grep -q '^127\.0\.0\.1:' <<<"$host"
wait_for 30 test -e "$out/opened"
opened=$(cat "$out/opened" 2>/dev/null)
start_file=$(sed -n 's/^args: //p' <<<"$opened")
start_file=${start_file#file://}
local_app_data=$(cd "$out" && "$wine" cmd.exe /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
local_app_data=$(cd "$out" && "$wine" winepath -u "$local_app_data" 2>/dev/null)
check "--open: the start page lies in %LOCALAPPDATA%\\focus ($start_file)" \
  test "$(dirname "$start_file")" = "${local_app_data%/}/focus"
# Wine keeps no access list on a file: it maps the list it is given to the
# file's mode, where "nobody else" shows as no bits for others (a file made
# without the list gets the umask's 644).
check "--open: the start page is for its user only (mode $(sed -n 2p <<<"$opened"))" \
  grep -qx '[67][0-7]0' <<<"$(sed -n 2p <<<"$opened")"
check "--open: the page holds the URL" grep -qF "url=$url\"" <<<"$opened"
check "--open: the token is not on the opener's command line" bash -c '! grep -q -- "$1" <<<"$2"' _ "$token" \
  "$(sed -n 1p <<<"$opened")"
check "--open: the start page is there while the panel runs" test -f "$start_file"

code() {  # code [CURL ARGS...]: the HTTP status of a request to the panel
  curl -s -o /dev/null -w '%{http_code}' --max-time 20 "$@"
}
api=http://$host/api/commands
refusals=(
  "403|no token|$api"
  "403|the token in the query|http://$host/api/commands?token=$token"
  "403|a foreign Host|-H Authorization:_Bearer_$token -H Host:_attacker.example:$port $api"
  "403|a foreign Origin|-H Authorization:_Bearer_$token -H Origin:_http://attacker.example $api"
  "431|a head over 8 kB|-H Authorization:_Bearer_$token -H X-Pad:_$(head -c 9000 /dev/zero | tr '\0' a) $api"
  "200|the token as a Bearer header|-H Authorization:_Bearer_$token $api"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r expected what args <<<"$row"
  read -ra argv <<<"$args"
  argv=("${argv[@]//_/ }")
  got=$(code "${argv[@]}")
  check "curl: $what: $expected (got $got)" test "$got" = "$expected"
done
check "curl: nothing refused reached the line" bash -c '! grep -q "host->dev" "$1"' _ "$out/page.log"

PANEL_URL=$url SIM_LOG=$out/page.log PANEL_NODE_MODULES=$modules CHROMIUM=$chromium \
  timeout 150 node "$here/panel_page.mjs" >"$out/browser.out" 2>&1
check "the page in headless Chromium (panel_page.mjs)" bash -c '[ "$1" -eq 0 ] || { cat "$2"; exit 1; }' _ $? \
  "$out/browser.out"

# --- stall: Ctrl-C during a call ---
stall_url=$(url_of stall)
stall_host=${stall_url#http://}
stall_host=${stall_host%%/*}
curl -s --max-time 30 -H "Authorization: Bearer ${stall_url##*#token=}" -H 'Content-Type: application/json' \
  -d '{"name": "single-focus", "args": [10000]}' "http://$stall_host/api/call" >"$out/stall.call" 2>&1 &
pids+=($!)
sent_focus() { grep 'host->dev' "$out/stall.log" 2>/dev/null | grep -q 'single-focus'; }
check "stall: the single focus reaches the line" wait_for 30 sent_focus
ctrl_c_at=$SECONDS
# SIGINT to the Windows process itself: not to timeout, wine's launcher or
# start.exe, whose command lines hold the same arguments.
for pid in $(pgrep -f -- "focusctl\.exe --sim .*--log $out/stall\.log"); do
  grep -Eq '^(timeout|start\.exe)' "/proc/$pid/cmdline" 2>/dev/null || kill -INT "$pid"
done

wait_for 60 ended stall
took=$((SECONDS - ctrl_c_at))
check "stall: Ctrl-C during a 10 s call ends the panel with 0 (got $(status_of stall)) before that limit (${took} s)" \
  test "$(status_of stall)" = 0 -a "$took" -lt 10

# --- page: the console closes ---
echo close >&7
exec 7>&-
close_at=$SECONDS
wait_for 60 ended page
echo "     the console's closing to the end of the Wine process: $((SECONDS - close_at)) s"
check "page: the console's closing is delivered" grep -q 'CTRL_CLOSE_EVENT delivered' "$out/page.err"
check "page: the console's closing ends the panel with 0 (got $(status_of page))" test "$(status_of page)" = 0
check "page: the start page is removed at the end" test ! -e "$start_file"

echo "panel.exe-$arch: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
