#!/usr/bin/python3
"""nAck's edges the way pyparallel's users wait for a response box: a loop polling
getInAcknowledge(), back to back (busy) or with time.sleep(0.001) between reads (sleep).

    ack_pyparallel.py busy|sleep SECONDS
Prints what bench/ack_floor.c prints: "ready", then "edge NS 1 fell|rose" for each change a read
saw (NS: time.monotonic_ns() right after the read), then "cpu NS wall NS" from "ready" on.
"""
import resource
import sys
import time

import port_guard

port_guard.refuse_unless_safe()

import parallel  # noqa: E402  (after the check: opening the port is its first act)


def cpu_ns():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return int((usage.ru_utime + usage.ru_stime) * 1e9)


def main():
    mode, seconds = sys.argv[1], float(sys.argv[2])
    if mode not in ("busy", "sleep"):
        sys.exit("usage: ack_pyparallel.py busy|sleep SECONDS")
    pause = mode == "sleep"
    port = parallel.Parallel()
    clock = time.monotonic_ns
    edges = []
    last = port.getInAcknowledge()
    print("ready", flush=True)
    cpu_start = cpu_ns()
    start = clock()
    end = start + int(seconds * 1e9)
    while True:
        ack = port.getInAcknowledge()
        at = clock()
        if at >= end:
            break
        if ack != last:
            edges.append((at, "rose" if ack else "fell"))
            last = ack
        if pause:
            time.sleep(0.001)
    cpu = cpu_ns() - cpu_start
    wall = clock() - start
    for at, how in edges:
        print("edge %d 1 %s" % (at, how))
    print("cpu %d wall %d" % (cpu, wall))


main()
