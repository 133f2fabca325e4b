/* Whether the port's interrupt reaches a ppdev client in bench/guest/run_in_guest.sh's VM:
 * holds the claim on /dev/parport0 and, as root, strobes QEMU's emulated port with raw I/O
 * STROBES times, each time waiting up to 1 s in poll() and taking the count with PPCLRIRQ.
 * QEMU raises the IRQ when a control write releases the strobe while the previous value had
 * the interrupt enabled (bit 4); a status read lowers it again.
 *   irq_check STROBES
 * Prints "strobes N interrupts M readable K" and exits 0 when every strobe was counted, 1 when
 * some were not, 2 when it cannot run. Only in the VM: it refuses without lptpanel_guest=1 on
 * the kernel command line. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <unistd.h>

enum { Base = 0x378, Status = Base + 1, Control = Base + 2 };
enum { InterruptEnable = 0x10, SelectIn = 0x08, Init = 0x04, Strobe = 0x01 };

static int insideGuest(void) {
    char line[4096] = "";
    FILE* cmdline = fopen("/proc/cmdline", "r");
    if (!cmdline)
        return 0;
    if (!fgets(line, sizeof line, cmdline))
        line[0] = '\0';
    fclose(cmdline);
    for (char* word = strtok(line, " \n"); word; word = strtok(NULL, " \n"))
        if (strcmp(word, "lptpanel_guest=1") == 0)
            return 1;
    return 0;
}

int main(int argc, char** argv) {
    if (!insideGuest()) {
        fprintf(stderr, "irq_check: runs only in bench/guest/run_in_guest.sh's VM\n");
        return 2;
    }
    const long strobes = argc > 1 ? atol(argv[1]) : 10;
    const int fd = open("/dev/parport0", O_RDWR);
    if (fd < 0 || ioctl(fd, PPCLAIM) != 0) {
        perror("/dev/parport0");
        return 2;
    }
    int count = 0;
    ioctl(fd, PPCLRIRQ, &count); /* the claim may have raised one */
    if (ioperm(Base, 3, 1) != 0) {
        perror("ioperm");
        return 2;
    }
    long interrupts = 0, readable = 0;
    for (long i = 0; i < strobes; ++i) {
        outb(InterruptEnable | SelectIn | Init | Strobe, Control);
        outb(InterruptEnable | SelectIn | Init, Control);
        struct pollfd wait = {fd, POLLIN, 0};
        if (poll(&wait, 1, 1000) == 1)
            ++readable;
        count = 0;
        if (ioctl(fd, PPCLRIRQ, &count) == 0)
            interrupts += count;
        inb(Status);
    }
    outb(SelectIn | Init, Control);
    ioctl(fd, PPRELEASE);
    printf("strobes %ld interrupts %ld readable %ld\n", strobes, interrupts, readable);
    return interrupts == strobes ? 0 : 1;
}
