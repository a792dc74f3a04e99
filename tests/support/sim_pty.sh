# A focus-sim on a pseudo-terminal of its own, for the test scripts;
# sourced, not run.

sim_pid=""
pty=""

# start_sim_pty FILES SIM [OPTION...]: SIM with its output in FILES.out and
# FILES.err; sets sim_pid, and pty to the pseudo-terminal it prints first.
# Fails, saying so, when none appears within 20 s (a loaded machine can be
# slow to start a process; the wait ends as soon as the name is there).
start_sim_pty() {
  local files=$1 sim=$2
  shift 2
  "$sim" "$@" >"$files.out" 2>"$files.err" &
  sim_pid=$!
  pty=""
  for _ in $(seq 400); do
    pty=$(head -n 1 "$files.out" 2>/dev/null)
    [ -n "$pty" ] && break
    sleep 0.05
  done
  [ -n "$pty" ] && [ -e "$pty" ] && return 0
  echo "$sim $* gave no pseudo-terminal"
  cat "$files.err"
  return 1
}

# Ends the simulator start_sim_pty started, if it runs.
stop_sim_pty() {
  [ -n "$sim_pid" ] && kill -TERM "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  sim_pid=""
}
