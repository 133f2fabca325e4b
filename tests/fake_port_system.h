#pragma once

#include "port_system.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <linux/ppdev.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// A count in an eventfd, as ppdev keeps the port's interrupts: readable while not zero.
class FakeInterruptCount {
public:
    FakeInterruptCount()
        : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeInterruptCount() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FakeInterruptCount(FakeInterruptCount&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1)) {}
    FakeInterruptCount(const FakeInterruptCount&) = delete;
    FakeInterruptCount& operator=(const FakeInterruptCount&) = delete;
    FakeInterruptCount& operator=(FakeInterruptCount&&) = delete;

    void raise(unsigned count = 1) {
        const std::uint64_t added = count;
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &added, sizeof added);
    }
    // The count, cleared.
    int take() {
        std::uint64_t count = 0;
        return ::read(m_fd, &count, sizeof count) == sizeof count ? static_cast<int>(count) : 0;
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// What the fake system answers: files that exist only as entries in a table, a port
// modelled as three registers reached through ppdev or port rights, and a log of every call
// in the order it came. A call from another thread than the one that made the machine is
// logged with " [port thread]".
struct FakeMachine {
    // errno for opening a path, 0 for success; a path missing here does not exist.
    std::map<std::string, int> openError;
    int flockError = 0;          // errno of every flock of a free lock
    int exclusiveError = 0;      // PPEXCL
    int exclusiveClaimError = 0; // PPCLAIM after PPEXCL on the same descriptor
    int sharedClaimError = 0;
    // PPCLAIM waits until an armed timeout runs out; with none armed it would never return.
    bool claimBlocks = false;
    // Runs when PPCLAIM is called, before it answers: what happens while the claim waits.
    std::function<void()> duringClaim;
    // What a successful PPCLAIM puts into the control register: the kernel restores the
    // device's saved state, 0x0C with the interrupt bit on a fresh one.
    std::optional<std::uint8_t> claimRestoresControl = 0x1C;
    int registerError = 0; // every register ioctl fails with it
    // ppdev's count of the port's interrupts: poll() finds a /dev/parport descriptor readable
    // while it is not zero, PPCLRIRQ takes it. Other descriptors poll() passes to the kernel.
    FakeInterruptCount interrupts;
    bool claimRaisesInterrupt = false; // a successful PPCLAIM counts one, as on QEMU's port
    int clearIrqError = 0;             // errno of PPCLRIRQ
    std::vector<int> pollErrors;       // errno of the next poll() calls, one each, in order
    // Runs when poll() is called, before it waits: what happens during the wait.
    std::function<void()> duringPoll;
    std::vector<std::optional<std::chrono::nanoseconds>> pollTimeouts; // of each poll(), in order
    std::string ioports;
    // Other readable files and directories, by path; a path missing here cannot be read.
    std::map<std::string, std::string> files;
    std::map<std::string, std::vector<std::string>> directories;
    // What stat, readlink and getxattr (by path, then attribute name) find.
    std::map<std::string, FileStatus> statuses;
    std::map<std::string, std::string> links;
    std::map<std::pair<std::string, std::string>, std::string> attributes;
    // access(2) answers from the status and the identity below, unless an errno is given here.
    std::map<std::string, int> accessError;
    ProcessIdentity identity{1000, 1000, 1000, {1000}};
    std::map<unsigned, std::string> userNames{{0, "root"}, {1000, "user"}};
    std::map<unsigned, std::string> groupNames{{0, "root"}, {7, "lp"}, {1000, "user"}};
    std::map<std::string, std::vector<unsigned>> userGroups; // by user name: the database's
    int iopermError = 0; // errno for taking port rights, 0 for success
    bool secureExecution = false;
    bool effectiveRoot = false;
    std::set<unsigned> portRights;       // the I/O ports the machine's own thread may use
    std::set<unsigned> portThreadRights; // those of the last thread it started
    std::thread::id ownThread = std::this_thread::get_id();
    std::thread::id portThread; // the last thread started through the system

    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;

    QStringList log;
    std::optional<std::chrono::milliseconds> lastTimeout;
    std::set<int> openFds;
    std::map<int, std::string> flocks;     // held locks: the path by descriptor
    int lockFileError = 0;                 // errno for opening the raw registers' lock file
    LockFault lockFault = LockFault::None; // what that open finds wrong (Failed: lockFileError)
    // Far above the real descriptors of a test (an eventfd for a stop), so that poll() can
    // tell the two apart.
    int nextFd = 1000;

    // A file with its text, listed in each directory above it.
    void addFile(const std::string& path, std::string text) {
        files[path] = std::move(text);
        listInParents(path);
    }
    // A file that only stat sees (a device node, a program), listed in its directory.
    void addStatus(const std::string& path, FileStatus status) {
        statuses[path] = status;
        listInParents(path);
    }
    void addLink(const std::string& path, std::string target) {
        links[path] = std::move(target);
        listInParents(path);
    }
    void listInParents(const std::string& path) {
        for (std::size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
             slash = path.rfind('/', slash - 1)) {
            const std::string parent = path.substr(0, slash);
            const std::string name = path.substr(slash + 1, path.find('/', slash + 1) - slash - 1);
            std::vector<std::string>& names = directories[parent];
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
    }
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
        const int fd = m_machine.nextFd++;
        m_machine.openFds.insert(fd);
        m_paths[fd] = path;
        return fd;
    }

    int close(int fd) override {
        record(QStringLiteral("close"));
        m_exclusive.erase(fd);
        m_machine.flocks.erase(fd);
        return m_machine.openFds.erase(fd) ? 0 : fail(EBADF);
    }

    int flock(int fd, int operation) override {
        record(operation == (LOCK_EX | LOCK_NB) ? QStringLiteral("flock")
                                                : QStringLiteral("flock op %1").arg(operation));
        if (!isOpen(fd))
            return fail(EBADF);
        // Two FakePortSystems over one machine are two processes: a lock one holds, the other
        // cannot take.
        for (const auto& [holder, path] : m_machine.flocks)
            if (holder != fd && path == m_paths[fd])
                return fail(EWOULDBLOCK);
        if (m_machine.flockError)
            return fail(m_machine.flockError);
        m_machine.flocks[fd] = m_paths[fd];
        return 0;
    }

    int openLockFile(const char* directory, const char* name, LockFault& fault) override {
        const std::string path = std::string(directory) + "/" + name;
        record(QStringLiteral("open lock %1").arg(QString::fromStdString(path)));
        fault = LockFault::None;
        if (m_machine.lockFault != LockFault::None || m_machine.lockFileError) {
            fault =
                m_machine.lockFault == LockFault::None ? LockFault::Failed : m_machine.lockFault;
            return fail(m_machine.lockFileError ? m_machine.lockFileError : EINVAL);
        }
        const int fd = m_machine.nextFd++;
        m_machine.openFds.insert(fd);
        m_paths[fd] = path;
        return fd;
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
            if (m_machine.exclusiveError)
                return fail(m_machine.exclusiveError);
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
        case PPCLRIRQ:
            record(QStringLiteral("PPCLRIRQ"));
            if (m_machine.clearIrqError)
                return fail(m_machine.clearIrqError);
            *static_cast<int*>(arg) = m_machine.interrupts.take();
            return 0;
        default:
            record(QStringLiteral("ioctl %1").arg(request, 0, 16));
            return fail(ENOTTY);
        }
    }

    ssize_t read(int fd, void*, std::size_t) override {
        record(QStringLiteral("read fd"));
        return isOpen(fd) ? fail(EINVAL) : fail(EBADF);
    }

    int poll(pollfd* fds, nfds_t count, const timespec* timeout) override {
        record(QStringLiteral("poll"));
        m_machine.pollTimeouts.emplace_back();
        if (timeout)
            m_machine.pollTimeouts.back() =
                std::chrono::seconds(timeout->tv_sec) + std::chrono::nanoseconds(timeout->tv_nsec);
        if (m_machine.duringPoll)
            m_machine.duringPoll();
        if (!m_machine.pollErrors.empty()) {
            const int error = m_machine.pollErrors.front();
            m_machine.pollErrors.erase(m_machine.pollErrors.begin());
            return fail(error);
        }
        std::vector<pollfd> kernel(fds, fds + count);
        for (pollfd& entry : kernel) {
            if (!isOpen(entry.fd))
                continue;
            // A lock file's descriptor here would never turn readable: left out.
            entry.fd =
                m_paths[entry.fd].starts_with("/dev/parport") ? m_machine.interrupts.fd() : -1;
        }
        const int ready = ::ppoll(kernel.data(), count, timeout, nullptr);
        for (nfds_t i = 0; i < count; ++i)
            fds[i].revents = kernel[i].revents;
        return ready;
    }

    std::chrono::steady_clock::time_point now() override {
        record(QStringLiteral("clock"));
        return std::chrono::steady_clock::now();
    }

    int ioperm(unsigned long from, unsigned long count, int turnOn) override {
        record(QStringLiteral("ioperm %1 %2 %3")
                   .arg(hex(static_cast<unsigned>(from)))
                   .arg(count)
                   .arg(turnOn ? QStringLiteral("on") : QStringLiteral("off")));
        if (turnOn && m_machine.iopermError)
            return fail(m_machine.iopermError);
        for (unsigned long port = from; port < from + count; ++port) {
            if (turnOn)
                rights().insert(static_cast<unsigned>(port));
            else
                rights().erase(static_cast<unsigned>(port));
        }
        return 0;
    }

    // The new thread starts with the rights of its starter, as under Linux. Its calls are
    // ordered with the test's only by what the code under test does to wait for them.
    std::thread startThread(std::function<void()> body) override {
        record(QStringLiteral("start thread"));
        const std::set<unsigned> inherited = rights();
        std::thread thread(std::move(body));
        m_machine.portThread = thread.get_id();
        m_machine.portThreadRights = inherited;
        return thread;
    }

    // The real instructions fault on a port without rights; the fake notes it instead.
    std::uint8_t inb(std::uint16_t port) override {
        record(QStringLiteral("inb %1").arg(hex(port)) + rightsNote(port));
        std::uint8_t* reg = rawRegister(port);
        return reg ? *reg : 0xFF;
    }

    void outb(std::uint8_t value, std::uint16_t port) override {
        record(QStringLiteral("outb %1 %2").arg(hex(value), hex(port)) + rightsNote(port));
        if (std::uint8_t* reg = rawRegister(port))
            *reg = value;
    }

    std::string readFile(const char* path) override {
        record(QStringLiteral("read %1").arg(path));
        if (std::string(path) == "/proc/ioports")
            return m_machine.ioports;
        const auto file = m_machine.files.find(path);
        return file == m_machine.files.end() ? std::string() : file->second;
    }

    std::vector<std::string> listDirectory(const char* path) override {
        record(QStringLiteral("list %1").arg(path));
        const auto dir = m_machine.directories.find(path);
        return dir == m_machine.directories.end() ? std::vector<std::string>() : dir->second;
    }

    std::optional<FileStatus> fileStatus(const char* path) override {
        record(QStringLiteral("stat %1").arg(path));
        const auto status = m_machine.statuses.find(path);
        if (status == m_machine.statuses.end()) {
            errno = ENOENT;
            return std::nullopt;
        }
        return status->second;
    }

    std::string readLink(const char* path) override {
        record(QStringLiteral("readlink %1").arg(path));
        const auto link = m_machine.links.find(path);
        return link == m_machine.links.end() ? std::string() : link->second;
    }

    std::string extendedAttribute(const char* path, const char* name) override {
        record(QStringLiteral("getxattr %1 %2").arg(path, name));
        const auto value = m_machine.attributes.find({path, name});
        return value == m_machine.attributes.end() ? std::string() : value->second;
    }

    // The kernel's rule without ACLs: owner, then group, then the others' bits.
    int access(const char* path, int mode) override {
        record(QStringLiteral("access %1").arg(path));
        if (const auto error = m_machine.accessError.find(path);
            error != m_machine.accessError.end())
            return error->second ? fail(error->second) : 0;
        const auto status = m_machine.statuses.find(path);
        if (status == m_machine.statuses.end())
            return fail(ENOENT);
        const ProcessIdentity& who = m_machine.identity;
        if (who.uid == 0)
            return 0;
        const unsigned bits = status->second.mode;
        const auto& groups = who.sessionGroups;
        unsigned granted = bits & 07;
        if (status->second.uid == who.uid)
            granted = (bits >> 6) & 07;
        else if (status->second.gid == who.gid ||
                 std::find(groups.begin(), groups.end(), status->second.gid) != groups.end())
            granted = (bits >> 3) & 07;
        const unsigned wanted = ((mode & R_OK) ? 4U : 0U) | ((mode & W_OK) ? 2U : 0U);
        return (granted & wanted) == wanted ? 0 : fail(EACCES);
    }

    ProcessIdentity processIdentity() override { return m_machine.identity; }
    std::string userName(unsigned uid) override { return nameIn(m_machine.userNames, uid); }
    std::string groupName(unsigned gid) override { return nameIn(m_machine.groupNames, gid); }
    std::vector<unsigned> userGroups(const char* user, unsigned gid) override {
        const auto groups = m_machine.userGroups.find(user);
        return groups == m_machine.userGroups.end() ? std::vector<unsigned>{gid} : groups->second;
    }

    bool secureExecution() override { return m_machine.secureExecution; }
    bool effectiveRoot() override { return m_machine.effectiveRoot; }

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
    static std::string nameIn(const std::map<unsigned, std::string>& names, unsigned id) {
        const auto name = names.find(id);
        return name == names.end() ? std::string() : name->second;
    }

    static int fail(int error) {
        errno = error;
        return -1;
    }

    void record(const QString& call) {
        m_machine.log << (onOwnThread() ? call : call + QStringLiteral(" [port thread]"));
    }
    bool onOwnThread() const { return std::this_thread::get_id() == m_machine.ownThread; }
    std::set<unsigned>& rights() {
        return onOwnThread() ? m_machine.portRights : m_machine.portThreadRights;
    }
    bool isOpen(int fd) const { return m_machine.openFds.count(fd) != 0; }

    int claim(int fd) {
        if (m_machine.duringClaim)
            m_machine.duringClaim();
        if (m_machine.claimBlocks)
            return fail(m_armed ? EINTR : EDEADLK); // EDEADLK: the real call would hang here
        const bool exclusive = m_exclusive.count(fd) != 0;
        const int error = exclusive ? m_machine.exclusiveClaimError : m_machine.sharedClaimError;
        if (error)
            return fail(error);
        if (m_machine.claimRestoresControl)
            m_machine.control = *m_machine.claimRestoresControl;
        if (m_machine.claimRaisesInterrupt)
            m_machine.interrupts.raise();
        return 0;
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

    QString rightsNote(std::uint16_t port) {
        return rights().count(port) ? QString() : QStringLiteral(" without rights");
    }

    std::uint8_t* rawRegister(std::uint16_t port) {
        if (!rights().count(port))
            return nullptr;
        switch (port) {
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
};
