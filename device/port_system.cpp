/*
 * Carries out the PortSystem interface with the real system calls, mostly one call to a method,
 * and hands out one shared instance. The longest path is openLockFile(): it opens and checks the
 * directory, then looks up, opens and checks the file relative to that descriptor, so both steps
 * speak of the same directory. Its helpers report through a LockFault and errno together.
 * armTimeout() keeps the previous signal handler and mask in the object and disarmTimeout() puts
 * them back, so the two belong on one thread, around the blocking call, and do not nest.
 */
#include "port_system.h"

#include "kernel_time.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>

namespace {

// Should the first alarm land before the call has started to block, the next one still
// interrupts it.
constexpr std::chrono::milliseconds repeatedAlarm{100};

// Both modes have to pass ownedSafely(), which refuses write bits for group and others: 0755 and
// 0644 have neither.
constexpr mode_t lockDirectoryMode = 0755;
constexpr mode_t lockFileMode = 0644;
// A file capability of revision 3 is 24 bytes; room for a longer attribute to be seen as such.
constexpr std::size_t xattrSize = 256;
// Scratch space for the strings of a user or group entry. An entry that needs more fails the
// lookup with ERANGE, and the result is an empty name.
constexpr std::size_t databaseBuffer = 16384;

// Empty, but it has to exist: a caught signal interrupts a blocked call, while an ignored one
// would not and the default action of SIGALRM would end the process.
void onAlarm(int) {}

// Gives -1 back so that callers can return its result directly. Where a close() comes first, they
// save errno before it and pass the saved value.
int failWith(LockFault& fault, LockFault what, int error) {
    fault = what;
    errno = error;
    return -1;
}

// Only its owner may change it, and that is root or this process's own user.
bool ownedSafely(const struct stat& status) {
    // A file of root's with mode 0644 passes; with 0664 it fails on S_IWGRP, whoever owns it.
    const bool owner = status.st_uid == 0 || status.st_uid == ::geteuid();
    return owner && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Expects the mode of something that is not a regular file; what the four tests leave over is a
// character or block device.
LockFault kindOf(mode_t mode) {
    if (S_ISLNK(mode))
        return LockFault::Symlink;
    if (S_ISFIFO(mode))
        return LockFault::Fifo;
    if (S_ISDIR(mode))
        return LockFault::Directory;
    if (S_ISSOCK(mode))
        return LockFault::Socket;
    return LockFault::Device;
}

// Returns a descriptor the caller has to close, or -1 with `fault` and errno set. Owner and mode
// are read from the open descriptor, not from the path, so the directory that was checked is the
// one used afterwards.
int openLockDirectory(const char* directory, LockFault& fault) {
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int dir = ::open(directory, flags);
    bool made = false;
    // Only root may write /run: root makes the directory that the package did not.
    if (dir < 0 && errno == ENOENT && ::geteuid() == 0) {
        // EEXIST means that someone else made it since the first open; the second open takes that
        // one, and it goes through the same checks.
        if (::mkdir(directory, lockDirectoryMode) == 0)
            made = true;
        else if (errno != EEXIST)
            return failWith(fault, LockFault::Failed, errno);
        dir = ::open(directory, flags);
    }
    if (dir < 0) {
        const int error = errno;
        // A caller without root's rights gets here when the directory is missing, since it did not
        // try to make it.
        if (error == ENOENT)
            return failWith(fault, LockFault::Missing, error);
        // A symbolic link, or no directory at all, in its place.
        if (error == ELOOP || error == ENOTDIR)
            return failWith(fault, LockFault::UnsafeDirectory, error);
        return failWith(fault, LockFault::Failed, error);
    }
    if (made)
        ::fchmod(dir, lockDirectoryMode); // the umask may have taken the others' bits
    struct stat status {};
    if (::fstat(dir, &status) != 0) {
        const int error = errno;
        ::close(dir);
        return failWith(fault, LockFault::Failed, error);
    }
    if (!ownedSafely(status)) {
        ::close(dir);
        // No system call failed at this point, so errno is given a fitting value by hand.
        return failWith(fault, LockFault::UnsafeDirectory, EPERM);
    }
    return dir;
}

// What is in the lock file's place is looked at before it is opened: a device or a FIFO is
// never opened. O_NONBLOCK and O_NOCTTY all the same, should it change in between.
int openLockIn(int dir, const char* name, LockFault& fault) {
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    struct stat entry {};
    if (::fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return failWith(fault, LockFault::Failed, errno);
        // Without root's rights nothing is created, and a missing file is told apart from a failed
        // call.
        if (::geteuid() != 0)
            return failWith(fault, LockFault::Missing, ENOENT);
        // O_EXCL refuses a name that has come into use since the lookup, even by a symbolic link.
        // A descriptor from here is therefore a file this process just made, and it skips the
        // checks below.
        const int fd = ::openat(dir, name, flags | O_CREAT | O_EXCL, lockFileMode);
        if (fd >= 0) {
            ::fchmod(fd, lockFileMode); // the umask may have taken the others' read bit
            return fd;
        }
        if (errno != EEXIST)
            return failWith(fault, LockFault::Failed, errno);
        // Another copy made it in between: looked at as any other.
        if (::fstatat(dir, name, &entry, AT_SYMLINK_NOFOLLOW) != 0)
            return failWith(fault, LockFault::Failed, errno);
    }
    if (!S_ISREG(entry.st_mode))
        return failWith(fault, kindOf(entry.st_mode), EINVAL);
    const int fd = ::openat(dir, name, flags);
    // With O_NOFOLLOW, ELOOP says that a symbolic link has taken the name since the lookup.
    if (fd < 0)
        return failWith(fault, errno == ELOOP ? LockFault::Symlink : LockFault::Failed, errno);
    // The name may lead to another file by now, so type, owner and mode are judged again on the
    // descriptor. The lookup before decided no more than whether to open at all.
    struct stat opened {};
    LockFault found = LockFault::None;
    int error = 0;
    if (::fstat(fd, &opened) != 0) {
        found = LockFault::Failed;
        error = errno;
    } else if (!S_ISREG(opened.st_mode)) {
        found = kindOf(opened.st_mode);
        error = EINVAL;
    } else if (!ownedSafely(opened)) {
        found = LockFault::UnsafeFile;
        error = EPERM;
    }
    if (found == LockFault::None)
        return fd;
    ::close(fd);
    return failWith(fault, found, error);
}

class RealPortSystem final : public PortSystem {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }

    int openLockFile(const char* directory, const char* name, LockFault& fault) override {
        fault = LockFault::None;
        const int dir = openLockDirectory(directory, fault);
        if (dir < 0)
            return -1;
        const int fd = openLockIn(dir, name, fault);
        // Closing the directory may change errno, and the caller needs the value openLockIn()
        // left.
        const int error = errno;
        ::close(dir);
        errno = error;
        return fd;
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return ::read(fd, buffer, size);
    }
    int poll(pollfd* fds, nfds_t count, const timespec* timeout) override {
        // The null mask leaves the thread's signal mask alone, so an armed alarm can end this wait
        // too.
        return ::ppoll(fds, count, timeout, nullptr);
    }
    std::chrono::steady_clock::time_point now() override {
        return std::chrono::steady_clock::now();
    }

    int ioperm(unsigned long from, unsigned long count, int turnOn) override {
        return ::ioperm(from, count, turnOn);
    }
    std::thread startThread(std::function<void()> body) override {
        return std::thread(std::move(body));
    }
    std::uint8_t inb(std::uint16_t port) override { return ::inb(port); }
    // The value comes before the port, as in sys/io.h; Out32() of the port backends takes them the
    // other way round.
    void outb(std::uint8_t value, std::uint16_t port) override { ::outb(value, port); }

    std::string readFile(const char* path) override {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::string content;
        char chunk[4096];
        // Reads up to the end of the file instead of asking for its size first, because files in
        // /proc report a size of 0.
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // Half a file is not handed out: an error midway gives the same empty string as a
                // file that could not be opened.
                content.clear();
                break;
            }
            if (got == 0)
                break;
            content.append(chunk, static_cast<std::size_t>(got));
        }
        ::close(fd);
        return content;
    }

    std::vector<std::string> listDirectory(const char* path) override {
        std::vector<std::string> names;
        DIR* dir = ::opendir(path);
        if (!dir)
            return names;
        while (const dirent* entry = ::readdir(dir)) {
            // Copied at once, because the next readdir() may overwrite the entry.
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return names;
    }

    std::optional<FileStatus> fileStatus(const char* path) override {
        struct stat status {};
        if (::stat(path, &status) != 0)
            return std::nullopt;
        // Filled by position, so the order has to follow the fields of FileStatus.
        return FileStatus{status.st_mode,         status.st_uid,          status.st_gid,
                          ::major(status.st_dev), ::minor(status.st_dev), status.st_ino};
    }

    std::string readLink(const char* path) override {
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path, target.data(), target.size());
        if (length < 0)
            return {};
        // readlink() writes no terminating null; its return value alone tells where the target
        // ends.
        target.resize(static_cast<std::size_t>(length));
        return target;
    }

    std::string extendedAttribute(const char* path, const char* name) override {
        std::string value(xattrSize, '\0');
        // The value is binary and may contain null bytes, so the returned length ends it. One
        // longer than the buffer fails with ERANGE and comes out empty.
        const ssize_t length = ::getxattr(path, name, value.data(), value.size());
        if (length < 0)
            return {};
        value.resize(static_cast<std::size_t>(length));
        return value;
    }

    int access(const char* path, int mode) override { return ::access(path, mode); }

    ProcessIdentity processIdentity() override {
        ProcessIdentity identity{::getuid(), ::geteuid(), ::getgid(), {}};
        // A size of 0 asks for the number of groups without writing any; the second call fills a
        // list of that size.
        const int count = ::getgroups(0, nullptr);
        if (count > 0) {
            std::vector<gid_t> groups(static_cast<std::size_t>(count));
            const int got = ::getgroups(count, groups.data());
            if (got > 0)
                identity.sessionGroups.assign(groups.begin(), groups.begin() + got);
        }
        return identity;
    }

    std::string userName(unsigned uid) override {
        std::vector<char> buffer(databaseBuffer);
        passwd entry{};
        passwd* found = nullptr;
        // An unknown user is not an error to getpwuid_r(): it returns 0 and leaves `found` null,
        // so both have to be tested.
        if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return {};
        // The name lies in `buffer`, and the returned string copies it before the buffer is gone.
        return found->pw_name;
    }

    std::string groupName(unsigned gid) override {
        std::vector<char> buffer(databaseBuffer);
        group entry{};
        group* found = nullptr;
        if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return {};
        return found->gr_name;
    }

    std::vector<unsigned> userGroups(const char* user, unsigned gid) override {
        // A first guess. For a user in 70 groups the first call returns -1 and sets count to 70,
        // and the second call fits.
        int count = 64;
        std::vector<gid_t> groups(static_cast<std::size_t>(count));
        if (::getgrouplist(user, gid, groups.data(), &count) < 0) {
            // count now holds how many there are.
            groups.resize(static_cast<std::size_t>(count));
            if (::getgrouplist(user, gid, groups.data(), &count) < 0)
                return {};
        }
        // count is now the number written, often less than the vector holds: with 3 groups, 3 of
        // the 64 places are returned.
        return {groups.begin(), groups.begin() + count};
    }

    bool secureExecution() override { return ::getauxval(AT_SECURE) != 0; }
    bool effectiveRoot() override { return ::geteuid() == 0; }

    // The timer signals this thread alone: a process-wide alarm could be taken by any other
    // thread that does not block SIGALRM, and the blocked call would never come back.
    void armTimeout(std::chrono::milliseconds timeout) override {
        struct sigaction action {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the blocked call has to come back with EINTR
        // If this or the timer fails, m_armed stays false: the blocking call runs without a time
        // limit and disarmTimeout() does nothing.
        if (sigaction(SIGALRM, &action, &m_previousAction) != 0)
            return;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID; // glibc names no field for the thread id
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = static_cast<pid_t>(::syscall(SYS_gettid));
        if (timer_create(CLOCK_MONOTONIC, &event, &m_timer) != 0) {
            sigaction(SIGALRM, &m_previousAction, nullptr);
            return;
        }
        m_armed = true;
        sigset_t alarm;
        sigemptyset(&alarm);
        sigaddset(&alarm, SIGALRM);
        // Done once the handler is in place and before the timer starts: a blocked SIGALRM would
        // stay pending and interrupt nothing.
        pthread_sigmask(SIG_UNBLOCK, &alarm, &m_previousMask);
        // The interval comes first, then the first expiry: a timeout of 2000 ms raises alarms at
        // 2000, 2100, 2200 ms and so on until disarmed. A first expiry of zero would leave the
        // timer stopped.
        const itimerspec timer{toTimespec(repeatedAlarm), toTimespec(timeout)};
        timer_settime(m_timer, 0, &timer, nullptr);
    }

    void disarmTimeout() override {
        if (!m_armed)
            return;
        // The caller may still have to read from errno how its blocking call ended, so the cleanup
        // must not change it.
        const int savedErrno = errno;
        // The timer goes first so that no new alarm is raised, and the old handler comes back
        // last, since its action could be to end the process.
        timer_delete(m_timer);
        // An alarm already raised but not yet taken is taken here, by the empty handler.
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        sigaction(SIGALRM, &m_previousAction, nullptr);
        m_armed = false;
        errno = savedErrno;
    }

private:
    // What armTimeout() replaced, and its timer; they mean something while m_armed is true.
    struct sigaction m_previousAction {};
    sigset_t m_previousMask{};
    timer_t m_timer{};
    bool m_armed = false;
};

} // namespace

// Built at the first call and kept until the program ends. The alarm state is shared with it, so
// two threads must not have a timeout armed at the same time.
PortSystem& realPortSystem() {
    static RealPortSystem system;
    return system;
}
