#!/usr/bin/env bash
# scripts/run-stages.sh (the runner of .ci/run) with made-up stages: every
# stage runs after a failure, in order; the table names each result and
# time; the exit status is 1 exactly when a stage failed.
#
#   run_stages_test.sh ROOT
set -uo pipefail
root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$root/tests/support/checks.sh"
runner=$root/scripts/run-stages.sh

# Mixed stages; each records that it ran. Lines: the runner's whole output,
# then its exit status.
"$runner" "echo one >>'$work/ran'" \
  "echo two >>'$work/ran'; echo broken; exit 3" \
  "echo three >>'$work/ran'; echo 'SKIPPED: no 32-bit kernel here'; exit 77" \
  "echo four >>'$work/ran'; exit 77" \
  "echo five >>'$work/ran'" >"$work/mixed.out" 2>&1
echo "exit $?" >>"$work/mixed.out"

row() {  # row STAGE-WORD RESULT: the table has that stage's row with a time
  grep -E "^echo $1 .* [0-9]+ s  $2\$" "$work/mixed.out"
}
check "every stage ran, in order, after a failure" \
  diff <(printf '%s\n' one two three four five) "$work/ran"
check "a stage's output is shown" grep -x broken "$work/mixed.out"
check "a passed stage's row" row one passed
check "a failed stage's row names its exit status" row two 'FAILED \(exit 3\)'
check "a skipped stage's row gives its reason" row three 'skipped: no 32-bit kernel here'
check "a skipped stage without a reason says so" row four 'skipped: no reason given'
check "the stages after a failure have rows" row five passed
check "the table comes after the last stage's output" \
  sh -c "[ \$(grep -n '^stage  *time  result\$' '$work/mixed.out' | cut -d: -f1) -gt \
              \$(grep -n '^=== echo five' '$work/mixed.out' | cut -d: -f1) ]"
check "a failed stage fails the run" grep -x 'exit 1' "$work/mixed.out"

"$runner" true "echo 'SKIPPED: not here'; exit 77" >"$work/clean.out" 2>&1
echo "exit $?" >>"$work/clean.out"
check "passed and skipped stages alone pass the run" grep -x 'exit 0' "$work/clean.out"

echo "run-stages: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
