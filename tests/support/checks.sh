# The check runner the test scripts share; sourced, not run. The caller
# sets `work` (a private folder) and may set `label`, which each line then
# carries. Counts the outcomes in `passed` and `failed`.

passed=0
failed=0

check() {  # check NAME COMMAND...: one line per check, the end of a failure's output below it
  local name=$1
  shift
  if "$@" >"$work/check.out" 2>&1; then
    echo "ok   ${label:+$label: }$name"
    passed=$((passed + 1))
  else
    echo "FAIL ${label:+$label: }$name"
    sed 's/^/     /' "$work/check.out" | tail -n 40
    failed=$((failed + 1))
  fi
}

wait_for() {  # wait_for SECONDS COMMAND...: until COMMAND succeeds, polled every 0.1 s; false at the bound
  local limit=$(($1 * 10))
  shift
  for _ in $(seq "$limit"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
