"""The pyparallel way of doing what `lptctl run` does: read "data V" lines from stdin and
write each to the port at once."""
import os
import sys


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

port = parallel.Parallel()
for line in iter(sys.stdin.buffer.readline, b""):
    words = line.split()
    if len(words) == 2 and words[0] == b"data":
        port.setData(int(words[1]))
