# The tally of the comparison scripts: `record NAME COMMAND...` counts the
# check that COMMAND decides and names it when it fails; `report_checks`
# writes the counts and fails when any check failed. Sourced, not run.
passed=0
failed=0

record() {  # NAME, then the command that decides
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAILED: $name"
  fi
}

report_checks() {
  echo "$passed passed, $failed failed"
  ((failed == 0))
}
