"""The pyparallel way of doing what `lptctl run` does: read "data V" lines from stdin and
write each to the port at once."""
import sys

import parallel

port = parallel.Parallel()
for line in iter(sys.stdin.buffer.readline, b""):
    words = line.split()
    if len(words) == 2 and words[0] == b"data":
        port.setData(int(words[1]))
