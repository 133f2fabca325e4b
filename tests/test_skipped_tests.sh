#!/usr/bin/env bash
# .ci/skipped_tests.sh over small ctest logs: every skip named with its test, and a failure
# only when a test that has to run skipped.
set -uo pipefail
report=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0

check() { # name, expected status, expected output, arguments...
    local name=$1 status=$2 expected=$3
    shift 3
    local out
    out=$("$report" "$@" 2>/dev/null)
    local got=$?
    if [ "$got" -ne "$status" ] || [ "$out" != "$expected" ]; then
        echo "FAIL: $name: status $got (wanted $status), output:"
        echo "$out"
        failures=$((failures + 1))
    fi
}

cat >"$dir/log" <<'LOG'
Start testing: Dec 24 12:15 UTC
----------------------------------------------------------
1/3 Testing: tst_driver
1/3 Test: tst_driver
Output:
----------------------------------------------------------
PASS   : TestDriver::probe()
<end of output>
2/3 Testing: tst_caller_switch
2/3 Test: tst_caller_switch
Output:
----------------------------------------------------------
SKIP   : TestCallerSwitch::initTestCase() starting as root through sudo or pkexec takes root
   Loc: [tests/tst_caller_switch.cpp(128)]
<end of output>
3/3 Testing: tst_privileges
3/3 Test: tst_privileges
Output:
----------------------------------------------------------
PASS   : TestPrivileges::succeeds(not set-id)
SKIP   : TestPrivileges::succeeds(set-uid root) posing as a set-id program takes root
<end of output>
LOG
skips="skipped: tst_caller_switch: TestCallerSwitch::initTestCase() starting as root through sudo or pkexec takes root
skipped: tst_privileges: TestPrivileges::succeeds(set-uid root) posing as a set-id program takes root"

check "not root: skips named, no failure" 0 "$skips" "$dir/log"
check "root: a needs-root test skipped" 1 "$skips" "$dir/log" tst_privileges tst_caller_switch
check "root: only other tests must run" 0 "$skips" "$dir/log" tst_driver
grep -v '^SKIP' "$dir/log" >"$dir/clean"
check "root: nothing skipped" 0 "" "$dir/clean" tst_privileges tst_caller_switch

[ "$failures" -eq 0 ] && echo "all checks passed"
exit "$failures"
