#pragma once

#include "port_access.h"
#include "port_problem.h"
#include "port_system.h"

#include <memory>

struct AcquiredPort {
    std::unique_ptr<PortAccess> port; // never null: a NoPort when the acquisition failed
    PortAcquisitionFailure failure;
};

// Claims parallel port `portNumber` through ppdev (/dev/parport<N>), or for the first port on
// a machine without ppdev, reaches its registers through /dev/port as long as no kernel
// driver owns them. Call it before other threads exist: the bounded wait for the claim relies
// on SIGALRM reaching this thread.
AcquiredPort acquirePort(PortSystem& system = realPortSystem(), unsigned portNumber = 0);

// Whether /proc/ioports text gives 0x378-0x37A, or part of it, to a driver. Text that shows
// no addresses at all (unreadable, or hidden from an unprivileged reader) counts as owned.
bool portRangeOwned(const std::string& ioports);
