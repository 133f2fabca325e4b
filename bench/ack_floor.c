/* The floors the interrupt path of lptpanel's device layer is measured against, on
 * /dev/parport0 inside the QEMU guest (bench/guest):
 *   ack_floor irq SECONDS    poll() on the ppdev descriptor, then PPCLRIRQ
 *   ack_floor poll SECONDS   a status read (PPRSTATUS) every millisecond on the monotonic clock
 * Prints "ready" once the port is claimed (and the claim's interrupt dropped), then for SECONDS
 * one line per edge: "edge NS COUNT irq", or "edge NS 1 fell|rose" for nAck (status bit 6) as
 * a read saw it; NS is the monotonic clock right after poll() or the read returned. Last,
 * "cpu NS wall NS": the process's CPU time and the time from "ready" to the end. */
#define _GNU_SOURCE
#include "guest_only.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

enum { AckBit = 0x40, MaxEdges = 100000 };

static long long nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long cpuNs(void) {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
}

static void fail(const char* what) {
    perror(what);
    exit(1);
}

static struct {
    long long at;
    int count;
    const char* how;
} edges[MaxEdges];
static int edgeCount;

static void note(long long at, int count, const char* how) {
    if (edgeCount < MaxEdges) {
        edges[edgeCount].at = at;
        edges[edgeCount].count = count;
        edges[edgeCount].how = how;
        ++edgeCount;
    }
}

int main(int argc, char** argv) {
    refuseOutsideGuest("ack_floor");
    if (argc != 3 || (strcmp(argv[1], "irq") != 0 && strcmp(argv[1], "poll") != 0)) {
        fprintf(stderr, "usage: ack_floor irq|poll SECONDS\n");
        return 2;
    }
    const int byIrq = strcmp(argv[1], "irq") == 0;
    const long long duration = (long long)(atof(argv[2]) * 1e9);
    const int fd = open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("/dev/parport0");
    if (ioctl(fd, PPCLAIM) != 0)
        fail("PPCLAIM");
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    /* The claim's own interrupts, some counted up to a millisecond or two after it (QEMU). */
    int count = 0;
    const struct timespec settle = {0, 10000000L};
    struct pollfd claimed = {fd, POLLIN, 0};
    do {
        if (ioctl(fd, PPCLRIRQ, &count) != 0)
            fail("PPCLRIRQ");
    } while (byIrq && ppoll(&claimed, 1, &settle, NULL) > 0);
    unsigned char status = 0;
    if (ioctl(fd, PPRSTATUS, &status) != 0)
        fail("PPRSTATUS");
    int ackHigh = (status & AckBit) != 0;

    printf("ready\n");
    fflush(stdout);
    const long long cpuStart = cpuNs();
    const long long start = nowNs();
    const long long end = start + duration;
    long long next = start;
    for (;;) {
        if (byIrq) {
            const long long left = end - nowNs();
            if (left <= 0)
                break;
            const struct timespec timeout = {left / 1000000000LL, left % 1000000000LL};
            struct pollfd watched = {fd, POLLIN, 0};
            const int ready = ppoll(&watched, 1, &timeout, NULL);
            const long long at = nowNs();
            if (ready < 0 && errno != EINTR)
                fail("poll");
            if (ready <= 0)
                continue;
            if (ioctl(fd, PPCLRIRQ, &count) != 0)
                fail("PPCLRIRQ");
            if (count > 0)
                note(at, count, "irq");
        } else {
            next += 1000000LL;
            if (next >= end)
                break;
            const struct timespec until = {next / 1000000000LL, next % 1000000000LL};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
            }
            if (ioctl(fd, PPRSTATUS, &status) != 0)
                fail("PPRSTATUS");
            const long long at = nowNs();
            const int high = (status & AckBit) != 0;
            if (high != ackHigh)
                note(at, 1, high ? "rose" : "fell");
            ackHigh = high;
        }
    }
    const long long cpu = cpuNs() - cpuStart;
    const long long wall = nowNs() - start;
    for (int i = 0; i < edgeCount; ++i)
        printf("edge %lld %d %s\n", edges[i].at, edges[i].count, edges[i].how);
    printf("cpu %lld wall %lld\n", cpu, wall);
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}
