#include "port_system.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// Should the first alarm land before the call has started to block, the next one still
// interrupts it.
constexpr std::chrono::milliseconds repeatedAlarm{100};

timeval toTimeval(std::chrono::milliseconds duration) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
    const auto micro = std::chrono::duration_cast<std::chrono::microseconds>(duration - seconds);
    return {static_cast<time_t>(seconds.count()), static_cast<suseconds_t>(micro.count())};
}

void onAlarm(int) {}

class RealPortSystem final : public PortSystem {
public:
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int close(int fd) override { return ::close(fd); }
    int flock(int fd, int operation) override { return ::flock(fd, operation); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    long pread(int fd, void* buf, std::size_t n, long offset) override {
        return ::pread(fd, buf, n, offset);
    }
    long pwrite(int fd, const void* buf, std::size_t n, long offset) override {
        return ::pwrite(fd, buf, n, offset);
    }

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

    void armTimeout(std::chrono::milliseconds timeout) override {
        struct sigaction action {};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0; // no SA_RESTART: the blocked call has to come back with EINTR
        if (sigaction(SIGALRM, &action, &m_previousAction) != 0)
            return;
        m_armed = true;
        itimerval timer{};
        timer.it_value = toTimeval(timeout);
        timer.it_interval = toTimeval(repeatedAlarm);
        setitimer(ITIMER_REAL, &timer, nullptr);
    }

    void disarmTimeout() override {
        if (!m_armed)
            return;
        const int savedErrno = errno;
        const itimerval stopped{};
        setitimer(ITIMER_REAL, &stopped, nullptr);
        sigaction(SIGALRM, &m_previousAction, nullptr);
        m_armed = false;
        errno = savedErrno;
    }

private:
    struct sigaction m_previousAction {};
    bool m_armed = false;
};

} // namespace

PortSystem& realPortSystem() {
    static RealPortSystem system;
    return system;
}
