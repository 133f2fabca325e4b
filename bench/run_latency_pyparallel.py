"""The pyparallel way of doing what `lptctl run` does: read "data V" lines from stdin and
write each to the port at once."""
import sys

import port_guard

port_guard.refuse_unless_safe()

import parallel  # noqa: E402  (after the check: opening the port is its first act)

port = parallel.Parallel()
for line in iter(sys.stdin.buffer.readline, b""):
    words = line.split()
    if len(words) == 2 and words[0] == b"data":
        port.setData(int(words[1]))
