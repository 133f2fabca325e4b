// What a register access costs when it runs on the port thread: the round trip from the
// calling thread and back, against the same access on the calling thread. The system's port
// instructions are stubs here; no port is touched.
// Usage: bench_port_thread [ACCESSES]   (default 100000)
#include "port_system.h"
#include "raw_port.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Most calls fail or return nothing. Those that a raw access can need behave as if they worked:
// ioperm() reports success, startThread() starts a real thread, and the port instructions return
// at once.
class StubSystem final : public PortSystem {
public:
    int open(const char*, int) override { return -1; }
    int close(int) override { return 0; }
    int flock(int, int) override { return 0; }
    int openLockFile(const char*, const char*, LockFault&) override { return -1; }
    int ioctl(int, unsigned long, void*) override { return -1; }
    ssize_t read(int, void*, std::size_t) override { return -1; }
    int poll(pollfd*, nfds_t, const timespec*) override { return -1; }
    Clock::time_point now() override { return Clock::now(); }
    int ioperm(unsigned long, unsigned long, int) override { return 0; }
    // A real thread, because the handover between two threads is the very cost being measured.
    std::thread startThread(std::function<void()> body) override {
        return std::thread(std::move(body));
    }
    // A constant with no hardware delay, so the time measured is that of the path to the
    // instruction and back.
    std::uint8_t inb(std::uint16_t) override { return 0x7F; }
    void outb(std::uint8_t, std::uint16_t) override {}
    std::string readFile(const char*) override { return {}; }
    std::vector<std::string> listDirectory(const char*) override { return {}; }
    std::optional<FileStatus> fileStatus(const char*) override { return std::nullopt; }
    std::string readLink(const char*) override { return {}; }
    std::string extendedAttribute(const char*, const char*) override { return {}; }
    int access(const char*, int) override { return -1; }
    ProcessIdentity processIdentity() override { return {}; }
    std::string userName(unsigned) override { return {}; }
    std::string groupName(unsigned) override { return {}; }
    std::vector<unsigned> userGroups(const char*, unsigned) override { return {}; }
    bool secureExecution() override { return false; }
    bool effectiveRoot() override { return false; }
    void armTimeout(std::chrono::milliseconds) override {}
    void disarmTimeout() override {}
};

void measure(const char* name, RawRights rights, long accesses) {
    // Declared before the port, which is given a reference to it, so it is destroyed after the
    // port. Each call builds a fresh pair, and the two measurements share no state.
    StubSystem system;
    RawPort port(system, -1, rights);
    std::vector<double> micros;
    micros.reserve(static_cast<std::size_t>(accesses));
    for (long i = 0; i < accesses; ++i) {
        const auto start = Clock::now();
        port.Inp32(port_address::Status);
        // The end time is read before push_back runs, so storing the result is not part of the
        // sample.
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    const auto at = [&](double share) {
        // Relies on the sort above and on at least one sample, which main ensures; with none,
        // size() - 1 would wrap around. For 100000 samples, 0.99 * 99999 = 98999.01 picks index
        // 98999.
        return micros[static_cast<std::size_t>(share * static_cast<double>(micros.size() - 1))];
    };
    std::printf("%-16s median %7.2f us  p99 %7.2f us  max %8.2f us\n", name, at(0.5), at(0.99),
                micros.back());
}

} // namespace

int main(int argc, char** argv) {
    const long accesses = argc > 1 ? std::atol(argv[1]) : 100000;
    // Text that is no number becomes 0 in atol and ends here as well.
    if (accesses <= 0)
        return 2;
    // The direct access comes first as the baseline; what the second line shows above it is the
    // price of the port thread.
    measure("calling thread", RawRights::CallingThread, accesses);
    measure("port thread", RawRights::PortThread, accesses);
    return 0;
}
