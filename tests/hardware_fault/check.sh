#!/usr/bin/env bash
# Every kind of fault ends the faulting program with the guard's status and
# its one-line report, including a fault the loader would swallow at exit.
set -uo pipefail
emulator=$1 program=$2 expected_status=$3
failed=0
for where in unload main thread; do
  output=$("$emulator" "$program" "$where" 2>&1)
  status=$?
  if [ "$status" -ne "$expected_status" ] || ! grep -q "hardware fault 0xc0000005" <<<"$output"; then
    echo "fault in $where: status $status, expected $expected_status with a report; output:"
    echo "$output"
    failed=1
  fi
done
# Without a fault the program passes, so the status above is the fault's.
"$emulator" "$program" none || { echo "no fault: status $?"; failed=1; }
exit $failed
