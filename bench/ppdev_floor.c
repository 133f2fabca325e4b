/* The floor and the reference lptctl's timing is measured against: plain loops of ppdev ioctls.
 *   ppdev_floor writes N        N data writes back to back
 *   ppdev_floor reads N         N status reads back to back
 *   ppdev_floor edges N PERIOD_US [MARGIN_US]
 *                               N data edges PERIOD_US apart on the monotonic clock: a sleep
 *                               until MARGIN_US (default 500) before each, then a spin
 *   ppdev_floor codes N WIDTH_US WAIT_US [MARGIN_US]
 *                               N codes as `lptctl run` makes them of `code 1 WIDTH` and
 *                               `wait WAIT` lines: a write, the width from it, the write back,
 *                               then the wait from there and 0-6 us more, as run's handling
 *                               of its lines adds some; each timed as the edges are
 * Device: $PPDEV or /dev/parport0. It runs only where no real port of the machine can be hit:
 * inside bench/guest/run_in_guest.sh's VM, or under bench/no_real_port.sh over a preloaded
 * stand-in. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

static long long nowNs(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static void fail(const char* what) {
    perror(what);
    exit(1);
}

/* Until `deadline`: a sleep until `margin` before it, then a spin. */
static void waitUntil(long long deadline, long long margin) {
    const long long wake = deadline - margin;
    if (wake > nowNs()) {
        const struct timespec until = {wake / 1000000000LL, wake % 1000000000LL};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, NULL) != 0) {
        }
    }
    while (nowNs() < deadline) {
    }
}

/* The VM's kernel command line carries lptpanel_guest=1; no_real_port.sh sets
 * LPTPANEL_NO_REAL_PORT once it has hidden the machine's ports. */
static int portIsSafe(void) {
    if (getenv("LPTPANEL_NO_REAL_PORT"))
        return 1;
    char line[4096] = "";
    FILE* cmdline = fopen("/proc/cmdline", "r");
    if (cmdline) {
        if (!fgets(line, sizeof line, cmdline))
            line[0] = '\0';
        fclose(cmdline);
    }
    for (char* word = strtok(line, " \n"); word; word = strtok(NULL, " \n"))
        if (strcmp(word, "lptpanel_guest=1") == 0)
            return 1;
    return 0;
}

int main(int argc, char** argv) {
    if (!portIsSafe()) {
        fprintf(stderr, "ppdev_floor: runs only in bench/guest/run_in_guest.sh or under "
                        "bench/no_real_port.sh\n");
        return 2;
    }
    if (argc < 3) {
        fprintf(stderr, "usage: ppdev_floor writes|reads N | edges N PERIOD_US [MARGIN_US] | "
                        "codes N WIDTH_US WAIT_US [MARGIN_US]\n");
        return 2;
    }
    const char* device = getenv("PPDEV") ? getenv("PPDEV") : "/dev/parport0";
    const long n = atol(argv[2]);
    const int fd = open(device, O_RDWR);
    if (fd < 0)
        fail(device);
    if (ioctl(fd, PPCLAIM) != 0)
        fail("PPCLAIM");
    unsigned char byte = 0;
    if (strcmp(argv[1], "writes") == 0) {
        for (long i = 0; i < n; ++i) {
            byte = (unsigned char)(i & 1);
            if (ioctl(fd, PPWDATA, &byte) != 0)
                fail("PPWDATA");
        }
    } else if (strcmp(argv[1], "reads") == 0) {
        for (long i = 0; i < n; ++i)
            if (ioctl(fd, PPRSTATUS, &byte) != 0)
                fail("PPRSTATUS");
    } else if (strcmp(argv[1], "edges") == 0 && argc >= 4) {
        const long long period = atoll(argv[3]) * 1000LL;
        const long long margin = (argc >= 5 ? atoll(argv[4]) : 500) * 1000LL;
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        long long deadline = nowNs();
        for (long i = 0; i < n; ++i) {
            if (i > 0) {
                deadline += period;
                waitUntil(deadline, margin);
            }
            byte = (unsigned char)(i & 1);
            if (ioctl(fd, PPWDATA, &byte) != 0)
                fail("PPWDATA");
        }
    } else if (strcmp(argv[1], "codes") == 0 && argc >= 5) {
        const long long width = atoll(argv[3]) * 1000LL;
        const long long wait = atoll(argv[4]) * 1000LL;
        const long long margin = (argc >= 6 ? atoll(argv[5]) : 500) * 1000LL;
        prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        for (long i = 0; i < n; ++i) {
            const long long start = nowNs();
            byte = 1;
            if (ioctl(fd, PPWDATA, &byte) != 0)
                fail("PPWDATA");
            waitUntil(start + width, margin);
            byte = 0;
            if (ioctl(fd, PPWDATA, &byte) != 0)
                fail("PPWDATA");
            /* Without the few us more the codes would meet the kernel's tick (every 4 ms at
             * HZ=250) at one phase for a whole run, as a grid of 1 ms or 100 us does. */
            waitUntil(nowNs() + wait + (i % 7) * 1000LL, margin);
        }
    } else {
        fprintf(stderr, "ppdev_floor: unknown job %s\n", argv[1]);
        return 2;
    }
    ioctl(fd, PPRELEASE);
    close(fd);
    return 0;
}
