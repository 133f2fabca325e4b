#!/usr/bin/env bash
# Latency of `lptctl run` from a line written into its pipe to the register write it asks
# for, side by side with a C loop that reads the lines with blocking reads and does one
# PPWDATA each (bench/run_latency_c.c, the floor) and a pyparallel program that reads the same
# lines from stdin and writes each, all over the same LD_PRELOAD ppdev stand-in (no real
# port), in turns within one run.
# Usage: bench/run_latency.sh [LINES] [SPACING_US] [ROUNDS]   (defaults 2000, 1000, 2)
# BUILD_DIR picks the build (default build); SETTLE_MS (default 1000) is left to each program
# to start before the first line. Exits 1 when lptctl's p99 is above 1.5 x the C loop's
# + 10 µs, or worse than pyparallel's.
set -euo pipefail
cd "$(dirname "$0")/.."

lines=${1:-2000}
spacing=${2:-1000}
rounds=${3:-2}
build_dir=${BUILD_DIR:-build}
settle_ms=${SETTLE_MS:-1000} # for the program to start before the first line

# pyparallel is for this comparison only, not a dependency of the build.
scripts/deps.sh python3-parallel gcc
if [ ! -x "$build_dir/lptctl" ]; then
    [ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target lptctl -j8
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -shared -fPIC bench/run_latency_ppdev.c -o "$work/ppdev.so" -ldl
gcc -O2 -Wall bench/run_latency_feed.c -o "$work/feed"
gcc -O2 -Wall bench/run_latency_c.c -o "$work/c_loop"

measure() {
    local name=$1 round=$2
    shift 2
    "$work/feed" "$lines" "$spacing" "$work/$name.$round.sent" "$settle_ms" |
        LD_PRELOAD=$work/ppdev.so RUN_LATENCY_LOG=$work/$name.$round.writes \
            bench/no_real_port.sh "$@" >/dev/null
}

for round in $(seq "$rounds"); do
    measure c_loop "$round" "$work/c_loop"
    measure lptctl "$round" "$build_dir/lptctl" run
    measure pyparallel "$round" /usr/bin/python3 bench/run_latency_pyparallel.py
done

/usr/bin/python3 - "$work" "$lines" "$rounds" "$spacing" <<'PYTHON'
import struct
import sys

work, lines, rounds, spacing = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]

def read(path, size):
    with open(path, "rb") as f:
        raw = f.read()
    return [struct.unpack_from(size, raw, i) for i in range(0, len(raw), struct.calcsize(size))]

def latencies(name):
    found = []
    for round in range(1, rounds + 1):
        sent = [t for (t,) in read(f"{work}/{name}.{round}.sent", "q")]
        # The program's own writes at its start come first; the last ones answer the lines.
        writes = read(f"{work}/{name}.{round}.writes", "qq")[-len(sent):]
        if len(writes) != len(sent):
            sys.exit(f"{name}: {len(sent)} lines sent, {len(writes)} writes")
        for i, (at, (written, value)) in enumerate(zip(sent, writes)):
            if value != i % 255 + 1:
                sys.exit(f"{name}: write {i} has value {value}")
            found.append((written - at) / 1000)
    return sorted(found)

def percentile(values, p):
    return values[min(len(values) - 1, int(len(values) * p / 100))]

print(f"{lines} lines x {rounds} rounds, one every {spacing} us; latency in us from the "
      "write into the pipe to PPWDATA")
print(f"{'':12}{'p50':>9}{'p90':>9}{'p99':>9}{'max':>9}")
results = {}
for name in ("c_loop", "lptctl", "pyparallel"):
    values = latencies(name)
    results[name] = values
    row = "".join(f"{percentile(values, p):9.1f}" for p in (50, 90, 99)) + f"{values[-1]:9.1f}"
    print(f"{name:12}{row}")
ours = percentile(results["lptctl"], 99)
floor = percentile(results["c_loop"], 99)
theirs = percentile(results["pyparallel"], 99)
bound = 1.5 * floor + 10
ok = ours <= bound and ours <= theirs
print(f"lptctl p99 {ours:.1f} us: {'within' if ours <= bound else 'NOT within'} "
      f"1.5 x the C loop's {floor:.1f} us + 10 us = {bound:.1f} us, "
      f"{'no worse than' if ours <= theirs else 'WORSE than'} pyparallel's {theirs:.1f} us")
sys.exit(0 if ok else 1)
PYTHON
