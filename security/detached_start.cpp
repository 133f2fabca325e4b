#include "detached_start.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes all of the errno, or nothing; called in the new process.
void reportError(int fd, int error) {
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t left = sizeof error;
    while (left > 0) {
        const ssize_t written = ::write(fd, bytes, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
}

} // namespace

bool startDetached(const std::vector<std::string>& argv, const std::function<void()>& beforeExec) {
    if (argv.empty())
        return false;
    // Built before the fork: the new processes only make system calls.
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    // Closed by a successful exec; an errno in it means the exec failed.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0)
        return false;

    // _Fork, not fork: the window has threads, and fork would run their pthread_atfork
    // handlers in the copy, where only async-signal-safe calls may follow; one of them
    // waiting there for a lock would leave this process waiting in read below for good.
    const pid_t middle = ::_Fork();
    if (middle < 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (middle == 0) {
        ::close(status[0]);
        ::setsid();
        const pid_t program = ::_Fork();
        if (program == 0) {
            if (beforeExec)
                beforeExec();
            ::execvp(args[0], args.data());
            reportError(status[1], errno);
            ::_exit(127);
        }
        if (program < 0)
            reportError(status[1], errno);
        ::_exit(0);
    }

    ::close(status[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    int middleStatus = 0;
    while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    return got == 0;
}
