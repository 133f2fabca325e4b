/* For the programs that reach a port (raw I/O, /dev/parport0): they run only inside a throwaway
 * VM, whose kernel command line says so: parport_guest=1 (shared/tools/parport-guest) or
 * lptpanel_guest=1 (the project's own runner). C and C++ alike. */
#pragma once

#ifdef __cplusplus
#include <cstdio>
#include <cstdlib>
#include <cstring>
#else
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#endif

static inline int hasWord(const char* line, const char* word) {
    const size_t length = strlen(word);
    for (const char* at = strstr(line, word); at; at = strstr(at + 1, word))
        if ((at == line || at[-1] == ' ') &&
            (at[length] == '\0' || at[length] == ' ' || at[length] == '\n'))
            return 1;
    return 0;
}

static inline void refuseOutsideGuest(const char* program) {
    char line[4096] = "";
    FILE* cmdline = fopen("/proc/cmdline", "r");
    if (cmdline) {
        if (!fgets(line, sizeof line, cmdline))
            line[0] = '\0';
        fclose(cmdline);
    }
    if (!hasWord(line, "parport_guest=1") && !hasWord(line, "lptpanel_guest=1")) {
        fprintf(stderr,
                "%s: runs only inside parport-guest (parport_guest=1 or lptpanel_guest=1 on "
                "the kernel command line)\n",
                program);
        exit(2);
    }
}
