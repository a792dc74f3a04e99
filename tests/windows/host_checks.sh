# What the Windows host checks share; sourced, not run. The caller sets
# `label` (the name its lines carry), `work` (a private folder) and `wine`,
# and exports WINEPREFIX.

# shellcheck source=../support/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/checks.sh"
sim_pid=""
sim_link=""

stop_sim() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  sim_pid=""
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
  "$sim" ${SIM_OPTIONS:-} >"$work/sim.out" 2>"$work/sim.err" &
  sim_pid=$!
  for _ in $(seq 100); do
    pty=$(head -n 1 "$work/sim.out" 2>/dev/null)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  [ -n "$pty" ] && [ -e "$pty" ] || { echo "focus-sim gave no pseudo-terminal"; cat "$work/sim.err"; return 1; }
  sim_link=$WINEPREFIX/dosdevices/com$port
  ln -sfn "$pty" "$sim_link"
  timeout 120 "$wine" "$@" | tr -d '\r' >"$work/host.out" 2>&1
  local status=${PIPESTATUS[0]}
  cat "$work/host.out"
  stop_sim
  [ "$status" -eq 0 ] && grep -q "$expected" "$work/host.out"
}
