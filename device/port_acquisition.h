#pragma once

#include "port_access.h"
#include "port_problem.h"
#include "port_system.h"
#include "raw_port.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

struct AcquiredPort {
    std::unique_ptr<PortAccess> port; // never null: a NoPort when the acquisition failed
    PortAcquisitionFailure failure;
    // Set when the rights went to a port thread: runs a job there and waits for it, so that
    // what the calling thread gives up afterwards (capabilities) the port thread gives up too.
    std::function<void(const std::function<void()>&)> runOnPortThread = {};
};

// Claims parallel port `portNumber` through ppdev (/dev/parport<N>) and sets every control
// line low at once, before the claim's restored state can drive a pin. For port 0 only, where
// the machine has no ppdev device, takes the rights to the registers 0x378-0x37A themselves
// (ioperm), as long as no kernel driver owns them, and keeps them where `rights` says; with a
// port thread, the calling thread has none left when this returns. Call it in the main thread
// before other threads exist: the rights pass to every thread started while they are held.
AcquiredPort acquirePort(RawRights rights, PortSystem& system = realPortSystem(),
                         unsigned portNumber = 0);

// The ppdev part of acquirePort alone: needs no privilege, so it may run at any time, on any
// thread. The claim's wait stays bounded by a timer aimed at the calling thread.
AcquiredPort acquirePpdevPort(PortSystem& system = realPortSystem(), unsigned portNumber = 0);

// Gives back the rights to 0x378-0x37A. Port rights survive execve, so a child that is to run
// another program calls this first. Only makes a system call; safe between fork and exec.
void releasePortRights(PortSystem& system = realPortSystem());

// Whether /proc/ioports text gives 0x378-0x37A, or part of it, to a driver; nothing when the
// text shows no addresses (unreadable, or hidden from a reader without CAP_SYS_ADMIN).
std::optional<bool> ioportsOwnRange(const std::string& ioports);

// Whether a kernel driver owns 0x378-0x37A, judged from what every user may read: /proc/ioports
// when it shows addresses, else the base address of every parallel port the kernel knows.
// `root` goes in front of every path (a test's tree); empty on a real machine.
bool portRangeOwned(PortSystem& system, const std::string& root = {});

