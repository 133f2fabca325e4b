#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Lines from a descriptor, read only when the caller has seen it readable, so that a
// descriptor shared with others (a terminal) can stay blocking. A non-blocking one is read on
// after each read that brought something, until it has no more or is at its end: a FIFO's
// writer may have come and gone before the FIFO was reopened, and then no poll tells of
// its end. A line longer than the limit is not kept: what comes up to its newline is
// dropped, and it is reported once. A read that a signal interrupts is tried again unless
// `stop` is raised.
class LineReader {
public:
    // Bytes, without the newline and a carriage return before it.
    static constexpr std::size_t DefaultLimit = 4096;

    using Clock = std::chrono::steady_clock;

    // `clock` stamps each read that brings something; a line carries the stamp of the read
    // that brought its end.
    explicit LineReader(int fd, const std::atomic<bool>* stop = nullptr,
                        std::size_t limit = DefaultLimit,
                        std::function<Clock::time_point()> clock = {});

    enum class Got {
        Line,    // `line` holds it, without the newline
        TooLong, // a line over the limit was dropped
        Empty,   // nothing whole buffered: wait for the descriptor, then call fill()
        End,     // the writer has gone; a last line without a newline came before this
    };
    Got next(std::string& line);
    // One read; returns false when the read found the end (or failed). A stop ends it
    // without reading, and it returns true then.
    bool fill();

    int fd() const { return m_fd; }
    // When the line that next() gave last was read.
    Clock::time_point lineReadAt() const { return m_lineReadAt; }
    // The input has come to its end (a FIFO: its writer has gone) and next() has yet to say so.
    bool atEnd() const { return m_ended; }
    std::size_t buffered() const { return m_buffer.size() - m_taken; }
    // A FIFO reopened under the same reader: what was buffered stays, the end is forgotten.
    void replaceDescriptor(int fd);

private:
    // Whether `line`, up to its newline, keeps to the limit.
    bool withinLimit(std::string_view line) const;

    int m_fd;
    const std::atomic<bool>* m_stop;
    std::size_t m_limit;
    bool m_nonBlocking = false;
    bool m_mayRead = false; // the last read brought something, and reading cannot block
    std::string m_buffer;
    // Bytes at the front of m_buffer already given out: they are dropped only once they are
    // the larger part, so that a line taken does not move all that is read ahead.
    std::size_t m_taken = 0;
    std::function<Clock::time_point()> m_clock;
    struct Chunk {
        std::size_t end = 0; // in m_buffer, one past its last byte
        Clock::time_point at;
    };
    std::deque<Chunk> m_chunks; // the reads whose bytes are in m_buffer
    Clock::time_point m_lineReadAt{};
    std::string_view pending() const { return std::string_view(m_buffer).substr(m_taken); }
    // Drops `bytes` from the front of pending(); the line's stamp is the read of `lineEnd`.
    void take(std::size_t bytes, std::size_t lineEnd);
    bool m_dropping = false; // inside a line that was too long
    bool m_tooLongPending = false;
    bool m_ended = false;
};

// What an input is: only a regular file and a pipe give lines. `Fifo` is a named pipe, opened
// again for each writer; `Pipe` an anonymous one (a /dev/fd path), read once to its end.
enum class InputKind { File, Fifo, Pipe, Directory, Socket, Device };

inline bool givesLines(InputKind kind) {
    return kind == InputKind::File || kind == InputKind::Fifo || kind == InputKind::Pipe;
}

// The kind of what `path` names, links followed; nothing, with errno, when it cannot be seen.
std::optional<InputKind> inputKind(const std::string& path);
// Opens `path` for reading without waiting for a FIFO's writer; a regular file then reads as
// stdin would, blocking. -1 with errno when it cannot, and with EINVAL when `kind` gives no
// lines.
int openInput(const std::string& path, InputKind& kind);

// Opens a named pipe for reading without waiting for a writer; -1 when it cannot.
int openFifo(const std::string& path);
// The pipe's next reader, opened before the old one is closed: a writer that comes in
// between never finds no reader. Returns the new descriptor, or -1 (the old one is kept).
int reopenFifo(const std::string& path, int old);
