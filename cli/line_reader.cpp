/*
 * Splits what a descriptor delivers into lines, and opens inputs while telling files and pipes
 * from what gives no lines. next() serves lines from the buffer and calls fill() itself only while
 * m_mayRead allows; otherwise it returns Empty, and the caller waits, calls fill() and asks again.
 * fill() appends bytes with a time stamp and take() removes them from the front, both keeping the
 * chunk ends as offsets in m_buffer. When a FIFO's writer has gone, reopenFifo() and then
 * replaceDescriptor() carry on with the buffered text kept.
 */
#include "line_reader.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

// A failed fcntl() counts as blocking, which keeps next() from reading on by itself.
bool nonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

// A named pipe lives in the file system of its directory, an anonymous one in pipefs.
bool anonymousPipe(const struct statfs& system) {
    return system.f_type == PIPEFS_MAGIC;
}

bool anonymousPipe(int fd) {
    struct statfs system {};
    return ::fstatfs(fd, &system) == 0 && anonymousPipe(system);
}

InputKind kindOf(mode_t mode, bool anonymous) {
    if (S_ISREG(mode))
        return InputKind::File;
    if (S_ISFIFO(mode))
        return anonymous ? InputKind::Pipe : InputKind::Fifo;
    if (S_ISDIR(mode))
        return InputKind::Directory;
    if (S_ISSOCK(mode))
        return InputKind::Socket;
    // What is left is mainly character and block devices, a terminal among them.
    return InputKind::Device;
}

} // namespace

LineReader::LineReader(int fd, const std::atomic<bool>* stop, std::size_t limit,
                       std::function<Clock::time_point()> clock)
    : m_fd(fd)
    , m_stop(stop)
    , m_limit(limit)
    , m_nonBlocking(nonBlocking(fd))
    , m_clock(std::move(clock)) {}

void LineReader::take(std::size_t bytes, std::size_t lineEnd) {
    // The byte at an offset belongs to the first chunk whose end lies beyond it. With chunk ends 5
    // and 12, a newline at 7 gets the second read's stamp.
    for (const Chunk& chunk : m_chunks)
        if (chunk.end > m_taken + lineEnd) {
            m_lineReadAt = chunk.at;
            break;
        }
    m_taken += bytes;
    // Only after the stamp is found, since the chunk that holds the line's end may be dropped
    // here.
    while (!m_chunks.empty() && m_chunks.front().end <= m_taken)
        m_chunks.pop_front();
    // Of 10 bytes, 4 taken leave the buffer as it is; 5 taken are erased. The chunk ends must then
    // move by the same amount, so 12 becomes 7, before m_taken is reset.
    if (m_taken * 2 < m_buffer.size())
        return;
    m_buffer.erase(0, m_taken);
    for (Chunk& chunk : m_chunks)
        chunk.end -= m_taken;
    m_taken = 0;
}

// A final carriage return is not counted even while the newline is still to come, as it may belong
// to the line's end: at a limit of 4096, 4096 bytes and '\r' still fit.
bool LineReader::withinLimit(std::string_view line) const {
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line.size() <= m_limit;
}

LineReader::Got LineReader::next(std::string& line) {
    for (;;) {
        if (m_tooLongPending) {
            m_tooLongPending = false;
            return Got::TooLong;
        }
        const std::size_t newline = pending().find('\n');
        if (m_dropping) {
            if (newline == std::string::npos) {
                // Thrown away at each pass, so the buffer does not grow with an endless line.
                take(pending().size(), 0);
                if (!m_ended && m_mayRead) {
                    fill();
                    continue;
                }
                if (!m_ended)
                    return Got::Empty;
                // The cut line was reported as TooLong when dropping began, so only the end is
                // left to tell.
                m_dropping = false;
                m_ended = false;
                return Got::End;
            }
            take(newline + 1, newline);
            m_dropping = false;
            continue;
        }
        if (newline != std::string::npos) {
            if (!withinLimit(pending().substr(0, newline))) {
                take(newline + 1, newline);
                return Got::TooLong;
            }
            // A carriage return before the newline stays in `line`; withinLimit() only leaves it
            // out of the count.
            line.assign(pending().substr(0, newline));
            take(newline + 1, newline);
            return Got::Line;
        }
        // Its newline is still to come.
        if (!withinLimit(pending())) {
            // Over the limit means not empty, so size() - 1 cannot wrap.
            take(pending().size(), pending().size() - 1);
            m_dropping = true;
            return Got::TooLong;
        }
        if (!m_ended && m_mayRead) {
            fill();
            continue;
        }
        if (!m_ended)
            return Got::Empty;
        // Cleared so that End comes once: with "abc" left over, the calls give Line, End, then
        // Empty until fill() runs again.
        m_ended = false;
        if (!pending().empty()) {
            line.assign(pending());
            take(pending().size(), pending().size() - 1);
            m_ended = true; // the end is reported after this last line
            return Got::Line;
        }
        return Got::End;
    }
}

bool LineReader::fill() {
    std::array<char, 4096> chunk{};
    for (;;) {
        // A blocking read may wait although a poll said readable (another reader of the
        // terminal took the bytes): a stop's signal ends it with EINTR.
        if (m_stop && m_stop->load()) {
            m_mayRead = false;
            return true;
        }
        const ssize_t got = ::read(m_fd, chunk.data(), chunk.size());
        if (got > 0) {
            m_buffer.append(chunk.data(), static_cast<std::size_t>(got));
            // The size after the append includes bytes already given out, as take() expects.
            // Without a clock the stamp is a default time point.
            m_chunks.push_back({m_buffer.size(), m_clock ? m_clock() : Clock::time_point{}});
            // On a blocking descriptor a second read could wait, so next() has to return Empty and
            // let the caller poll first.
            m_mayRead = m_nonBlocking;
            return true;
        }
        if (got < 0 && errno == EINTR)
            continue;
        m_mayRead = false;
        // Nothing there now, and a writer still has it open: not an end.
        if (got < 0 && errno == EAGAIN)
            return true;
        m_ended = true;
        return false;
    }
}

void LineReader::replaceDescriptor(int fd) {
    m_fd = fd;
    m_nonBlocking = nonBlocking(fd);
    // A FIFO just opened reads as ended while it has no writer: it is read once a poll says so.
    m_mayRead = false;
    m_ended = false;
}

std::optional<InputKind> inputKind(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    struct statfs system {};
    return kindOf(status.st_mode, ::statfs(path.c_str(), &system) == 0 && anonymousPipe(system));
}

int openInput(const std::string& path, InputKind& kind) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // close() may change errno, and the caller is to see why fstat() failed.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    // Asked of the descriptor, not the path, so it describes what was really opened. It is set
    // before the refusal below, so a caller who gets EINVAL can still name the kind.
    kind = kindOf(status.st_mode, anonymousPipe(fd));
    if (kind == InputKind::File) {
        // Clears this one flag and keeps the others. It has to happen before a LineReader is made,
        // whose constructor looks at the flag once.
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags >= 0)
            ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (!givesLines(kind)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

int openFifo(const std::string& path) {
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

int reopenFifo(const std::string& path, int old) {
    const int fd = openFifo(path);
    if (fd < 0)
        return -1;
    ::close(old);
    return fd;
}
