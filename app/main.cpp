#include "command_line.h"
#include "port_acquisition.h"
#include "privileges.h"
#include "secure_environment.h"
#include "shell.h"
#include "standard_streams.h"

#include <iostream>

int main(int argc, char** argv) {
    openStandardStreams();
    // Started with file capabilities or set-id, neither the caller's environment nor the
    // command line names a place that Qt or the C library would load code from.
    if (keepSafeEnvironment())
        dropPluginPathArguments(argc, argv);
    const Startup startup{
        // Raw register rights go to a port thread of their own: Qt's threads and every program
        // started later get none.
        .acquire =
            [](unsigned number) {
                return acquirePort(RawRights::PortThread, realPortSystem(), number);
            },
        .reacquire = [](unsigned number) { return acquirePpdevPort(realPortSystem(), number); },
        .leavePrivileges =
            [] { return switchToCaller() != CallerSwitch::Failed && dropPrivileges(); },
        .run = runApplication,
        .out = std::cout,
        .err = std::cerr};
    return startLptpanel(argc, argv, startup);
}
