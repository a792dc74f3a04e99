#!/usr/bin/env bash
# Runs COMMAND... with the port of a focus-sim of its own as its last
# argument, and stops the simulator afterwards.
#
#   with-simulator.sh FOCUS_SIM COMMAND...
set -euo pipefail

sim=$1
shift
lines=$(mktemp -u)
mkfifo "$lines"
"$sim" >"$lines" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -f "$lines"' EXIT
exec 3<"$lines"
read -r port <&3 || { echo "with-simulator: focus-sim did not start" >&2; exit 1; }
"$@" "$port"
