#!/bin/sh
# The guest's /init, under busybox sh: loads the parport modules the run asks for, sets the
# device nodes as udev would, runs the program as the given user within its time limit and
# sends its output and exit status to the host over the second serial line. Made for the
# throwaway VM of bench/guest/run_in_guest.sh, which puts its settings into /run.conf:
# MODULES, DEVMODE, SETCAP, PROGRAM, COMMAND, RUN_CWD, RUN_UID, RUN_GID, SECONDS_LIMIT,
# MARKER_PORT, VERBOSE.
# shellcheck disable=SC2153,SC2154 # those come from /run.conf

# busybox's applets first: a copied program of the same name is for the program, not this script.
export PATH=/busybox:/usr/bin:/usr/sbin

[ -e /proc/cmdline ] || mount -t proc proc /proc
# This script loads drivers and reads the port's registers: only inside the runner's VM, whose
# kernel command line carries the marker, never on a machine of its own.
case " $(cat /proc/cmdline 2>/dev/null) " in
*" lptpanel_guest=1 "*) ;;
*)
    echo "guest_init.sh: runs only as the /init of bench/guest/run_in_guest.sh's VM" >&2
    exit 125
    ;;
esac
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/pts /dev/shm /tmp /run/lock /var/tmp
ln -s ../run/lock /var/lock
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
chmod 1777 /tmp /dev/shm /run/lock /var/tmp
# The raw path's lock, as the package's tmpfiles.d makes it at boot.
mkdir -p /run/lptpanel
: >/run/lptpanel/0x378.lock
chmod 755 /run/lptpanel
chmod 644 /run/lptpanel/0x378.lock
echo "lptpanel-guest: up" >/dev/ttyS0

# shellcheck source=/dev/null
. /run.conf
[ "$RUN_UID" = 0 ] || chown "$RUN_UID:$RUN_GID" /home/user

console=/dev/ttyS0
results=/dev/ttyS1
stty -F "$results" raw -echo 115200 2>/dev/null

# end STATUS: hands the output and the status line to the host and powers off.
end() {
    cat /tmp/output >"$results" 2>/dev/null
    printf '\n== lptpanel-guest exit %s %s\n' "$1" "${2:-}" >"$results"
    sync
    poweroff -f
    sleep 10
}

: >/tmp/output
say() { echo "$*" >>/tmp/output; }

# One read of the port's last register (base + 7), which QEMU emulates without any effect: the
# trace's markers of the program's start and end.
mark() { dd if=/dev/port of=/dev/null bs=1 skip="$MARKER_PORT" count=1 2>/dev/null; }

# MODULES: one "name parameters..." a line, dependencies first.
if [ -n "$MODULES" ]; then
    echo "$MODULES" | while read -r name parameters; do
        [ -n "$name" ] || continue
        # shellcheck disable=SC2086 # the parameters are words of their own
        if ! insmod "/modules/$name.ko" $parameters 2>>/tmp/output; then
            say "== lptpanel-guest: insmod $name $parameters failed"
            echo failed >/tmp/modules-failed
        fi
    done
    [ -e /tmp/modules-failed ] && end 125 runner
fi

# As udev sets them on Debian: the port's nodes for group lp, /dev/port for group kmem.
for node in /dev/parport* /dev/lp*; do
    [ -e "$node" ] || continue
    chgrp 7 "$node"
    chmod "$DEVMODE" "$node"
done
chgrp 15 /dev/port && chmod 0640 /dev/port

if [ -n "$SETCAP" ]; then
    setcap "$SETCAP" "$PROGRAM" 2>>/tmp/output || {
        say "== lptpanel-guest: setcap $SETCAP $PROGRAM failed"
        end 125 runner
    }
fi

cd "$RUN_CWD" 2>/dev/null || cd /

# The watchdog is started first: an asynchronous list ignores SIGINT and SIGQUIT, and the
# program, run in the foreground, must not.
(
    sleep "$SECONDS_LIMIT"
    program=$(cat /tmp/program.pid)
    kill -TERM "$program" 2>/dev/null && : >/tmp/time-limit
    sleep 3
    kill -KILL "$program" 2>/dev/null
) &
watchdog=$!

[ -n "$VERBOSE" ] && echo "lptpanel-guest: running $COMMAND" >"$console"
# COMMAND: env, the program's environment, setpriv for another user, the program and its
# arguments, each word quoted by the host. The pid noted is the program's, through the execs.
eval "set -- $COMMAND"
mark
# shellcheck disable=SC2016 # $$ is the inner shell's
sh -c 'echo $$ >/tmp/program.pid; exec "$@"' sh "$@" </dev/null >>/tmp/output 2>&1
status=$?
mark
kill "$watchdog" 2>/dev/null
how=""
[ -e /tmp/time-limit ] && how=time-limit
end "$status" "$how"
