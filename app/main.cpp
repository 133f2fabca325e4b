#include "port_acquisition.h"
#include "privileges.h"
#include "secure_environment.h"
#include "shell.h"
#include "texts.h"

#include <cstdio>

int main(int argc, char** argv) {
    // Started with file capabilities or set-id, neither the caller's environment nor the
    // command line names a place that Qt or the C library would load code from.
    if (keepSafeEnvironment())
        dropPluginPathArguments(argc, argv);
    // The port is taken while the process is still alone and may be privileged; the window
    // never runs with a privilege, nor as root for a caller who came through sudo or pkexec.
    // Raw register rights go to a port thread of their own: Qt's threads and every program
    // started later get none.
    AcquiredPort acquired = acquirePort(RawRights::PortThread);
    bool dropped = switchToCaller() != CallerSwitch::Failed && dropPrivileges();
    // Capabilities belong to each thread; the port thread keeps a file capability otherwise.
    if (dropped && acquired.runOnPortThread)
        acquired.runOnPortThread([&dropped] { dropped = dropPrivileges(); });
    if (!dropped) {
        std::fputs("lptpanel: could not give up privileges; refusing to run.\n", stderr);
        return 1;
    }
    return runApplication(argc, argv, *acquired.port, acquired.failure, texts::Caption,
                          [] { return acquirePpdevPort(); });
}
