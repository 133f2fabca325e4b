#!/usr/bin/env bash
# Edge timing on this machine, over a ppdev stand-in preloaded into each program (no port, no
# hardware): lptctl, a C sleep-then-spin reference (bench/ppdev_floor.c) and pyparallel
# spinning, each sending edges 1 ms and 100 us apart; three interleaved rounds. Prints the
# p99 and median of |gap between successive edges - period| per program and period, best of
# the three rounds, and every round's p99.
# Usage: bench/edges_standin.sh [EDGES]   (default 2000 per run; BUILD_DIR picks the build)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
edges=${1:-2000}
# pyparallel only here; what the build needs may already be there, or another apt may hold the lock.
scripts/deps.sh python3-parallel gcc || dpkg-query -W python3-parallel gcc >/dev/null
python=/usr/bin/python3 # Debian's, which has pyparallel
[ -x "$build_dir/lptctl" ] || { echo "build lptctl first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -shared -fPIC -o "$work/standin.so" bench/ppdev_standin.c -ldl
gcc -O2 -Wall -o "$work/ppdev_floor" bench/ppdev_floor.c

# run NAME PERIOD_US ROUND COMMAND...: the gaps' errors in ns, sorted, into a file
run() {
    local name=$1 period=$2 round=$3
    shift 3
    local stamps=$work/stamps
    STANDIN_TRACE=$stamps LD_PRELOAD=$work/standin.so bench/no_real_port.sh "$@" \
        >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    awk -v p="$((period * 1000))" 'NR > 1 { e = $1 - last - p; print (e < 0 ? -e : e) } { last = $1 }' \
        "$stamps" | sort -n >"$work/$name-$period-$round"
}

for round in 1 2 3; do
    for period in 1000 100; do
        pulses=$((edges / 2))
        run lptctl "$period" "$round" "$build_dir/lptctl" pulse Data0 --high "${period}us" \
            --low "${period}us" --count "$pulses"
        run c-reference "$period" "$round" "$work/ppdev_floor" edges "$edges" "$period"
        run pyparallel "$period" "$round" "$python" bench/pyparallel_jobs.py edges "$edges" "$period"
    done
done

quantile() { awk -v q="$2" '{ v[NR] = $1 } END { r = int(q * NR); if (r < q * NR) ++r; if (r < 1) r = 1; printf "%.1f", v[r] / 1000 }' "$1"; }

echo "Edges over a preloaded ppdev stand-in, $edges edges a run, 3 interleaved rounds"
echo "$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-12s %-7s %14s %14s %s\n' program period "p99 error us" "median us" "p99 by round"
for period in 1000 100; do
    for name in lptctl c-reference pyparallel; do
        best='' bestMedian='' rounds=''
        for round in 1 2 3; do
            p99=$(quantile "$work/$name-$period-$round" 0.99)
            median=$(quantile "$work/$name-$period-$round" 0.5)
            rounds="$rounds $p99"
            if [ -z "$best" ] || awk -v a="$p99" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                best=$p99 bestMedian=$median
            fi
        done
        printf '%-12s %-7s %14s %14s %s\n' "$name" "${period}us" "$best" "$bestMedian" "$rounds"
    done
done
