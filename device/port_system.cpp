#include "port_system.h"

#include "kernel_time.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/file.h>
#include <sys/io.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

// Should the first alarm land before the call has started to block, the next one still
// interrupts it.
constexpr std::chrono::milliseconds repeatedAlarm{100};

constexpr mode_t lockFileMode = 0644;

void onAlarm(int) {}

class RealPortSystem final : public PortSystem {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }

    int openLockFile(const char* path) override {
        // O_NONBLOCK: a FIFO put there in its place would block the open for good.
        constexpr int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        int fd = ::open(path, flags | O_CREAT | O_EXCL, lockFileMode);
        if (fd >= 0) {
            // The umask may have taken the other users' read bit.
            ::fchmod(fd, lockFileMode);
        } else if (errno == EEXIST) {
            // Without O_CREAT: fs.protected_regular refuses O_CREAT on another user's file in
            // a sticky directory such as /run/lock.
            fd = ::open(path, flags);
        }
        if (fd < 0)
            return -1;
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        return fd;
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        return ::read(fd, buffer, size);
    }
    int poll(pollfd* fds, nfds_t count, const timespec* timeout) override {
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
    void outb(std::uint8_t value, std::uint16_t port) override { ::outb(value, port); }

    std::string readFile(const char* path) override {
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        std::string content;
        char chunk[4096];
        for (;;) {
            const ssize_t got = ::read(fd, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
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
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
        return names;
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
        pthread_sigmask(SIG_UNBLOCK, &alarm, &m_previousMask);
        const itimerspec timer{toTimespec(repeatedAlarm), toTimespec(timeout)};
        timer_settime(m_timer, 0, &timer, nullptr);
    }

    void disarmTimeout() override {
        if (!m_armed)
            return;
        const int savedErrno = errno;
        timer_delete(m_timer);
        // An alarm already raised but not yet taken is taken here, by the empty handler.
        pthread_sigmask(SIG_SETMASK, &m_previousMask, nullptr);
        sigaction(SIGALRM, &m_previousAction, nullptr);
        m_armed = false;
        errno = savedErrno;
    }

private:
    struct sigaction m_previousAction {};
    sigset_t m_previousMask{};
    timer_t m_timer{};
    bool m_armed = false;
};

} // namespace

PortSystem& realPortSystem() {
    static RealPortSystem system;
    return system;
}
