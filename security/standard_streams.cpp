#include "standard_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int NoStandardStreamsStatus = 1;

bool openOnNull(int fd) {
    // Left open across exec: a program started later has its standard streams as well.
    const int opened = ::open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened < 0)
        return false;
    // The lowest free number, which is fd, since the ones below it are open by now.
    if (opened == fd)
        return true;
    const bool moved = ::dup2(opened, fd) == fd;
    ::close(opened);
    return moved;
}

} // namespace

void openStandardStreams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && !openOnNull(fd))
            ::_exit(NoStandardStreamsStatus);
    }
}
