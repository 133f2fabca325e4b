#pragma once

#include <fcntl.h>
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
