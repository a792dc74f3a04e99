#!/usr/bin/env bash
# Compiles tests/pascal/focus_unit_test.pas with examples/pascal/focus.pas
# (Free Pascal, linked against LIBDIR's libfocus.so) in WORK and runs it
# against two simulators of its own: one that answers everything and one
# that refuses laser-off and fails a single focus with code 7.
#
#   run_pascal_test.sh SOURCE_DIR LIBDIR FOCUS_SIM WORK
set -euo pipefail

source_dir=$1 libdir=$2 sim=$3 work=$4
command -v fpc >/dev/null || { echo "run_pascal_test: fpc is not installed (scripts/install-deps.sh native)" >&2; exit 1; }
mkdir -p "$work"
fpc -v0 -Sew -Fu"$source_dir/examples/pascal" -Fl"$libdir" -FE"$work" -FU"$work" \
  "$source_dir/tests/pascal/focus_unit_test.pas"

pids=()
fifos=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -f "${fifos[@]}"
}
trap cleanup EXIT
start_sim() {  # start_sim OPTION...: prints the simulator's port
  local lines
  lines=$(mktemp -u)
  mkfifo "$lines"
  fifos+=("$lines")
  "$sim" "$@" >"$lines" &
  pids+=($!)
  local port
  read -r port <"$lines" || { echo "run_pascal_test: focus-sim did not start" >&2; exit 1; }
  echo "$port"
}
# Not $(start_sim): the simulator must stay a child of this shell.
start_sim >"$work/plain.port"
start_sim --fail-code 7 --refuse laser-off >"$work/faulty.port"
LD_LIBRARY_PATH="$libdir" "$work/focus_unit_test" "$(cat "$work/plain.port")" "$(cat "$work/faulty.port")"
