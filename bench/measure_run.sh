#!/usr/bin/env bash
# Runs the demo under Xvfb and reports its CPU share of one core, its peak resident memory and
# the poll period, taken from the times of its status reads.
# Usage: bench/measure_run.sh [SECONDS]   (default 10; BUILD_DIR picks the build, default build)
# SETTLE_SECONDS (default 2) of start-up are left out of the CPU figure.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
run_seconds=${1:-10}
settle_seconds=${SETTLE_SECONDS:-2}
demo=$build_dir/lptpanel-demo

# The build's packages, and the X server the demo runs on.
scripts/deps.sh xvfb xauth

if [ ! -x "$demo" ]; then
    [ -f "$build_dir/CMakeCache.txt" ] || cmake -S . -B "$build_dir" >/dev/null
    cmake --build "$build_dir" --target lptpanel-demo -j"$(nproc)"
fi

work=$(mktemp -d)
wrapper=
pid=
cleanup() {
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    [ -n "$wrapper" ] && wait "$wrapper" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

trace=$work/status-reads
# The inner shell notes its pid and becomes the demo, so the pid is the demo's.
# shellcheck disable=SC2016 # $$ and $@ are the inner shell's
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
    bash -c 'echo $$ >"$0"; exec "$@"' "$work/pid" "$demo" --trace-status "$trace" \
    >"$work/log" 2>&1 &
wrapper=$!

for _ in $(seq 100); do
    [ -s "$work/pid" ] && break
    sleep 0.1
done
if [ ! -s "$work/pid" ]; then
    echo "the demo did not start:" >&2
    cat "$work/log" >&2
    exit 1
fi
pid=$(cat "$work/pid")

alive() {
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the demo ended by itself:" >&2
        cat "$work/log" >&2
        exit 1
    fi
}

# utime + stime of every thread, in clock ticks; the fields after the command's ")".
cpu_ticks() { sed 's/.*) //' "/proc/$pid/stat" | awk '{ print $12 + $13 }'; }
# The same in ns, from the scheduler, to see below one tick.
cpu_ns() { cat /proc/"$pid"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

sleep "$settle_seconds"
alive
wall0=$(date +%s%N)
ticks0=$(cpu_ticks)
ns0=$(cpu_ns)
sleep "$run_seconds"
alive
wall1=$(date +%s%N)
ticks1=$(cpu_ticks)
ns1=$(cpu_ns)
hwm_kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status")

kill -TERM "$pid"
for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "the demo did not end on SIGTERM" >&2
    exit 1
fi
pid=
wait "$wrapper" || true
wrapper=
if [ ! -s "$trace" ]; then
    echo "no status reads were traced (does $demo know --trace-status? rebuild it):" >&2
    cat "$work/log" >&2
    exit 1
fi

# Poll periods between the status reads of the last SECONDS of the trace, in ms, sorted.
awk -v span="$run_seconds" '
    { t[NR] = $1 }
    END {
        from = t[NR] - span * 1e9
        for (i = 2; i <= NR; ++i)
            if (t[i - 1] >= from)
                printf "%.6f\n", (t[i] - t[i - 1]) / 1e6
    }' "$trace" | sort -g >"$work/periods"

clk_tck=$(getconf CLK_TCK)
awk -v wall="$((wall1 - wall0))" -v ticks="$((ticks1 - ticks0))" -v tck="$clk_tck" \
    -v ns="$((ns1 - ns0))" -v hwm="$hwm_kb" -v seconds="$run_seconds" -v settle="$settle_seconds" \
    -v cpus="$(nproc)" -v model="$(lscpu | sed -n 's/^Model name: *//p' | head -1)" '
    function row(label, value, unit, target) {
        line = sprintf("%-26s %10.3f %-4s %s", label, value, unit, target)
        sub(/ +$/, "", line)
        print line
    }
    { p[NR] = $1; sum += $1 }
    END {
        n = NR
        if (n == 0) { print "no poll periods in the trace"; exit 1 }
        median = n % 2 ? p[(n + 1) / 2] : (p[n / 2] + p[n / 2 + 1]) / 2
        r = int(0.99 * n); if (r < 0.99 * n) ++r    # nearest rank
        printf "lptpanel-demo under Xvfb: %s s, after %s s of start-up; %d CPUs, %s\n\n",
            seconds, settle, cpus, model
        printf "%-26s %10s %-4s %s\n", "figure", "value", "", "target"
        row("CPU share of one core", 100 * ticks / tck / (wall / 1e9), "%", "< 0.5 %")
        row("  same, scheduler ns", 100 * ns / wall, "%", "")
        row("peak resident (VmHWM)", hwm / 1024, "MiB", "< 40 MB")
        row("poll period median", median, "ms", "41.00 +- 0.05 ms")
        row("poll period p99", p[r], "ms", "< 41.5 ms")
        row("poll period mean", sum / n, "ms", "")
        row("poll period min", p[1], "ms", "")
        row("poll period max", p[n], "ms", "")
        printf "%-26s %10d\n", "poll periods", n
    }' "$work/periods"
