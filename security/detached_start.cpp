#include "detached_start.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Writes all of the number, or nothing; called in the new processes.
void report(int fd, int number) {
    const char* bytes = reinterpret_cast<const char*>(&number);
    std::size_t left = sizeof number;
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

// The program itself, in the last new process.
[[noreturn]] void execute(std::vector<char*>& args, const std::function<void()>& beforeExec,
                          int status) {
    if (beforeExec)
        beforeExec();
    ::execvp(args[0], args.data());
    report(status, errno);
    ::_exit(127);
}

// Every descriptor above the standard streams but `low` and `high` (low < high).
void closeAllBut(int low, int high) {
    const auto closeRange = [](int first, unsigned last) {
        if (first >= 3 && static_cast<unsigned>(first) <= last)
            ::syscall(SYS_close_range, static_cast<unsigned>(first), last, 0u);
    };
    closeRange(3, static_cast<unsigned>(low - 1));
    closeRange(low + 1, static_cast<unsigned>(high - 1));
    closeRange(high + 1, ~0u);
}

// In a new process: starts the program and waits for its end, which it tells on `ended`.
[[noreturn]] void executeAndWait(std::vector<char*>& args, const std::function<void()>& beforeExec,
                                 int status, int ended) {
    const pid_t program = ::_Fork();
    if (program == 0)
        execute(args, beforeExec, status);
    if (program < 0) {
        report(status, errno);
        ::_exit(0);
    }
    // This process may live as long as the program: it keeps none of the caller's descriptors,
    // the port's among them, which would hold the port for another program. The status goes
    // last, so the caller hears of the start only once they are gone.
    closeAllBut(std::min(status, ended), std::max(status, ended));
    ::close(status);
    int wait = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(program, &wait, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == program)
        report(ended, wait);
    ::_exit(0);
}

} // namespace

bool startDetached(const std::vector<std::string>& argv, const std::function<void()>& beforeExec,
                   int* ended) {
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
    int end[2] = {-1, -1};
    if (ended && ::pipe2(end, O_CLOEXEC) != 0) {
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    const auto closeEnd = [&end] {
        for (const int fd : end)
            if (fd >= 0)
                ::close(fd);
    };

    // _Fork, not fork: the window has threads, and fork would run their pthread_atfork
    // handlers in the copy, where only async-signal-safe calls may follow; one of them
    // waiting there for a lock would leave this process waiting in read below for good.
    const pid_t middle = ::_Fork();
    if (middle < 0) {
        ::close(status[0]);
        ::close(status[1]);
        closeEnd();
        return false;
    }
    if (middle == 0) {
        ::close(status[0]);
        ::setsid();
        if (ended)
            ::close(end[0]);
        // Whoever waits for the program must be its parent: a process of its own then, since
        // this one ends at once for the caller's wait below.
        const pid_t next = ::_Fork();
        if (next == 0 && ended)
            executeAndWait(args, beforeExec, status[1], end[1]);
        if (next == 0)
            execute(args, beforeExec, status[1]);
        if (next < 0)
            report(status[1], errno);
        ::_exit(0);
    }

    ::close(status[1]);
    if (ended)
        ::close(end[1]);
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(status[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    int middleStatus = 0;
    while (::waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
    }
    if (got != 0) {
        if (ended)
            ::close(end[0]);
        return false;
    }
    if (ended)
        *ended = end[0];
    return true;
}
