#!/usr/bin/env bash
# Checks bench/guest/run_in_guest.sh end to end in a few short guest runs: the safety marker,
# output and exit status, signals and the time limit, users and groups, device modes, the
# module choice, copies, the register trace and the port's interrupt with and without an IRQ.
# Slow (about half a minute), so not in CTest; nothing here touches this machine's ports.
# Usage: bench/guest/self_check.sh
set -euo pipefail
cd "$(dirname "$0")/../.."

runner=bench/guest/run_in_guest.sh
scripts/deps.sh gcc || dpkg-query -W gcc >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/irq_check" bench/guest/irq_check.c

passed=0
failed=0
# check NAME COMMAND...: one line for the result.
check() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok   $name"
    else
        failed=$((failed + 1))
        echo "FAIL $name"
    fi
}
has() { grep -qE -- "$1" "$work/out"; }
# run ARGS...: the runner's output in $work/out, its exit status in $status.
run() {
    status=0
    "$runner" "$@" >"$work/out" 2>&1 || status=$?
}
saw() {
    echo "---- $1" >>"$work/log"
    cat "$work/out" >>"$work/log"
}

# On this machine the guest's launcher and the raw-I/O programs refuse to start. As root the
# launcher gets a mount namespace of its own, so that even a broken guard mounts nothing here.
launcher=(sh bench/guest/guest_init.sh)
[ "$(id -u)" -ne 0 ] || launcher=(unshare --mount --propagation private "${launcher[@]}")
status=0
"${launcher[@]}" >"$work/out" 2>&1 || status=$?
check "the launcher refuses outside the VM" test "$status" -eq 125
status=0
"$work/irq_check" 1 >"$work/out" 2>&1 || status=$?
check "irq_check refuses outside the VM" test "$status" -eq 2

cat >"$work/probe.sh" <<'PROBE'
#!/bin/sh
id
ls -l /dev/parport0 /dev/lp0 2>&1
[ -w /dev/parport0 ] && echo "parport0 writable" || echo "parport0 not writable"
echo "irq $(cat /proc/sys/dev/parport/parport0/irq 2>/dev/null || echo absent)"
echo "modules: $(cut -d' ' -f1 /proc/modules | sort | tr '\n' ' ')"
echo "cwd $(pwd) args [$1] [$2] FOO [$FOO]"
cat /opt/copied 2>/dev/null
echo "to stderr" >&2
exit 3
PROBE
chmod +x "$work/probe.sh"
echo "copied content" >"$work/copied"

run --modules +lp --copy "$work/copied:/opt/copied" --env "FOO=a 'b'" -- \
    "$work/probe.sh" "one two" "it's"
saw "root, +lp"
check "the program's exit status" test "$status" -eq 3
check "the status line" has '^== probe.sh exit status 3$'
check "stdout and stderr" bash -c "grep -q '^uid=0(root)' '$work/out' && grep -q '^to stderr' '$work/out'"
check "arguments and environment quoted" has "^cwd /root args \[one two\] \[it's\] FOO \[a 'b'\]$"
check "a copied file" has '^copied content$'
check "+lp loads lp after the default" has '^modules: lp parport parport_pc ppdev $'
check "the nodes for group lp, 0660" bash -c "grep -qE '^crw-rw---- .* lp .*/dev/parport0$' '$work/out' && grep -qE '^crw-rw---- .* lp .*/dev/lp0$' '$work/out'"
check "the trace's summary" has '^# summary: 0 accesses in the run; the program ran'

run --user 1000:1000:7,20 -- "$work/probe.sh"
saw "user 1000"
check "a user with groups" has '^uid=1000\(user\) gid=1000\(user\) groups=7\(lp\),20\(dialout\)$'
check "group lp may write the node" has '^parport0 writable$'
check "the user's home" has '^cwd /home/user '

run --user 1000:1000:- --devmode 0600 -- "$work/probe.sh"
saw "user 1000 without groups, 0600"
check "a user without groups" has '^uid=1000\(user\) gid=1000\(user\)$'
check "--devmode" bash -c "grep -qE '^crw------- .*/dev/parport0$' '$work/out' && grep -q '^parport0 not writable$' '$work/out'"

run --modules none -- "$work/probe.sh"
saw "no modules"
check "--modules none" bash -c "grep -q '^modules: $' '$work/out' && grep -q '^irq absent$' '$work/out'"

cat >"$work/signal.sh" <<'SIGNAL'
#!/bin/sh
kill -USR1 $$
SIGNAL
chmod +x "$work/signal.sh"
run -- "$work/signal.sh"
saw "signal"
check "a signal's exit status" bash -c "[ $status -eq 138 ] && grep -q 'killed by signal 10, exit status 138' '$work/out'"

started=$SECONDS
run --seconds 1 -- /bin/sleep 60
saw "time limit"
check "the time limit" bash -c "[ $status -eq 143 ] && grep -q 'stopped at the time limit of 1 s, exit status 143' '$work/out'"
check "the time limit ends the run early" test $((SECONDS - started)) -lt 40

run --irq 7 --trace "$work/trace" -- "$work/irq_check" 5
saw "irq 7"
cat "$work/trace" >>"$work/log"
check "every strobe interrupts with irq=7" bash -c "[ $status -eq 0 ] && grep -q '^strobes 5 interrupts 5 readable 5$' '$work/out'"
check "the trace of the strobes" bash -c "[ \$(grep -cE '^ *[0-9.]+ W CONTROL  0x1c$' '$work/trace') -ge 5 ] && [ \$(grep -cE '^ *[0-9.]+ R STATUS ' '$work/trace') -eq 5 ]"
check "the trace's summary counts the run" grep -qE '^# summary: [0-9]+ accesses in the run, R STATUS 5, W CONTROL [0-9]+; ' "$work/trace"

run --irq none -- "$work/irq_check" 2
saw "irq none"
check "no interrupt with irq=none" bash -c "[ $status -eq 1 ] && grep -q '^strobes 2 interrupts 0 readable 0$' '$work/out'"

if [ "$failed" -gt 0 ]; then
    echo "the runs' output:"
    cat "$work/log"
fi
echo "self-check: $passed checks passed, $failed failed"
[ "$failed" -eq 0 ]
