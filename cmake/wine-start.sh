#!/bin/sh
# Runs a test program under wine, as the Windows build's emulator:
#   sh wine-start.sh WINE PROGRAM [ARGUMENT...]
#
# Now and then wine fails to start a program at all: it exits with a failure
# within milliseconds and prints nothing, not even the line that every test
# program prints first (seen once in CI, in a run of tests that only skip).
# Such a run is started again, twice at most, and says so on standard error.
# A run that printed anything is the program's own: its output and its status
# stand as they are.
set -u
out=$(mktemp) && err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3; do
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    break
  fi
  echo "wine-start: $2 printed nothing and failed with status $status (attempt $attempt)" >&2
done
cat "$out"
cat "$err" >&2
exit "$status"
