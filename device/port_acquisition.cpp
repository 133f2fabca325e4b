#include "port_acquisition.h"

#include "no_port.h"
#include "ppdev_port.h"
#include "raw_port.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/ioctl.h>

namespace {

constexpr const char* rawPath = "/dev/port";
constexpr const char* ioportsPath = "/proc/ioports";

// Long enough for a printer driver to finish a byte, short enough not to stall the start.
constexpr std::chrono::milliseconds claimTimeout{1000};

AcquiredPort failed(PortProblem problem, int osError) {
    return {std::make_unique<NoPort>(), {problem, osError}};
}

int closeKeepingErrno(PortSystem& system, int fd) {
    const int error = errno;
    system.close(fd);
    return error;
}

enum class Claim { Exclusive, Shared };
enum class Step { Open, Lock, Exclusive, Claim, Done };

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
    const int error = errno;
    system.disarmTimeout();
    if (claimed != 0) {
        system.close(fd);
        return {-1, Step::Claim, error};
    }
    return {fd, Step::Done, 0};
}

bool noneExists(int openError) {
    return openError == ENOENT || openError == ENODEV || openError == ENXIO;
}

AcquiredPort acquireRaw(PortSystem& system, int ppdevError) {
    if (portRangeOwned(system.readFile(ioportsPath)))
        return failed(PortProblem::NoPort, ppdevError);

    const int fd = system.open(rawPath, O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const bool refused = error == EACCES || error == EPERM;
        return failed(refused ? PortProblem::RawAccessRefused : PortProblem::NoPort, error);
    }
    return {std::make_unique<RawPort>(system, fd), {}};
}

bool parseHex(std::string_view text, unsigned long& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

bool portRangeOwned(const std::string& ioports) {
    bool addressesShown = false;
    std::string_view rest = ioports;
    while (!rest.empty()) {
        const auto lineEnd = rest.find('\n');
        std::string_view line = rest.substr(0, lineEnd);
        rest = lineEnd == std::string_view::npos ? std::string_view{} : rest.substr(lineEnd + 1);

        const auto first = line.find_first_not_of(' ');
        const auto dash = line.find('-');
        const auto colon = line.find(" : ");
        if (first == std::string_view::npos || dash == std::string_view::npos ||
            colon == std::string_view::npos || dash < first || colon < dash)
            continue;
        unsigned long start = 0;
        unsigned long end = 0;
        if (!parseHex(line.substr(first, dash - first), start) ||
            !parseHex(line.substr(dash + 1, colon - dash - 1), end))
            continue;
        if (end != 0)
            addressesShown = true;
        // A bus window only says which bus decodes the addresses, not that a driver has them.
        const bool busWindow = line.substr(colon + 3).starts_with("PCI Bus");
        if (!busWindow && start <= port_address::Control && end >= port_address::Data)
            return true;
    }
    return !addressesShown;
}

AcquiredPort acquirePort(PortSystem& system, unsigned portNumber) {
    const std::string path = "/dev/parport" + std::to_string(portNumber);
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
        // Only the first port has the fixed addresses the raw path reaches.
        if (noneExists(error))
            return portNumber == 0 ? acquireRaw(system, error) : failed(PortProblem::NoPort, error);
        return failed(PortProblem::NoPort, error);
    case Step::Lock:
        if (error == EWOULDBLOCK || error == EAGAIN)
            return failed(PortProblem::UsedByOtherCopy, error);
        return failed(PortProblem::NoPort, error);
    case Step::Exclusive:
        return failed(PortProblem::NoPort, error);
    case Step::Claim:
        // EINTR: the wait ran out. ENXIO on a shared claim: another program's device
        // already holds the port exclusively.
        if (error == EINTR || error == ENXIO)
            return failed(PortProblem::HeldByOtherProgram, error);
        return failed(PortProblem::NoPort, error);
    }
    return failed(PortProblem::NoPort, error);
}
