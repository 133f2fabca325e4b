#!/usr/bin/env bash
# The C floor (bench/ppdev_floor.c), pyparallel (bench/pyparallel_jobs.py) and lptctl on Linux's
# own parport_pc + ppdev, side by side in one run of bench/guest/run_in_guest.sh, three
# interleaved rounds, timed from QEMU's register trace. Prints, best of the three rounds:
# back-to-back data writes and status reads (us per access) and 1 ms edges (p99 of the gaps).
# Usage: bench/guest_side_by_side.sh   (BUILD_DIR picks the build; ACCEL the runner's --accel,
# default tcg, as the published figures were taken)
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=${BUILD_DIR:-build}
accel=${ACCEL:-tcg}
# pyparallel only here; the rest may already be there, or another apt may hold the lock.
scripts/deps.sh python3-parallel gcc || dpkg-query -W python3-parallel gcc >/dev/null
[ -x "$build_dir/lptctl" ] || { echo "build lptctl first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/ppdev_floor" bench/ppdev_floor.c
cp "$build_dir/lptctl" "$work/lptctl"
cp bench/pyparallel_jobs.py bench/port_guard.py "$work/"

# Debian's python and the part of its library the jobs import.
python=/usr/bin/python3
stage=$work/python
"$python" - "$stage" <<'PY'
import os, shutil, sys, time, struct, fcntl, encodings, encodings.utf_8, encodings.aliases
import encodings.latin_1, parallel
stage = sys.argv[1]
files = {m.__file__ for m in list(sys.modules.values()) if getattr(m, "__file__", None)}
for name in files:
    if name.startswith("/usr/lib/python3"):
        target = stage + name
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(name, target)
PY
version=$("$python" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')

cat >"$work/rounds.sh" <<ROUNDS
#!/bin/sh
# One job per process; a pause between jobs parts them in the trace.
job() { "\$@" >/dev/null 2>/tmp/job.err || { echo "failed: \$*"; cat /tmp/job.err; }; sleep 0.3; }
for round in 1 2 3; do
    job $work/ppdev_floor writes 2000
    job $work/ppdev_floor reads 2000
    job $work/ppdev_floor edges 201 1000
    job /usr/bin/$version $work/pyparallel_jobs.py writes 2000
    job /usr/bin/$version $work/pyparallel_jobs.py reads 2000
    job /usr/bin/$version $work/pyparallel_jobs.py edges 201 1000
    job $work/lptctl pulse Data0 --high 0 --low 0 --count 1000
    job $work/lptctl watch --interval 0 --duration 15ms
    job $work/lptctl pulse Data0 --high 1ms --low 1ms --count 100
done
echo rounds done
ROUNDS
chmod +x "$work/rounds.sh"

trace=$work/trace
bench/guest/run_in_guest.sh --accel "$accel" --seconds 120 --copy "$work/ppdev_floor" \
    --copy "$work/lptctl" --copy "$work/pyparallel_jobs.py" --copy "$work/port_guard.py" --copy "/usr/bin/$version" \
    --copy "$stage/usr/lib/$version:/usr/lib/$version" \
    --copy "$stage/usr/lib/python3:/usr/lib/python3" \
    --trace "$trace" -- "$work/rounds.sh" >"$work/log" 2>&1 || true
if ! grep -q "rounds done" "$work/log" || grep -q "^failed" "$work/log"; then
    cat "$work/log" >&2
    exit 1
fi

# The trace: "t_ms W|R REGISTER 0xVV". Jobs are the runs of accesses between pauses of 100 ms.
# The guest as the runner names it in the trace's first line, and this machine.
guest=$(sed -n "1s/^# the port's registers as QEMU traced them (\([^)]*\)).*/\1/p" "$trace")
host="$(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) CPUs, kernel $(uname -r), load $(cut -d' ' -f1-3 /proc/loadavg)"
awk -v host="$host" -v guest="$guest" '
    function p99(n,   i, j, x, r) {
        for (i = 2; i <= n; i++) { x = g[i]; j = i - 1; while (j >= 1 && g[j] > x) { g[j + 1] = g[j]; j-- } g[j + 1] = x }
        r = int(0.99 * n); if (r < 0.99 * n) r++
        return g[r]
    }
    function closeJob(   kind, program, round, n, i, value) {
        if (count == 0) return
        ++jobs
        kind = (jobs - 1) % 3; program = int((jobs - 1) / 3) % 3; round = int((jobs - 1) / 9)
        if (kind == 0) { n = nw; value = n > 1 ? 1000 * (w[n] - w[1]) / (n - 1) : 0 }
        if (kind == 1) { n = nr; value = n > 1 ? 1000 * (r[n] - r[1]) / (n - 1) : 0 }
        if (kind == 2) {
            n = 0
            for (i = 3; i <= nw; i++) g[++n] = w[i] - w[i - 1] # the first gap follows the set-up
            value = n > 0 ? p99(n) : 0
        }
        result[kind, program, round] = value
        count = 0; nw = 0; nr = 0
    }
    function best(k, p,   q, b) {
        b = ""
        for (q = 0; q < 3; q++) if (b == "" || result[k, p, q] < b) b = result[k, p, q]
        return b
    }
    /^#/ { next }
    {
        t = $1
        if (count > 0 && t - last > 100) closeJob()
        last = t; ++count
        if ($2 == "W" && $3 == "DATA") w[++nw] = t
        if ($2 == "R" && $3 == "STATUS") r[++nr] = t
    }
    END {
        closeJob()
        if (jobs != 27) { printf "expected 27 jobs in the trace, found %d\n", jobs > "/dev/stderr"; exit 1 }
        split("C floor|pyparallel|lptctl", name, "|")
        split("back-to-back data writes, us each|back-to-back status reads, us each|1 ms edges, p99 of the gaps, ms", title, "|")
        printf "Linux parport_pc + ppdev in %s\non %s\nbest of 3 interleaved rounds (each round)\n\n", guest, host
        printf "%-40s %-26s %-26s %-26s\n", "job", name[1], name[2], name[3]
        for (k = 0; k < 3; k++) {
            line = sprintf("%-40s", title[k + 1])
            for (p = 0; p < 3; p++) {
                all = ""
                for (q = 0; q < 3; q++) all = all (q ? " " : "") sprintf(k == 2 ? "%.3f" : "%.1f", result[k, p, q])
                line = line sprintf(" %-26s", sprintf(k == 2 ? "%.3f (%s)" : "%.1f (%s)", best(k, p), all))
            }
            print line
        }
        printf "\nlptctl / C floor: writes %.2f, reads %.2f; pyparallel / C floor: writes %.2f, reads %.2f\n",
            best(0, 2) / best(0, 0), best(1, 2) / best(1, 0), best(0, 1) / best(0, 0), best(1, 1) / best(1, 0)
    }
' "$trace"
