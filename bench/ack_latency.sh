#!/usr/bin/env bash
# nAck's edges timed by the port's interrupt, on Linux's own parport_pc + ppdev inside the
# project's QEMU runner (bench/guest/run_in_guest.sh). A second process in the guest strobes the
# port with raw I/O (bench/ack_strobe.c), which makes QEMU's port raise IRQ 7; the waiters stamp
# each edge on the guest's monotonic clock:
#   irq:   bench_ack_wait (the device layer's AckInterrupts) and the C floor, poll() + PPCLRIRQ
#   1 ms:  bench_ack_wait on a port without an IRQ (a status read through drv every 1 ms) and
#          the C floor, PPRSTATUS every 1 ms
#   pyparallel: a loop polling getInAcknowledge(), back to back and with time.sleep(0.001)
# Latency: from the write that releases the strobe to the waiter's stamp. Idle CPU: each waiter
# alone, nothing strobing. Then the edges with their counts (single strobes and bursts of three)
# and a boot with parport_pc irq=none: the fallback.
# Usage: bench/ack_latency.sh [STROBES] [ROUNDS]   (defaults 300, 2; BUILD_DIR, ACCEL)
# LOGS=DIR keeps the guests' logs there; with logs already there, only reads them again.
set -euo pipefail
cd "$(dirname "$0")/.."

strobes=${1:-300}
rounds=${2:-2}
build_dir=${BUILD_DIR:-build}
guest=${GUEST:-$PWD/bench/guest/run_in_guest.sh}
period_us=4000 # plus 0..2000 us of jitter, so that no waiter's period locks onto the strobes
jitter_us=2000
burst_gap_us=60 # about what the guest takes for an interrupt, shorter than a waiter's wake-up
idle_s=3
busy_strobes=100
busy_idle_s=0.5
# Long enough for the strobes and a margin.
seconds_for() { awk -v n="$1" -v p="$period_us" -v j="$jitter_us" 'BEGIN { printf "%.1f", n * (p + j / 2) / 1e6 + 0.7 }'; }
run_s=$(seconds_for "$strobes")
busy_run_s=$(seconds_for "$busy_strobes")

scripts/deps.sh python3-parallel gcc || dpkg-query -W python3-parallel gcc >/dev/null
[ -x "$build_dir/bench/bench_ack_wait" ] || { echo "build bench_ack_wait first (scripts/build.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
gcc -O2 -Wall -o "$work/ack_strobe" bench/ack_strobe.c
gcc -O2 -Wall -o "$work/ack_floor" bench/ack_floor.c
cp "$build_dir/bench/bench_ack_wait" bench/ack_pyparallel.py bench/port_guard.py "$work/"

# Debian's python and the part of its library the waiter imports.
python=/usr/bin/python3
stage=$work/python
"$python" - "$stage" <<'PY'
import os, shutil, sys, time, struct, fcntl, resource, encodings, encodings.utf_8
import encodings.aliases, encodings.latin_1, parallel
stage = sys.argv[1]
for name in {m.__file__ for m in list(sys.modules.values()) if getattr(m, "__file__", None)}:
    if name.startswith("/usr/lib/python3"):
        os.makedirs(os.path.dirname(stage + name), exist_ok=True)
        shutil.copy(name, stage + name)
PY
version=$("$python" -c 'import sys; print("python%d.%d" % sys.version_info[:2])')
py="/usr/bin/$version $work/ack_pyparallel.py"

# In the guest: each waiter in turn, the strober started once it is ready. PLAN: main, busy
# (pyparallel back to back, in a boot of its own: a trace summary may sort the intervals between
# status reads in quadratic time, and a busy loop reads the status 40000 times a second) or
# noirq.
cat >"$work/guest.sh" <<GUEST
#!/bin/sh
W=$work
irq=\$(cat /proc/sys/dev/parport/parport0/irq)
echo "== irq \$irq"
# waiter LABEL KIND SECONDS [STROBE_ARGS...]; without STROBE_ARGS nothing strobes (idle)
waiter() {
    label=\$1 kind=\$2 seconds=\$3; shift 3
    case \$kind in
        irq-ack) cmd="\$W/bench_ack_wait \$irq \$seconds" ;;
        irq-floor) cmd="\$W/ack_floor irq \$seconds" ;;
        poll-ack) cmd="\$W/bench_ack_wait -1 \$seconds" ;;
        poll-floor) cmd="\$W/ack_floor poll \$seconds" ;;
        py-busy) cmd="$py busy \$seconds" ;;
        py-sleep) cmd="$py sleep \$seconds" ;;
    esac
    \$cmd >/tmp/waiter.out 2>&1 &
    pid=\$!
    i=0
    until grep -q '^ready' /tmp/waiter.out 2>/dev/null; do
        i=\$((i + 1)); [ \$i -gt 400 ] && break; sleep 0.05
    done
    : >/tmp/strobe.out
    [ \$# -gt 0 ] && \$W/ack_strobe "\$@" >/tmp/strobe.out
    wait \$pid
    echo "== run \$label"
    cat /tmp/strobe.out /tmp/waiter.out
}
interrupts() { grep -i parport /proc/interrupts | sed 's/^/== interrupts: /'; }
case \$1 in
main)
    interrupts
    kinds="irq-ack irq-floor poll-ack poll-floor py-sleep"
    for round in \$(seq $rounds); do
        for kind in \$kinds; do waiter \$kind \$kind $run_s $strobes $period_us 1 $jitter_us; done
    done
    for kind in \$kinds; do waiter idle-\$kind \$kind $idle_s; done
    waiter demo-single irq-ack 1 20 20000
    waiter demo-bursts-${burst_gap_us}us irq-ack 1 20 20000 3 0 $burst_gap_us
    waiter demo-bursts-back-to-back irq-ack 1 20 20000 3
    interrupts
    ;;
busy)
    waiter py-busy py-busy $busy_run_s $busy_strobes $period_us 1 $jitter_us
    waiter idle-py-busy py-busy $busy_idle_s
    ;;
noirq)
    waiter demo-noirq irq-ack 1 20 20000
    waiter demo-noirq-floor irq-floor 1 20 20000
    ;;
esac
echo "== done"
GUEST
chmod +x "$work/guest.sh"

boot() { # MODULES PLAN
    local started=$SECONDS
    "$guest" --accel "${ACCEL:-tcg}" --seconds 400 --modules "$1" --copy "$work/ack_strobe" --copy "$work/ack_floor" \
        --copy "$work/bench_ack_wait" --copy "$work/ack_pyparallel.py" \
        --copy "$work/port_guard.py" --copy "/usr/bin/$version" \
        --copy "$stage/usr/lib/$version:/usr/lib/$version" \
        --copy "$stage/usr/lib/python3:/usr/lib/python3" \
        --trace /dev/null -- "$work/guest.sh" "$2" >"$work/$2.log" 2>&1 || true
    grep -q "^== done" "$work/$2.log" || { cat "$work/$2.log" >&2; exit 1; }
    echo "boot $2: $((SECONDS - started)) s" >&2
}
if [ -n "${LOGS:-}" ] && [ -f "$LOGS/noirq.log" ]; then
    cp "$LOGS"/main.log "$LOGS"/busy.log "$LOGS"/noirq.log "$work/"
else
    with_irq="parport,parport_pc io=0x378 irq=7,ppdev"
    boot "$with_irq" main
    boot "$with_irq" busy
    boot "parport,parport_pc io=0x378 irq=none,ppdev" noirq
    if [ -n "${LOGS:-}" ]; then mkdir -p "$LOGS" && cp "$work"/*.log "$LOGS/"; fi
fi

"$python" - "$work/main.log" "$work/busy.log" "$work/noirq.log" "$(lscpu | sed -n 's/^Model name: *//p' | head -1)" <<'PY'
import sys

def runs(path):
    found, name = [], None
    for line in open(path, errors="replace"):
        words = line.split()
        if line.startswith("== run "):
            name = words[2]
            found.append({"name": name, "strobes": [], "edges": [], "cpu": None, "text": []})
        elif line.startswith("== irq") or line.startswith("== interrupts"):
            print(f"{path.rsplit('/', 1)[-1]}: {line[3:].rstrip()}")
        elif name and not line.startswith("=="):
            run = found[-1]
            run["text"].append(line.rstrip())
            if words[:1] == ["strobe"]:
                run["strobes"].append(int(words[1]))
            elif words[:1] == ["edge"]:
                run["edges"].append((int(words[1]), int(words[2]), words[3]))
            elif words[:1] == ["cpu"]:
                run["cpu"] = int(words[1]) / int(words[3])
    return found

def latencies(run):
    """Each strobe's latency to the first wake after it, in us, and how many strobes were
    woken for only after the next one (late enough to share its wake)."""
    found, late, edges, i = [], 0, run["edges"], 0
    strobes = run["strobes"]
    for k, at in enumerate(strobes):
        while i < len(edges) and edges[i][0] < at:
            i += 1
        if i == len(edges):
            late += len(strobes) - k  # never woken for
            break
        found.append((edges[i][0] - at) / 1000)
        if k + 1 < len(strobes) and edges[i][0] >= strobes[k + 1]:
            late += 1
    return found, late

def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]

irq, noirq = runs(sys.argv[1]) + runs(sys.argv[2]), runs(sys.argv[3])
names = {
    "irq-ack": "interrupt: AckInterrupts (bench_ack_wait)",
    "irq-floor": "interrupt: C floor, poll() + PPCLRIRQ",
    "poll-ack": "1 ms poll: drv, no IRQ path (bench_ack_wait)",
    "poll-floor": "1 ms poll: C floor, PPRSTATUS",
    "py-busy": "pyparallel: getInAcknowledge() back to back",
    "py-sleep": "pyparallel: getInAcknowledge(), sleep(0.001)",
}
print(f"QEMU TCG on {sys.argv[4]}; latency from the strobe's release to the stamp, us; late: "
      "strobes woken for only after the next one")
print(f"{'waiter':48}{'n':>6}{'p50':>9}{'p99':>9}{'max':>9}{'late':>8}{'idle CPU':>10}")
for key, title in names.items():
    values, missed = [], 0
    for run in irq:
        if run["name"] == key:
            found, lost = latencies(run)
            values += found
            missed += lost
    idle = [r["cpu"] for r in irq if r["name"] == "idle-" + key and r["cpu"] is not None]
    cpu = f"{100 * idle[0]:9.2f}%" if idle else "        ?"
    shown = (f"{pct(values, 50):9.1f}{pct(values, 99):9.1f}{max(values):9.1f}" if values
             else f"{'-':>9}" * 3)
    print(f"{title:48}{len(values):6d}{shown}{missed:8d}{cpu}")

for run in irq + noirq:
    if not run["name"].startswith("demo"):
        continue
    edges, strobes = run["edges"], run["strobes"]
    start = strobes[0] if strobes else 0
    counts = {}
    for at, count, how in edges:
        counts[count] = counts.get(count, 0) + 1
    counted = sum(count for at, count, how in edges if how == "irq")
    shown = ", ".join(f"count {c}: {n}" for c, n in sorted(counts.items()))
    print(f"\n-- {run['name']}: {len(strobes)} strobes; {len(edges)} wakes ({shown or 'none'})"
          + (f", {counted} interrupts counted" if counted else ""))
    for line in run["text"]:
        words = line.split()
        if words[:1] not in (["strobe"], ["edge"], ["cpu"]):
            print("   " + line)
    for at, count, how in edges[:12]:
        print(f"   edge at {(at - start) / 1e6:+9.3f} ms  count {count}  {how}")
    if len(edges) > 12:
        print(f"   ... {len(edges) - 12} more")
PY
