#!/usr/bin/env bash
# Runs a command where no real parallel port can be reached, for the benchmarks that run
# programs over a preloaded ppdev stand-in: a mount namespace of its own in which every
# /dev/parport* and /dev/port is covered by /dev/null, and no CAP_SYS_RAWIO, so neither ioperm
# nor iopl. Should a stand-in miss a call, the program meets /dev/null, not a port.
# Usage: bench/no_real_port.sh COMMAND [ARGS...]
set -euo pipefail
if [ "$(id -u)" -ne 0 ]; then
    # Without root there is no ioperm and no /dev/port; only a ppdev node could be reached.
    for node in /dev/parport*; do
        if [ -e "$node" ] && [ -w "$node" ]; then
            echo "no_real_port.sh: $node is writable here; run as root, which can hide it" >&2
            exit 1
        fi
    done
    exec env LPTPANEL_NO_REAL_PORT=1 "$@"
fi
exec unshare --mount --propagation private bash -c '
    for node in /dev/parport* /dev/port; do
        if [ -e "$node" ]; then mount --bind /dev/null "$node"; fi
    done
    export LPTPANEL_NO_REAL_PORT=1
    exec setpriv --bounding-set -sys_rawio --inh-caps -sys_rawio -- "$@"' no_real_port "$@"
