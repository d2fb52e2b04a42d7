#!/usr/bin/env bash
# The four stages of `make test`, each run to its end even when one before it
# failed, then one line for all of them: passed or failed, how many tests,
# how long. Exits 1 when a stage failed.
# Arguments: the make program, then the stages' targets.
set -uo pipefail
make_program=$1
shift
logdir=$(mktemp -d "${TMPDIR:-/tmp}/vyr-test-XXXXXX")
summary=()
failed=0
for stage in "$@"; do
  start=$(date +%s)
  "$make_program" --no-print-directory "$stage" 2>&1 | tee "$logdir/$stage.log"
  status=${PIPESTATUS[0]}
  seconds=$(($(date +%s) - start))
  counts=$(grep -Eo '[0-9]+ tests failed out of [0-9]+' "$logdir/$stage.log" | tail -1)
  counts=${counts:+, $counts}
  name=${stage#test-}
  if [ "$status" -eq 0 ]; then
    summary+=("$name passed (${seconds} s${counts})")
  else
    summary+=("$name FAILED (${seconds} s${counts})")
    failed=1
  fi
done
rm -rf "$logdir"
line=$(printf '%s; ' "${summary[@]}")
echo "vyr test: ${line%; }"
exit $failed
