// The floor for `lptctl run`'s latency: reads "data V" lines from stdin with blocking reads
// and writes each to /dev/parport0 with one PPWDATA, nothing else. Run over the benchmark's
// ppdev stand-in (run_latency_ppdev.c), never on a real port.
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(void) {
    if (!getenv("LPTPANEL_NO_REAL_PORT"))
        return 2; // only under bench/no_real_port.sh
    const int port = open("/dev/parport0", O_RDWR | O_CLOEXEC);
    if (port < 0 || ioctl(port, PPCLAIM) != 0)
        return 1;
    char buffer[4096];
    size_t held = 0;
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, buffer + held, sizeof buffer - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += (size_t)got;
        char* line = buffer;
        char* end;
        while ((end = memchr(line, '\n', held - (size_t)(line - buffer)))) {
            *end = '\0';
            if (strncmp(line, "data ", 5) == 0) {
                unsigned char value = (unsigned char)atoi(line + 5);
                ioctl(port, PPWDATA, &value);
            }
            line = end + 1;
        }
        held -= (size_t)(line - buffer);
        memmove(buffer, line, held);
    }
    ioctl(port, PPRELEASE);
    close(port);
    return 0;
}
