// Shows in the guest (bench/guest/run_in_guest.sh) who holds the raw registers' rights after the
// window's start sequence: the port thread reads 0x379, a thread started afterwards and a program
// that Qt's D-Bus starts through a unixexec: address fault on the same read. Not a test: it makes
// real port accesses.
//   bench/guest/run_in_guest.sh --modules none --user 1000 --setcap cap_sys_rawio+ep
//       --env DBUS_SESSION_BUS_ADDRESS=unixexec:path=/bin/true -- build/tools/port-rights-probe
#include "port_acquisition.h"
#include "privileges.h"
#include "secure_environment.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <sys/io.h>
#include <thread>
#include <unistd.h>

namespace {

const char* who = "probe";

void onFault(int) {
    const char* parts[] = {who, ": faulted on inb 0x379 (SIGSEGV)\n"};
    for (const char* part : parts)
        if (::write(STDERR_FILENO, part, std::strlen(part)) < 0)
            break;
    ::_exit(128 + SIGSEGV);
}

// Every thread's ids, capabilities and no_new_privs, as the kernel shows them.
void printThreads() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (!tasks)
        return;
    while (const dirent* task = ::readdir(tasks)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/status");
        std::string line;
        std::string shown;
        while (std::getline(status, line))
            for (const char* field : {"Uid:", "CapPrm:", "CapEff:", "NoNewPrivs:"})
                if (line.starts_with(field))
                    shown += " " + line;
        std::printf("thread %s:%s\n", task->d_name, shown.c_str());
    }
    ::closedir(tasks);
}

void readStatus(const char* name) {
    who = name;
    std::fprintf(stderr, "%s: inb 0x379 ...\n", name);
    const unsigned value = ::inb(0x379);
    std::fprintf(stderr, "%s: read 0x%02x\n", name, value);
}

} // namespace

// The guest's kernel boots with lptpanel_guest=1; anywhere else the probe's reads would
// reach the machine's own registers.
static bool insideGuest() {
    std::ifstream cmdline("/proc/cmdline");
    std::string word;
    while (cmdline >> word)
        if (word == "lptpanel_guest=1")
            return true;
    return false;
}

int main(int argc, char** argv) {
    if (!insideGuest()) {
        std::fputs("port-rights-probe: runs only inside bench/guest/run_in_guest.sh\n", stderr);
        return 2;
    }
    std::signal(SIGSEGV, onFault);
    if (argc > 1 && std::strcmp(argv[1], "--read-status") == 0) {
        readStatus("program started through a unixexec address");
        return 0;
    }

    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string before = given ? given : "(unset)";
    const bool secure = keepSafeEnvironment();
    const char* kept = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::printf("secure execution: %s; DBUS_SESSION_BUS_ADDRESS %s -> %s\n", secure ? "yes" : "no",
                before.c_str(), kept ? kept : "(unset)");

    // The window's start, as app/main.cpp makes it; --calling-thread keeps the rights where
    // they were taken, as lptctl does.
    const bool callingThread = argc > 1 && std::strcmp(argv[1], "--calling-thread") == 0;
    AcquiredPort acquired =
        acquirePort(callingThread ? RawRights::CallingThread : RawRights::PortThread);
    bool dropped = switchToCaller() != CallerSwitch::Failed && dropPrivileges();
    if (dropped && acquired.runOnPortThread)
        acquired.runOnPortThread([&dropped] { dropped = dropPrivileges(); });
    std::printf("acquired: problem %d (%s), port thread %s, privileges dropped %s\n",
                static_cast<int>(acquired.failure.problem), std::strerror(acquired.failure.osError),
                acquired.runOnPortThread ? "yes" : "no", dropped ? "yes" : "no");
    std::printf("port thread: status 0x%02x\n", acquired.port->Inp32(0x379));
    printThreads();
    std::fflush(stdout);

    // A library picking up a session-bus address that starts a program: Qt's D-Bus connects
    // from a thread of its own, and libdbus runs the program from there.
    char self[4096] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
        const std::string address =
            std::string("unixexec:path=") + self + ",argv0=probe,argv1=--read-status";
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        QCoreApplication app(argc, argv);
        const QDBusConnection bus = QDBusConnection::sessionBus();
        std::printf("session bus through unixexec: connected %s\n",
                    bus.isConnected() ? "yes" : "no");
        std::fflush(stdout);
    }
    ::usleep(200 * 1000); // the started program's last words

    std::thread later([] { readStatus("thread started after the acquisition"); });
    later.join();
    return 0;
}
