#include "port_acquisition.h"
#include "privileges.h"
#include "shell.h"
#include "texts.h"

#include <cstdio>

int main(int argc, char** argv) {
    // The port is taken while the process is still alone and may be privileged; the window
    // never runs with a privilege.
    AcquiredPort acquired = acquirePort();
    if (!dropPrivileges()) {
        std::fputs("lptpanel: could not give up privileges; refusing to run.\n", stderr);
        return 1;
    }
    return runApplication(argc, argv, *acquired.port, acquired.failure, texts::Caption);
}
