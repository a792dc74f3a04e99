# What the Windows host checks share; sourced, not run. The caller sets
# `label` (the name its lines carry), `work` (a private folder) and `wine`,
# and exports WINEPREFIX.

# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
# shellcheck source=../support/sim_pty.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/sim_pty.sh"
# shellcheck source=wine_serial_guard.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_serial_guard.sh"
sim_link=""

stop_sim() {
  stop_sim_pty
  [ -n "$sim_link" ] && rm -f "$sim_link"
  sim_link=""
}

# run_host_on_sim SIM N EXPECTED PROGRAM ARG...: a focus-sim (options in
# SIM_OPTIONS) on Wine's COMn, then PROGRAM under Wine; passes when the
# program exits 0 and prints a line matching EXPECTED.
run_host_on_sim() {
  local sim=$1 port=$2 expected=$3 pty=""
  shift 3
  # shellcheck disable=SC2086
  start_sim_pty "$work/sim" "$sim" ${SIM_OPTIONS:-} || return 1
  unmap_machine_serial_ports || return 1
  sim_link=$WINEPREFIX/dosdevices/com$port
  ln -sfn "$pty" "$sim_link"
  timeout 120 "$wine" "$@" | tr -d '\r' >"$work/host.out" 2>&1
  local status=${PIPESTATUS[0]}
  cat "$work/host.out"
  stop_sim
  [ "$status" -eq 0 ] && grep -q "$expected" "$work/host.out"
}
