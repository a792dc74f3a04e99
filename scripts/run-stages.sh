#!/usr/bin/env bash
# Runs each stage (a shell command) in turn, whatever the earlier ones did,
# then prints one table: each stage's result and time. A stage that exits
# with 77 was skipped; its reason is the last line it printed that starts
# with "SKIPPED". Exits 1 when any stage failed.
#
#   run-stages.sh COMMAND...
set -uo pipefail

log=$(mktemp)
trap 'rm -f "$log"' EXIT
names=() results=() times=()
any_failed=no
for stage in "$@"; do
  echo "=== $stage"
  start=$SECONDS
  bash -c "$stage" 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  case $status in
    0) result=passed ;;
    77)
      why=$(sed -n 's/^SKIPPED:* *//p' "$log" | tail -n 1)
      result="skipped: ${why:-no reason given}" ;;
    *) result="FAILED (exit $status)" any_failed=yes ;;
  esac
  names+=("$stage") results+=("$result") times+=("$((SECONDS - start)) s")
done

width=5
for name in "${names[@]}"; do [ ${#name} -gt "$width" ] && width=${#name}; done
echo
printf "%-${width}s  %8s  %s\n" stage time result
for i in "${!names[@]}"; do
  printf "%-${width}s  %8s  %s\n" "${names[$i]}" "${times[$i]}" "${results[$i]}"
done
[ "$any_failed" = no ]
