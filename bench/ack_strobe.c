/* Makes QEMU's emulated parallel port raise its IRQ, from a second process, with raw I/O:
 * QEMU raises it when a control write releases the strobe while the interrupt enable (bit 4)
 * is set, and lowers it at the next status read. Inside the QEMU guest only (bench/guest).
 *   ack_strobe COUNT PERIOD_US [BURST [JITTER_US [GAP_US]]]
 * COUNT times, PERIOD_US apart plus a pseudo-random 0..JITTER_US (default 0) on the monotonic
 * clock, BURST (default 1) strobes GAP_US apart (default 0: back to back). Prints "strobe NS"
 * for each strobe: the monotonic clock read right before the write that releases it. */
#define _GNU_SOURCE
#include "guest_only.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <time.h>

enum {
    Base = 0x378,
    Status = Base + 1,
    Control = Base + 2,
    // Interrupt enable, select in and init set; with and without the strobe.
    StrobeOn = 0x1D,
    StrobeOff = 0x1C,
};

static long long nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void sleepUntil(long long ns) {
    const struct timespec until = {ns / 1000000000LL, ns % 1000000000LL};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
    }
}

int main(int argc, char** argv) {
    refuseOutsideGuest("ack_strobe");
    if (argc < 3) {
        fprintf(stderr, "usage: ack_strobe COUNT PERIOD_US [BURST [JITTER_US [GAP_US]]]\n");
        return 2;
    }
    const long count = atol(argv[1]);
    const long long period = atoll(argv[2]) * 1000LL;
    const long burst = argc > 3 ? atol(argv[3]) : 1;
    const long long jitter = argc > 4 ? atoll(argv[4]) * 1000LL : 0;
    const long long gap = argc > 5 ? atoll(argv[5]) * 1000LL : 0;
    if (count <= 0 || burst <= 0 || period < 0 || jitter < 0 || gap < 0)
        return 2;
    long long* stamps = calloc((size_t)(count * burst), sizeof *stamps);
    if (!stamps || ioperm(Base, 3, 1) != 0) {
        perror("ack_strobe");
        return 1;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    inb(Status); /* an IRQ line left raised (by the claim) would hide the first edge */

    uint32_t random = 12345;
    long long next = nowNs();
    long n = 0;
    for (long i = 0; i < count; ++i) {
        if (i > 0) {
            random = random * 1103515245u + 12345u;
            next += period + (jitter ? (long long)((random >> 8) % (uint32_t)(jitter + 1)) : 0);
            sleepUntil(next);
        }
        for (long b = 0; b < burst; ++b) {
            if (b > 0 && gap > 0)
                sleepUntil(stamps[n - 1] + gap);
            outb(StrobeOn, Control);
            stamps[n++] = nowNs();
            outb(StrobeOff, Control);
            inb(Status);
        }
    }
    for (long i = 0; i < n; ++i)
        printf("strobe %lld\n", stamps[i]);
    return 0;
}
