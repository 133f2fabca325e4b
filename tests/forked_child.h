#pragma once

#include <array>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>

// Runs `inChild` in a forked child, which sends back the report it returns. What a child
// gives up (ids, capabilities) stays there. A child that could not be started, crashed or
// sent no whole report gives a default-constructed one.
template <typename Report, typename Function> Report reportFromChild(Function inChild) {
    static_assert(std::is_trivially_copyable_v<Report>);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const Report report = inChild();
        const bool sent = write(fds[1], &report, sizeof report) == sizeof report;
        _exit(sent ? 0 : 1);
    }
    close(fds[1]);
    Report received;
    const bool complete = child > 0 && read(fds[0], &received, sizeof received) == sizeof received;
    close(fds[0]);
    int status = 0;
    if (child > 0)
        waitpid(child, &status, 0);
    if (complete && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return received;
    return {};
}

// Everything `fd` gives until its end; then closes it.
inline std::string readAll(int fd) {
    std::string text;
    std::array<char, 4096> buffer{};
    for (ssize_t n = 0; (n = ::read(fd, buffer.data(), buffer.size())) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// A guard against a child that hangs, not a measure of time: a stop that works ends a child at
// once, a lost one would keep it for the long wait it was asked for.
inline constexpr std::chrono::seconds HangGuard{60};

// The child's exit status (128 + N for signal N); -1 when it had not ended within HangGuard,
// and it is killed then.
inline int exitStatusUnlessHung(pid_t pid) {
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + HangGuard;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        ::usleep(1000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
