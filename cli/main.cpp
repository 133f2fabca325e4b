#include "lptctl.h"
#include "privileges.h"
#include "secure_environment.h"
#include "standard_streams.h"

#include <atomic>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv) {
    openStandardStreams();
    // Started with file capabilities or set-id: the same allow-list as the window's, before
    // the C library or anything else reads the environment.
    keepSafeEnvironment();
    static std::atomic<bool> stop{false};
    installStopSignals(stop);
    RealTiming timing(stop);
    CliEnvironment env{
        // lptctl's port work is on this one thread (its only other thread writes the records
        // and reaches no port), no Qt and no library that starts a thread or a program: raw
        // register rights stay with it, and no access pays a round trip to a port thread.
        [](unsigned portNumber) {
            return acquirePort(RawRights::CallingThread, realPortSystem(), portNumber);
        },
        // Once the port is taken: a root start through sudo or pkexec becomes its caller.
        [] { return switchToCaller() != CallerSwitch::Failed && dropPrivileges(); },
        timing,
        stop,
        std::cout,
        std::cerr,
        {}};
    env.output = STDOUT_FILENO;
    return runLptctl(std::vector<std::string>(argv, argv + argc), env);
}
