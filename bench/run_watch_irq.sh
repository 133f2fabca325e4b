#!/usr/bin/env bash
# `lptctl run --watch` on Linux's own parport_pc + ppdev inside the project's QEMU runner
# (bench/guest/run_in_guest.sh): a script whose waitedge and wait meet nAck's strobes from a
# second process in the guest (bench/ack_strobe.c, which makes QEMU's port raise its IRQ),
# booted with the port's IRQ 7 and again with parport_pc irq=none, where run polls and says so
# once. Prints each boot's exit status, stderr, records and the strobes' stamps.
# Usage: bench/run_watch_irq.sh [7|none ...]   (default both; BUILD_DIR, ACCEL)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
guest=${GUEST:-$PWD/bench/guest/run_in_guest.sh}
[ $# -gt 0 ] || set -- 7 none

scripts/deps.sh gcc || dpkg-query -W gcc >/dev/null
[ -x "$build_dir/lptctl" ] || { echo "build lptctl first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/ack_strobe" bench/ack_strobe.c
cp "$build_dir/lptctl" "$work/"
cat >"$work/script.run" <<'RUN'
waitedge Status3 rising 2s
wait 700ms
waitedge Status3 rising 2s
RUN
# One strobe ends the first waitedge; three more and two bursts of three (60 us apart, closer
# than a wake-up) come during the wait; one more ends the second waitedge.
cat >"$work/guest.sh" <<GUEST
#!/bin/sh
W=$work
\$W/lptctl run --watch --input \$W/script.run >/tmp/run.out 2>/tmp/run.err &
pid=\$!
sleep 1
\$W/ack_strobe 4 100000 >/tmp/strobes.out
\$W/ack_strobe 2 100000 3 0 60 >>/tmp/strobes.out
sleep 0.8
\$W/ack_strobe 1 0 >>/tmp/strobes.out
wait \$pid
echo "== exit \$?"
echo "== stderr"
cat /tmp/run.err
echo "== records"
cat /tmp/run.out
echo "== strobes"
cat /tmp/strobes.out
GUEST
chmod +x "$work/guest.sh"

for irq in "$@"; do
    echo "=== parport_pc irq=$irq"
    "$guest" --accel "${ACCEL:-auto}" --seconds 20 --irq "$irq" --copy "$work/lptctl" \
        --copy "$work/ack_strobe" --copy "$work/script.run" --trace /dev/null -- "$work/guest.sh"
done
