#include "lptctl.h"
#include "privileges.h"

#include <atomic>
#include <iostream>

int main(int argc, char** argv) {
    static std::atomic<bool> stop{false};
    installStopSignals(stop);
    RealTiming timing(stop);
    CliEnvironment env{
        [](unsigned portNumber) { return acquirePort(realPortSystem(), portNumber); },
        dropPrivileges,
        timing,
        stop,
        std::cout,
        std::cerr,
        {}};
    return runLptctl(std::vector<std::string>(argv, argv + argc), env);
}
