"""The benchmarks' pyparallel programs open the port as their first act: only where that cannot
reach a real port of the machine."""
import os
import sys


def port_is_safe():
    """Inside bench/guest/run_in_guest.sh's VM (its kernel command line carries
    lptpanel_guest=1), or under bench/no_real_port.sh, which hides the machine's ports before it
    sets LPTPANEL_NO_REAL_PORT."""
    if os.environ.get("LPTPANEL_NO_REAL_PORT"):
        return True
    try:
        with open("/proc/cmdline") as cmdline:
            return "lptpanel_guest=1" in cmdline.read().split()
    except OSError:
        return False


def refuse_unless_safe():
    if not port_is_safe():
        sys.exit("%s: runs only in bench/guest/run_in_guest.sh or under bench/no_real_port.sh" % sys.argv[0])
