// nAck's edges on /dev/parport0 through the device layer, inside the QEMU guest only
// (bench/guest): by the port's interrupt (AckInterrupts) where the port has an IRQ, else by a
// status read through the driver every millisecond, as a watch without an IRQ samples.
//   bench_ack_wait IRQ SECONDS
// IRQ: the port's line as /proc/sys/dev/parport/parport0/irq gives it, -1 for none. Prints
// "ready" once the port is claimed and the claim's interrupt drained, then for SECONDS one line
// per wake, "edge NS COUNT irq" (COUNT above 1: edges merged) or "edge NS 1 fell|rose" as a
// read saw Status3, NS on the monotonic clock; last "cpu NS wall NS" from "ready" to the end.
#include "ack_interrupts.h"
#include "device_class.h"
#include "guest_only.h"
#include "port_acquisition.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint8_t AckBit = 0x40; // Status3, pin 10
// QEMU counts the claim's own interrupts up to a millisecond or two after it.
constexpr auto ClaimSettle = 10ms;

struct Edge {
    Clock::time_point at;
    int count;
    const char* how;
};

long long ns(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

std::chrono::nanoseconds cpuTime() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

} // namespace

int main(int argc, char** argv) {
    refuseOutsideGuest("bench_ack_wait");
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_ack_wait IRQ SECONDS\n");
        return 2;
    }
    const bool portHasIrq = std::atoi(argv[1]) >= 0;
    const auto duration = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::atof(argv[2])));

    AcquiredPort acquired = acquirePpdevPort();
    if (acquired.failure.problem != PortProblem::None) {
        std::fprintf(stderr, "bench_ack_wait: no port (errno %d)\n", acquired.failure.osError);
        return 1;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    AckInterrupts interrupts(*acquired.port, portHasIrq);
    std::unique_ptr<drv> device;
    if (interrupts.available()) {
        const AckInterrupts::Drained drained = interrupts.drain(ClaimSettle);
        std::printf("drained %d (errno %d)\n", drained.count, drained.osError);
    } else {
        std::printf("no IRQ: Status3 read every 1 ms\n");
        device = drv::Create(*acquired.port, {});
    }
    std::printf("ready\n");
    std::fflush(stdout);

    std::vector<Edge> edges;
    edges.reserve(100000);
    const std::chrono::nanoseconds cpuStart = cpuTime();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + duration;
    if (interrupts.available()) {
        for (;;) {
            const AckInterrupts::Wake wake = interrupts.waitUntil(end);
            if (wake.reason != AckInterrupts::Wake::Reason::Edge) {
                if (wake.reason == AckInterrupts::Wake::Reason::Failed)
                    std::printf("failed: errno %d\n", wake.osError);
                break;
            }
            edges.push_back({wake.at, wake.count, "irq"});
        }
    } else {
        bool ackHigh = (device->ReadPort(drv::StatusPort) & AckBit) != 0;
        for (Clock::time_point next = start + 1ms; next < end && device->Ready; next += 1ms) {
            std::this_thread::sleep_until(next);
            const bool high = (device->ReadPort(drv::StatusPort) & AckBit) != 0;
            const Clock::time_point at = Clock::now();
            if (high != ackHigh)
                edges.push_back({at, 1, high ? "rose" : "fell"});
            ackHigh = high;
        }
    }
    const std::chrono::nanoseconds cpu = cpuTime() - cpuStart;
    const Clock::time_point finished = Clock::now();

    for (const Edge& edge : edges)
        std::printf("edge %lld %d %s\n", ns(edge.at), edge.count, edge.how);
    std::printf("cpu %lld wall %lld\n", static_cast<long long>(cpu.count()),
                static_cast<long long>((finished - start).count()));
    return 0;
}
