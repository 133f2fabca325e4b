#pragma once

#include "port_system.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <fcntl.h>
#include <linux/ppdev.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>

// What the fake system answers: files that exist only as entries in a table, a port
// modelled as three registers, and a log of every call in the order it came.
struct FakeMachine {
    // errno for opening a path, 0 for success; a path missing here does not exist.
    std::map<std::string, int> openError;
    int flockError = 0;
    int exclusiveClaimError = 0; // PPCLAIM after PPEXCL on the same descriptor
    int sharedClaimError = 0;
    // PPCLAIM waits until an armed timeout runs out; with none armed it would never return.
    bool claimBlocks = false;
    int registerError = 0; // every register ioctl, pread and pwrite fails with it
    std::string ioports;

    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;

    QStringList log;
    std::optional<std::chrono::milliseconds> lastTimeout;
    std::set<int> openFds;
};

class FakePortSystem final : public PortSystem {
public:
    explicit FakePortSystem(FakeMachine& machine)
        : m_machine(machine) {}

    static QString hex(unsigned value) {
        return QStringLiteral("0x%1").arg(value, 2, 16, QLatin1Char('0'));
    }

    int open(const char* path, int flags) override {
        const bool usualFlags = flags == (O_RDWR | O_CLOEXEC);
        record(QStringLiteral("open %1").arg(path) +
               (usualFlags ? QString() : QStringLiteral(" flags %1").arg(flags)));
        const auto entry = m_machine.openError.find(path);
        if (entry == m_machine.openError.end())
            return fail(ENOENT);
        if (entry->second != 0)
            return fail(entry->second);
        const int fd = m_nextFd++;
        m_machine.openFds.insert(fd);
        m_paths[fd] = path;
        return fd;
    }

    int close(int fd) override {
        record(QStringLiteral("close"));
        m_exclusive.erase(fd);
        return m_machine.openFds.erase(fd) ? 0 : fail(EBADF);
    }

    int flock(int fd, int operation) override {
        record(operation == (LOCK_EX | LOCK_NB) ? QStringLiteral("flock")
                                                : QStringLiteral("flock op %1").arg(operation));
        if (!isOpen(fd))
            return fail(EBADF);
        return m_machine.flockError ? fail(m_machine.flockError) : 0;
    }

    int ioctl(int fd, unsigned long request, void* arg) override {
        if (!isOpen(fd) || !m_paths[fd].starts_with("/dev/parport")) {
            record(QStringLiteral("ioctl %1 on a wrong fd").arg(request, 0, 16));
            return fail(EBADF);
        }
        auto* byte = static_cast<unsigned char*>(arg);
        switch (request) {
        case PPEXCL:
            record(QStringLiteral("PPEXCL"));
            m_exclusive.insert(fd);
            return 0;
        case PPCLAIM:
            record(QStringLiteral("PPCLAIM"));
            return claim(fd);
        case PPWDATA:
            record(QStringLiteral("PPWDATA %1").arg(hex(*byte)));
            return writeRegister(m_machine.data, *byte);
        case PPWCONTROL:
            record(QStringLiteral("PPWCONTROL %1").arg(hex(*byte)));
            return writeRegister(m_machine.control, *byte);
        case PPRDATA:
            record(QStringLiteral("PPRDATA"));
            return readRegister(m_machine.data, *byte);
        case PPRSTATUS:
            record(QStringLiteral("PPRSTATUS"));
            return readRegister(m_machine.status, *byte);
        case PPRCONTROL:
            record(QStringLiteral("PPRCONTROL"));
            return readRegister(m_machine.control, *byte);
        default:
            record(QStringLiteral("ioctl %1").arg(request, 0, 16));
            return fail(ENOTTY);
        }
    }

    long pread(int fd, void* buf, std::size_t n, long offset) override {
        record(QStringLiteral("pread %1 at %2").arg(n).arg(offset, 0, 16));
        std::uint8_t* reg = rawRegister(fd, n, offset);
        if (!reg)
            return fail(m_machine.registerError ? m_machine.registerError : EINVAL);
        *static_cast<unsigned char*>(buf) = *reg;
        return 1;
    }

    long pwrite(int fd, const void* buf, std::size_t n, long offset) override {
        const unsigned char byte = *static_cast<const unsigned char*>(buf);
        record(QStringLiteral("pwrite %1 at %2").arg(hex(byte)).arg(offset, 0, 16));
        std::uint8_t* reg = rawRegister(fd, n, offset);
        if (!reg)
            return fail(m_machine.registerError ? m_machine.registerError : EINVAL);
        *reg = byte;
        return 1;
    }

    std::string readFile(const char* path) override {
        record(QStringLiteral("read %1").arg(path));
        return std::string(path) == "/proc/ioports" ? m_machine.ioports : std::string();
    }

    void armTimeout(std::chrono::milliseconds timeout) override {
        record(QStringLiteral("arm timeout"));
        m_armed = true;
        m_machine.lastTimeout = timeout;
    }

    void disarmTimeout() override {
        record(QStringLiteral("disarm timeout"));
        m_armed = false;
    }

private:
    static int fail(int error) {
        errno = error;
        return -1;
    }

    void record(const QString& call) { m_machine.log << call; }
    bool isOpen(int fd) const { return m_machine.openFds.count(fd) != 0; }

    int claim(int fd) {
        if (m_machine.claimBlocks)
            return fail(m_armed ? EINTR : EDEADLK); // EDEADLK: the real call would hang here
        const bool exclusive = m_exclusive.count(fd) != 0;
        const int error = exclusive ? m_machine.exclusiveClaimError : m_machine.sharedClaimError;
        return error ? fail(error) : 0;
    }

    int writeRegister(std::uint8_t& reg, unsigned char byte) {
        if (m_machine.registerError)
            return fail(m_machine.registerError);
        reg = byte;
        return 0;
    }

    int readRegister(std::uint8_t reg, unsigned char& byte) {
        if (m_machine.registerError)
            return fail(m_machine.registerError);
        byte = reg;
        return 0;
    }

    std::uint8_t* rawRegister(int fd, std::size_t n, long offset) {
        if (!isOpen(fd) || m_paths[fd] != "/dev/port" || n != 1 || m_machine.registerError)
            return nullptr;
        switch (offset) {
        case 0x378:
            return &m_machine.data;
        case 0x379:
            return &m_machine.status;
        case 0x37A:
            return &m_machine.control;
        default:
            return nullptr;
        }
    }

    FakeMachine& m_machine;
    std::set<int> m_exclusive;
    std::map<int, std::string> m_paths;
    bool m_armed = false;
    int m_nextFd = 3;
};
