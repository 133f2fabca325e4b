#!/usr/bin/env bash
# Names every test function that skipped in a ctest log (Testing/Temporary/LastTest.log), one
# line each: "TEST: Class::function(row) reason". ctest counts a Qt Test skip as a pass.
# Usage: .ci/skipped_tests.sh LOG [TEST...]
# With TESTs given (those that need root, for a run as root), exits 1 when one of them skipped.
set -euo pipefail
log=$1
shift
must_run=" $* "

failed=0
current=
while IFS= read -r line; do
    if [[ $line =~ ^[0-9]+/[0-9]+\ Test:\ (.+)$ ]]; then
        current=${BASH_REMATCH[1]}
    elif [[ $line =~ ^SKIP\ +:\ (.*)$ ]]; then
        echo "skipped: $current: ${BASH_REMATCH[1]}"
        if [[ $must_run == *" $current "* ]]; then
            failed=1
        fi
    fi
done <"$log"

if [ "$failed" -ne 0 ]; then
    echo "a test that needs root skipped although it ran as root" >&2
fi
exit "$failed"
