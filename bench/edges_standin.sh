#!/usr/bin/env bash
# Edge timing on this machine, over a ppdev stand-in preloaded into each program (no port, no
# hardware), side by side in one run: lptctl pulse, the widths of `code` inside lptctl run, a C
# loop that sleeps until a fixed 300 us before each deadline and spins the rest
# (bench/ppdev_floor.c: edges on a grid, and codes made as run makes them), and pyparallel
# spinning. Edges 1 ms and 100 us apart, in a short run (200 pulses) and a long one (10 s); three
# interleaved rounds. Prints per job the p99 and median of |gap between successive edges -
# period| (for the codes: of each code's width), the CPU share of one core (user + system over
# the program's wall time), each round's figures, and per round whether lptctl met max(10 us,
# 2 x the C loop's p99) at no more than the C loop's CPU plus 10 points: pulse against the C
# edges, run's codes against the C codes and the C edges.
# Usage: bench/edges_standin.sh [PULSES] [SECONDS]   (defaults 200 and 10; BUILD_DIR picks the
# build, C_MARGIN_US the C loop's margin, default 300; NICE=-20, as root, runs every program at
# that niceness alike, on a machine that other work keeps busy)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
pulses=${1:-200}
seconds=${2:-10}
c_margin=${C_MARGIN_US:-300}
niceness=${NICE:-0}
# pyparallel only here; what the build needs may already be there, or another apt may hold the lock.
scripts/deps.sh python3-parallel gcc || dpkg-query -W python3-parallel gcc >/dev/null
python=/usr/bin/python3 # Debian's, which has pyparallel
[ -x "$build_dir/lptctl" ] || { echo "build lptctl first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -shared -fPIC -o "$work/standin.so" bench/ppdev_standin.c -ldl
gcc -O2 -Wall -o "$work/ppdev_floor" bench/ppdev_floor.c

programs=(lptctl run-code c-loop c-codes pyparallel)
periods=(1000 100)
lengths=(short long)

# run NAME PERIOD_US LENGTH ROUND EVERY COMMAND...: the errors in ns of the gaps (every EVERY-th,
# 1: all) sorted into a file, the CPU share into another. The program's own times, inside the
# namespace: bash's `time` of it alone.
run() {
    local name=$1 period=$2 length=$3 round=$4 every=$5
    shift 5
    local out=$work/$name-$period-$length-$round stamps=$work/stamps
    STANDIN_TRACE=$stamps LD_PRELOAD=$work/standin.so nice -n "$niceness" bench/no_real_port.sh \
        bash -c 'TIMEFORMAT="%3U %3S %3R"; time "$@" >/dev/null 2>"$0"' "$work/stderr" "$@" \
        2>"$work/time" ||
        { cat "$work/stderr" "$work/time" >&2; exit 1; }
    awk -v p="$((period * 1000))" -v every="$every" \
        'NR > 1 && NR % every == 0 { e = $1 - last - p; print (e < 0 ? -e : e) } { last = $1 }' \
        "$stamps" | sort -n >"$out"
    tail -1 "$work/time" | awk '{ printf "%.1f\n", ($3 > 0 ? 100 * ($1 + $2) / $3 : 0) }' >"$out.cpu"
}

for round in 1 2 3; do
    for period in "${periods[@]}"; do
        for length in "${lengths[@]}"; do
            if [ "$length" = short ]; then
                count=$pulses
            else
                count=$((seconds * 1000000 / (2 * period)))
            fi
            edges=$((2 * count))
            run lptctl "$period" "$length" "$round" 1 "$build_dir/lptctl" pulse Data2 \
                --high "${period}us" --low "${period}us" --count "$count"
            # One code and one wait a line pair; only the codes' widths keep a deadline.
            awk -v n="$count" -v p="$period" \
                'BEGIN { for (i = 0; i < n; ++i) printf "code 5 %dus\nwait %dus\n", p, p }' \
                >"$work/script"
            run run-code "$period" "$length" "$round" 2 "$build_dir/lptctl" run \
                <"$work/script"
            run c-loop "$period" "$length" "$round" 1 "$work/ppdev_floor" edges "$edges" \
                "$period" "$c_margin"
            run c-codes "$period" "$length" "$round" 2 "$work/ppdev_floor" codes "$count" \
                "$period" "$period" "$c_margin"
            run pyparallel "$period" "$length" "$round" 1 "$python" bench/pyparallel_jobs.py \
                edges "$edges" "$period"
        done
    done
done

quantile() { awk -v q="$2" '{ v[NR] = $1 } END { r = int(q * NR); if (r < q * NR) ++r; if (r < 1) r = 1; printf "%.1f", v[r] / 1000 }' "$1"; }

echo "Edges over a preloaded ppdev stand-in, 3 interleaved rounds; short: $pulses pulses, long: $seconds s"
echo "$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "C loop: sleep until $c_margin us before each deadline, then spin; run-code and c-codes: the widths of codes (\`code 5 T\` and \`wait T\` lines); niceness $niceness"
echo
printf '%-11s %-7s %-6s %9s %8s %7s   %-20s %s\n' program period run "p99 us" "med us" "CPU %" \
    "p99 by round" "CPU by round"
for period in "${periods[@]}"; do
    for length in "${lengths[@]}"; do
        for name in "${programs[@]}"; do
            best='' bestMedian='' bestCpu='' rounds='' cpus=''
            for round in 1 2 3; do
                file=$work/$name-$period-$length-$round
                p99=$(quantile "$file" 0.99)
                median=$(quantile "$file" 0.5)
                cpu=$(cat "$file.cpu")
                rounds="$rounds $p99" cpus="$cpus $cpu"
                if [ -z "$best" ] || awk -v a="$p99" -v b="$best" 'BEGIN { exit !(a < b) }'; then
                    best=$p99 bestMedian=$median bestCpu=$cpu
                fi
            done
            printf '%-11s %-7s %-6s %9s %8s %7s   %-20s %s\n' "$name" "${period}us" "$length" \
                "$best" "$bestMedian" "$bestCpu" "$rounds" "$cpus"
        done
    done
done

echo
echo "Goal per round: p99 <= max(10 us, 2 x the C loop's), CPU <= the C loop's + 10 points"
for period in "${periods[@]}"; do
    for length in "${lengths[@]}"; do
        for pair in lptctl:c-loop run-code:c-codes run-code:c-loop; do
            name=${pair%%:*} reference=${pair#*:}
            verdicts=''
            for round in 1 2 3; do
                c=$work/$reference-$period-$length-$round
                mine=$work/$name-$period-$length-$round
                verdicts="$verdicts $(awk -v p="$(quantile "$mine" 0.99)" -v cp="$(quantile "$c" 0.99)" \
                    -v u="$(cat "$mine.cpu")" -v cu="$(cat "$c.cpu")" 'BEGIN {
                        bound = 2 * cp; if (bound < 10) bound = 10
                        printf "%s(%.1f<=%.1f,%.0f<=%.0f)", (p <= bound && u <= cu + 10) ? "met" : "MISSED", p, bound, u, cu + 10 }')"
            done
            printf '%-20s %-7s %-6s%s\n' "$name vs $reference" "${period}us" "$length" "$verdicts"
        done
    done
done
