#!/usr/bin/python3
"""pyparallel doing what the floor does, the way its users write it.

    pyparallel_jobs.py writes N | reads N | edges N PERIOD_US
edges spin on time.perf_counter_ns() between the edges.
"""
import os
import sys
import time


def port_is_safe():
    """Only inside parport-guest, or under bench/no_real_port.sh over a preloaded stand-in."""
    if os.environ.get("LPTPANEL_NO_REAL_PORT"):
        return True
    try:
        with open("/proc/cmdline") as cmdline:
            return "parport_guest=1" in cmdline.read().split()
    except OSError:
        return False


if not port_is_safe():
    sys.exit("%s: runs only in parport-guest or under bench/no_real_port.sh" % sys.argv[0])

import parallel  # noqa: E402  (after the check: opening the port is its first act)


def main():
    job, n = sys.argv[1], int(sys.argv[2])
    port = parallel.Parallel()
    if job == "writes":
        for i in range(n):
            port.setData(i & 1)
    elif job == "reads":
        for _ in range(n):
            port.getInBusy()
    elif job == "edges":
        period = int(sys.argv[3]) * 1000
        clock = time.perf_counter_ns
        deadline = clock()
        for i in range(n):
            if i:
                deadline += period
                while clock() < deadline:
                    pass
            port.setData(i & 1)
    else:
        sys.exit("unknown job " + job)


main()
