#include "port_acquisition.h"

#include "no_port.h"
#include "parport_list.h"
#include "ppdev_port.h"
#include "raw_port.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <vector>

namespace {

constexpr const char* ioportsPath = "/proc/ioports";
constexpr const char* lockdownPath = "/sys/kernel/security/lockdown";
constexpr unsigned long registerCount = port_address::Control - port_address::Data + 1;
// A parallel port's registers span eight addresses from its base (EPP and ECP included).
constexpr unsigned long portSpan = 8;

// Long enough for a printer driver to finish a byte, short enough not to stall the start.
constexpr std::chrono::milliseconds claimTimeout{1000};

AcquiredPort failed(PortProblem problem, int osError) {
    return {std::make_unique<NoPort>(), {problem, osError}};
}

AcquiredPort deviceFailed(PpdevCall call, int osError) {
    AcquiredPort acquired = failed(PortProblem::DeviceFailed, osError);
    acquired.failure.failedCall = call;
    return acquired;
}

int closeKeepingErrno(PortSystem& system, int fd) {
    const int error = errno;
    system.close(fd);
    return error;
}

enum class Claim { Exclusive, Shared };
enum class Step { Open, Lock, Exclusive, Claim, Control, Done };

struct Attempt {
    int fd = -1;
    Step reached = Step::Open; // the step that failed, Done when the port is claimed
    int error = 0;
};

// Opens the ppdev device, locks it against other copies of this program and claims the port.
Attempt claimPpdev(PortSystem& system, const std::string& path, Claim claim) {
    const int fd = system.open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return {-1, Step::Open, errno};

    if (system.flock(fd, LOCK_EX | LOCK_NB) != 0)
        return {-1, Step::Lock, closeKeepingErrno(system, fd)};

    if (claim == Claim::Exclusive && system.ioctl(fd, PPEXCL, nullptr) != 0)
        return {-1, Step::Exclusive, closeKeepingErrno(system, fd)};

    system.armTimeout(claimTimeout);
    const int claimed = system.ioctl(fd, PPCLAIM, nullptr);
    int error = errno;
    Step reached = claimed == 0 ? Step::Done : Step::Claim;
    if (claimed == 0) {
        // The claim restores the device's saved control register, 0x0C with the interrupt
        // bit on a fresh one: pins 1, 14 and 16 high. Nothing may come between it and this,
        // and a port left that way is no port.
        unsigned char control = control_bits::AllLinesLow;
        if (system.ioctl(fd, PPWCONTROL, &control) != 0) {
            error = errno;
            reached = Step::Control;
        }
    }
    system.disarmTimeout();
    if (reached != Step::Done) {
        system.close(fd);
        return {-1, reached, error};
    }
    return {fd, Step::Done, 0};
}

bool noneExists(int openError) {
    return openError == ENOENT || openError == ENODEV || openError == ENXIO;
}

bool kernelLockedDown(PortSystem& system) {
    const std::string state = system.readFile(lockdownPath);
    return state.find("[integrity]") != std::string::npos ||
           state.find("[confidentiality]") != std::string::npos;
}

// The rights to the registers were refused.
AcquiredPort rightsRefused(PortSystem& system, int error) {
    if (error != EPERM)
        return failed(PortProblem::NoPort, error);
    return failed(kernelLockedDown(system) ? PortProblem::KernelLockdown
                                           : PortProblem::RawAccessRefused,
                  error);
}

// The lock matters only to a process that may take the rights at all: one that may not is
// told what it lacks. Rights taken to find out are given back at once, nothing accessed.
AcquiredPort lockUnusable(PortSystem& system, LockFault fault, int error) {
    if (system.ioperm(port_address::Data, registerCount, 1) != 0)
        return rightsRefused(system, errno);
    releasePortRights(system);
    AcquiredPort acquired =
        failed(PortProblem::RawLockUnusable, fault == LockFault::Failed ? error : 0);
    acquired.failure.lockFault = fault;
    return acquired;
}

AcquiredPort acquireRaw(PortSystem& system, int ppdevError, RawRights rights) {
    if (portRangeOwned(system))
        return failed(PortProblem::OwnedByDriver, ppdevError);

    // What ppdev's flock is on /dev/parport0, for the raw registers: one copy at a time. A
    // file, not a name in the abstract socket namespace: that one belongs to a network
    // namespace, and a copy under `unshare -n` would take the registers too.
    LockFault fault = LockFault::None;
    const int lockFd = system.openLockFile(raw_lock::Directory, raw_lock::Name, fault);
    if (lockFd < 0)
        return lockUnusable(system, fault == LockFault::None ? LockFault::Failed : fault, errno);
    if (system.flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        const int error = closeKeepingErrno(system, lockFd);
        if (error == EWOULDBLOCK)
            return failed(PortProblem::UsedByOtherCopy, error);
        return lockUnusable(system, LockFault::Failed, error);
    }
    if (system.ioperm(port_address::Data, registerCount, 1) != 0)
        return rightsRefused(system, closeKeepingErrno(system, lockFd));
    auto port = std::make_unique<RawPort>(system, lockFd, rights);
    AcquiredPort acquired{nullptr, {}, {}};
    acquired.failure.rawAsRoot = system.effectiveRoot();
    if (rights == RawRights::PortThread) {
        // Port rights pass to every thread and child started later, across execve: Qt's
        // threads, and the programs that libraries start (D-Bus's autolaunch among them).
        // Giving them back allocates nothing and cannot fail.
        releasePortRights(system);
        acquired.runOnPortThread = [raw = port.get()](const std::function<void()>& job) {
            raw->runWithRights(job);
        };
    }
    acquired.port = std::move(port);
    return acquired;
}

// There is no /dev/parportN to open.
AcquiredPort acquireMissing(PortSystem& system, unsigned portNumber,
                            std::optional<RawRights> rawRights, int openError) {
    // With no parallel port at all, a USB printer adapter is what the user has in mind.
    if (!usbPrinterDevices(system).empty() && !anyPpdevDevice(system))
        return failed(PortProblem::PrinterOnlyAdapter, 0);
    if (rawRights && portNumber == 0)
        return acquireRaw(system, openError, *rawRights);
    return failed(PortProblem::NoPort, openError);
}

// Without `rawRights` no raw fallback.
AcquiredPort acquire(PortSystem& system, unsigned portNumber, std::optional<RawRights> rawRights) {
    const std::string path = ppdevPath(portNumber);
    Attempt attempt = claimPpdev(system, path, Claim::Exclusive);
    // An exclusive claim fails with ENXIO while the printer driver lp is registered on the
    // port. PPEXCL cannot be taken back on that descriptor, hence the fresh one.
    if (attempt.reached == Step::Claim && attempt.error == ENXIO)
        attempt = claimPpdev(system, path, Claim::Shared);

    const int error = attempt.error;
    switch (attempt.reached) {
    case Step::Done:
        return {std::make_unique<PpdevPort>(system, attempt.fd), {}};
    case Step::Open:
        if (error == EACCES || error == EPERM)
            return failed(PortProblem::PermissionDenied, error);
        if (error == EBUSY)
            return failed(PortProblem::HeldByOtherProgram, error);
        if (noneExists(error)) {
            AcquiredPort acquired = acquireMissing(system, portNumber, rawRights, error);
            acquired.failure.deviceMissing = acquired.failure.problem != PortProblem::None;
            return acquired;
        }
        return deviceFailed(PpdevCall::Open, error);
    case Step::Lock:
        if (error == EWOULDBLOCK || error == EAGAIN)
            return failed(PortProblem::UsedByOtherCopy, error);
        return deviceFailed(PpdevCall::Lock, error);
    case Step::Exclusive:
        return deviceFailed(PpdevCall::Exclusive, error);
    case Step::Control:
        return deviceFailed(PpdevCall::Control, error);
    case Step::Claim:
        // EINTR: the wait ran out. ENXIO on a shared claim: another program's device
        // already holds the port exclusively.
        if (error == EINTR || error == ENXIO)
            return failed(PortProblem::HeldByOtherProgram, error);
        return deviceFailed(PpdevCall::Claim, error);
    }
    return failed(PortProblem::NoPort, error);
}

bool overlapsPortRange(unsigned long start, unsigned long end) {
    return start <= port_address::Control && end >= port_address::Data;
}

} // namespace

std::optional<bool> ioportsOwnRange(const std::string& ioports) {
    bool addressesShown = false;
    bool owned = false;
    for (const IoportsEntry& entry : ioportsEntries(ioports)) {
        if (entry.end != 0)
            addressesShown = true;
        // A bus window only says which bus decodes the addresses, not that a driver has them.
        if (!entry.name.starts_with("PCI Bus") && overlapsPortRange(entry.start, entry.end))
            owned = true;
    }
    if (!addressesShown)
        return std::nullopt;
    return owned;
}

bool portRangeOwned(PortSystem& system, const std::string& root) {
    const std::string ioports = system.readFile((root + ioportsPath).c_str());
    if (const std::optional<bool> owned = ioportsOwnRange(ioports))
        return *owned;

    // The addresses are hidden, the names are not: every parallel port the kernel has
    // registered, with its base address where the sysctl tree gives it.
    for (const RegisteredPort& port : registeredPorts(system, root, ioports))
        // A port whose base cannot be read might be the one at 0x378.
        if (!port.base || overlapsPortRange(*port.base, *port.base + portSpan - 1))
            return true;
    return false;
}

AcquiredPort acquirePort(RawRights rights, PortSystem& system, unsigned portNumber) {
    AcquiredPort acquired = acquire(system, portNumber, rights);
    acquired.failure.portNumber = portNumber;
    return acquired;
}

AcquiredPort acquirePpdevPort(PortSystem& system, unsigned portNumber) {
    AcquiredPort acquired = acquire(system, portNumber, std::nullopt);
    acquired.failure.portNumber = portNumber;
    return acquired;
}

void releasePortRights(PortSystem& system) {
    system.ioperm(port_address::Data, registerCount, 0);
}
