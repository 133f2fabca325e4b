#!/usr/bin/python3
"""pyparallel doing what the floor does, the way its users write it.

    pyparallel_jobs.py writes N | reads N | edges N PERIOD_US
edges spin on time.perf_counter_ns() between the edges.
"""
import sys
import time

import port_guard

port_guard.refuse_unless_safe()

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
