// Writes COUNT lines "data V" to stdout, one every SPACING microseconds after SETTLE
// milliseconds for the reader to start, and logs the CLOCK_MONOTONIC time just before each
// write to LOG as int64 ns.
// Usage: run_latency_feed COUNT SPACING_US LOG SETTLE_MS
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 5)
        return 2;
    const long count = atol(argv[1]);
    const long spacing = atol(argv[2]) * 1000;
    FILE* log = fopen(argv[3], "wb");
    if (!log)
        return 1;
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    next.tv_sec += atol(argv[4]) / 1000;
    next.tv_nsec += atol(argv[4]) % 1000 * 1000000;
    for (long i = 0; i < count; ++i) {
        next.tv_nsec += spacing;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, NULL);
        char line[32];
        const int length = snprintf(line, sizeof line, "data %ld\n", (i % 255) + 1);
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t sent = (int64_t)now.tv_sec * 1000000000 + now.tv_nsec;
        if (write(STDOUT_FILENO, line, (size_t)length) != length)
            return 1;
        fwrite(&sent, sizeof sent, 1, log);
    }
    fclose(log);
    return 0;
}
