/* A ppdev stand-in for LD_PRELOAD: open("/dev/parport0") gives a descriptor of a file of its
 * own (memfd_create: a lock on it meets no other process's, as one on /dev/null would), and
 * the ppdev ioctls on it answer as a free port would, without any hardware, each through one
 * system call (getppid) as ppdev's go through the kernel. Every data write
 * is stamped with CLOCK_MONOTONIC (ns); at exit the stamps go to $STANDIN_TRACE, one a line.
 * Build: gcc -O2 -shared -fPIC -o ppdev_standin.so ppdev_standin.c -ldl */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#define MAX_STAMPS (1 << 22)

static int standinFd = -1;
static unsigned char data, control = 0x0B, status = 0x7F;
static long long* stamps;
static long stampCount;

static int (*realOpen)(const char*, int, ...);
static int (*realIoctl)(int, unsigned long, ...);

static int openStandin(const char* path, int flags) {
    if (!realOpen)
        realOpen = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    if (strcmp(path, "/dev/parport0") != 0)
        return -2;
    standinFd = memfd_create("ppdev-standin", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (!stamps) {
        /* Touched now: a page's first touch, slow in a VM, would otherwise fall on an edge. */
        stamps = malloc(sizeof *stamps * MAX_STAMPS);
        if (stamps)
            memset(stamps, 0, sizeof *stamps * MAX_STAMPS);
    }
    return standinFd;
}

#define OPEN_WRAPPER(name)                                                                     \
    int name(const char* path, int flags, ...) {                                               \
        mode_t mode = 0;                                                                       \
        if (flags & O_CREAT) {                                                                 \
            va_list args;                                                                      \
            va_start(args, flags);                                                             \
            mode = va_arg(args, mode_t);                                                       \
            va_end(args);                                                                      \
        }                                                                                      \
        const int fd = openStandin(path, flags);                                               \
        return fd != -2 ? fd : realOpen(path, flags, mode);                                    \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

int openat(int dir, const char* path, int flags, ...) {
    static int (*realOpenat)(int, const char*, int, ...);
    if (!realOpenat)
        realOpenat = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, "openat");
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    const int fd = openStandin(path, flags);
    return fd != -2 ? fd : realOpenat(dir, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (fd != standinFd || fd < 0) {
        if (!realIoctl)
            realIoctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
        return realIoctl(fd, request, arg);
    }
    unsigned char* byte = arg;
    // Into the kernel and back, as ppdev's ioctl goes: a program pays for the system call as
    // on a port, and the kernel's work on the way out comes where it would.
    syscall(SYS_getppid);
    switch (request) {
    case PPWDATA:
        if (stampCount < MAX_STAMPS) {
            struct timespec t;
            clock_gettime(CLOCK_MONOTONIC, &t);
            stamps[stampCount++] = t.tv_sec * 1000000000LL + t.tv_nsec;
        }
        data = *byte;
        return 0;
    case PPRDATA:
        *byte = data;
        return 0;
    case PPWCONTROL:
        control = *byte & 0x0F;
        return 0;
    case PPRCONTROL:
        *byte = control;
        return 0;
    case PPRSTATUS:
        *byte = status;
        return 0;
    default: /* PPCLAIM, PPEXCL, PPRELEASE, PPDATADIR, ... */
        return 0;
    }
}

__attribute__((destructor)) static void writeStamps(void) {
    const char* path = getenv("STANDIN_TRACE");
    if (!path || !stamps)
        return;
    FILE* file = fopen(path, "w");
    if (!file)
        return;
    for (long i = 0; i < stampCount; ++i)
        fprintf(file, "%lld\n", stamps[i]);
    fclose(file);
}
