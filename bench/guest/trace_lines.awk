# QEMU's log of the parallel port's trace events, one line per register access:
#   PID@SECONDS.MICROSECONDS:parallel_ioport_read read [SW] addr 0x01 val 0x7f
# into "t_ms R|W REGISTER 0xVV", t_ms from the program's start. The guest marks the start and
# the end by a read of the port's last register (offset 7), which shows only with all=1.
# Variables: all=1 keeps the accesses outside the run; max=N prints at most N lines (0: all);
# guest names the VM in the first line.
# mawk has no strtonum: the offsets are one hex digit.

BEGIN {
    split("DATA STATUS CONTROL EPP_ADDR EPP_DATA EPP_DATA+1 EPP_DATA+2 MARK", names, " ")
    marks = 0
}

/:parallel_ioport_(read|write) / {
    stamp = $1
    sub(/^[0-9]+@/, "", stamp)
    sub(/:.*/, "", stamp)
    split(stamp, part, ".")
    if (!started) { started = 1; second0 = part[1] }
    n++
    us[n] = (part[1] - second0) * 1000000 + part[2]
    kind[n] = ($2 == "read") ? "R" : "W"
    offset = index("0123456789abcdef", tolower(substr($5, length($5)))) - 1
    register[n] = offset
    value[n] = $7
    if (offset == 7 && kind[n] == "R") mark[++marks] = n
}

function show(line) {
    if (max > 0 && shown >= max) { hidden++; return }
    print line
    shown++
}

END {
    first = 1; last = n; origin = 0
    if (marks >= 1) { origin = us[mark[1]]; first = mark[1] + 1 }
    if (marks >= 2) last = mark[marks] - 1
    printf "# the port's registers as QEMU traced them (%s): t_ms from the program's start, R|W, register, value\n", guest
    if (marks < 2)
        print "# no start and end marks in the trace: every access shown, times from the first"
    for (i = 1; i <= n; i++) {
        inside = (i >= first && i <= last)
        if (marks >= 2 && !inside && !all) continue
        if (marks >= 1 && i == mark[1]) { show("# the program starts"); continue }
        if (marks >= 2 && i == mark[marks]) { show("# the program has ended"); continue }
        show(sprintf("%10.3f %s %-8s %s", (us[i] - origin) / 1000, kind[i], names[register[i] + 1], value[i]))
        if (inside) { count[kind[i] " " names[register[i] + 1]]++; accesses++ }
    }
    if (hidden) printf "# %d more lines not shown (--max-lines 0 shows all, --trace FILE takes them)\n", hidden
    summary = ""
    for (r = 1; r <= 8; r++)
        for (j = 1; j <= 2; j++) {
            k = substr("RW", j, 1) " " names[r]
            if (count[k]) summary = summary sprintf(", %s %d", k, count[k])
        }
    span = (marks >= 2) ? sprintf("; the program ran %.3f ms", (us[mark[marks]] - origin) / 1000) : ""
    printf "# summary: %d accesses in the run%s%s\n", accesses, summary, span
}
