// A ppdev stand-in for the run latency benchmark, loaded with LD_PRELOAD: /dev/parport0
// opens as a descriptor of a file of its own (memfd_create: a lock on it meets no other
// process's, as one on /dev/null would), and its ioctls act on registers in memory. Each
// PPWDATA is logged to $RUN_LATENCY_LOG as two int64 (CLOCK_MONOTONIC ns, value), the time
// taken as the write happens. The status lines read as a loopback plug wires them: data pins
// 2-6 to status pins 15, 13, 12, 10, 11. No real port is reached.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

static int fakeFd = -1;
static int logFd = -1;
static unsigned char data, control;

static int (*realOpen)(const char*, int, ...);
static int (*realOpen64)(const char*, int, ...);
static int (*realIoctl)(int, unsigned long, ...);
static int (*realClose)(int);

static int openFake(int flags) {
    if (!realOpen)
        realOpen = dlsym(RTLD_NEXT, "open");
    fakeFd = memfd_create("run-latency-ppdev", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    const char* log = getenv("RUN_LATENCY_LOG");
    if (log && logFd < 0)
        logFd = realOpen(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fakeFd;
}

static int isPort(const char* path) { return path && strcmp(path, "/dev/parport0") == 0; }

static int openWith(int (*real)(const char*, int, ...), const char* path, int flags,
                    va_list args) {
    if (isPort(path))
        return openFake(flags);
    const mode_t mode = (flags & O_CREAT) ? va_arg(args, mode_t) : 0;
    return real(path, flags, mode);
}

int open(const char* path, int flags, ...) {
    if (!realOpen)
        realOpen = dlsym(RTLD_NEXT, "open");
    va_list args;
    va_start(args, flags);
    const int fd = openWith(realOpen, path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    if (!realOpen64)
        realOpen64 = dlsym(RTLD_NEXT, "open64");
    va_list args;
    va_start(args, flags);
    const int fd = openWith(realOpen64, path, flags, args);
    va_end(args);
    return fd;
}

int close(int fd) {
    if (!realClose)
        realClose = dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd == fakeFd)
        fakeFd = -1;
    return realClose(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fd < 0 || fd != fakeFd) {
        if (!realIoctl)
            realIoctl = dlsym(RTLD_NEXT, "ioctl");
        return realIoctl(fd, request, arg);
    }
    unsigned char* byte = arg;
    switch (request) {
    case PPWDATA: {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        data = *byte;
        if (logFd >= 0) {
            const int64_t entry[2] = {(int64_t)now.tv_sec * 1000000000 + now.tv_nsec, data};
            if (write(logFd, entry, sizeof entry) != sizeof entry)
                return -1;
        }
        return 0;
    }
    case PPRDATA:
        *byte = data;
        return 0;
    case PPWCONTROL:
        control = *byte & 0x0F;
        return 0;
    case PPRCONTROL:
        *byte = control;
        return 0;
    case PPRSTATUS: // bits 3-7; pin 11 reads inverted
        *byte = (unsigned char)((((data & 0x1F) << 3) ^ 0x80) | 0x07);
        return 0;
    case PPFCONTROL: {
        const struct ppdev_frob_struct* frob = arg;
        control = (unsigned char)((control & ~frob->mask) | (frob->val & frob->mask));
        return 0;
    }
    default: // claim, release, exclusive, modes, direction
        return 0;
    }
}
