/*
 * Asks the system for real-time scheduling and locked memory, and puts whatever was refused into
 * one message. The calls sit behind an interface, so the caller decides which system is asked.
 */
#include "realtime.h"

#include "cli_texts.h"
#include "fill_text.h"
#include "port_hints.h"

#include <cerrno>
#include <sched.h>
#include <sys/mman.h>

namespace {

class SystemRealtime final : public RealtimeSystem {
public:
    int scheduleFifo(int priority) override {
        // Process id 0 means the caller itself.
        const sched_param parameters{.sched_priority = priority};
        return sched_setscheduler(0, SCHED_FIFO, &parameters) == 0 ? 0 : errno;
    }
    int lockMemory() override { return mlockall(MCL_CURRENT | MCL_FUTURE) == 0 ? 0 : errno; }
};

} // namespace

RealtimeSystem& realRealtimeSystem() {
    static SystemRealtime system;
    return system;
}

std::string enterRealtime(RealtimeSystem& system) {
    // Both are tried even if the first fails, since each helps alone. An empty result means both
    // were granted.
    const int fifo = system.scheduleFifo(RealtimePriority);
    const int locked = system.lockMemory();
    if (fifo == 0 && locked == 0)
        return {};
    std::string missing;
    if (fifo != 0)
        missing += "SCHED_FIFO (" + systemErrorText(fifo) + ")";
    if (locked != 0)
        missing +=
            std::string(missing.empty() ? "" : ", ") + "mlockall (" + systemErrorText(locked) + ")";
    return fillText(cli_texts::NoRealtime, {missing});
}
