#pragma once

// lptctl run over the simulated port with the fake clock, its input fed through a pipe at
// times the test sets.

#include "fake_timing.h"
#include "lptctl.h"
#include "simulated_port.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

struct PortWrite {
    std::uint16_t port;
    std::uint8_t value;
    bool operator==(const PortWrite&) const = default;
};

// The simulated port, logging its writes; from write `failFrom` (1 = the first) on, every
// access fails with EIO as on a pulled adapter. `counter`, when given, counts its interrupts
// instead of the simulated port's own.
class LoggedPort final : public PortAccess {
public:
    LoggedPort(SimulatedPort& port, std::vector<PortWrite>& writes, int failFrom,
               std::optional<InterruptCounter> counter = std::nullopt)
        : m_port(port)
        , m_writes(writes)
        , m_failFrom(failFrom)
        , m_counter(counter) {}
    void Out32(std::uint16_t port, std::uint8_t value) override {
        if (m_failFrom > 0 && int(m_writes.size()) + 1 >= m_failFrom)
            m_failing = true;
        if (m_failing) {
            m_error = EIO;
            return;
        }
        m_writes.push_back({port, value});
        m_port.Out32(port, value);
    }
    std::uint8_t Inp32(std::uint16_t port) override {
        if (m_failing) {
            m_error = EIO;
            return 0xFF;
        }
        return m_port.Inp32(port);
    }
    int takeAccessError() override { return std::exchange(m_error, 0); }
    std::optional<InterruptCounter> interruptCounter() override {
        return m_counter ? m_counter : m_port.interruptCounter();
    }

private:
    SimulatedPort& m_port;
    std::vector<PortWrite>& m_writes;
    int m_failFrom;
    std::optional<InterruptCounter> m_counter;
    bool m_failing = false;
    int m_error = 0;
};

// The fake clock, with input that arrives at given times: each piece is written into the
// pipe when the run's wait reaches its time; an empty piece closes the pipe. Once all pieces
// are in, the pipe is closed at the next wait for input that waits for no interrupt still to
// come. nAck's interrupts are counted into the descriptor a wait watches for them at their
// times; whichever comes first wakes the wait.
class FedTiming final : public Timing {
public:
    struct Piece {
        Clock::duration at; // from FakeTiming::Start
        std::string text;
    };

    Clock::time_point now() override { return fake.now(); }
    std::chrono::system_clock::time_point wallNow() override { return fake.wallNow(); }
    void sleepUntil(Clock::time_point deadline) override { fake.sleepUntil(deadline); }
    Wake waitUntil(Clock::time_point deadline, int input, int interrupt) override {
        // What is counted, unread, or the closed end, wakes the run at once, as poll would.
        if (interrupt >= 0 && readable(interrupt))
            return Wake::Interrupt;
        if (input >= 0 && readable(input))
            return Wake::Input;
        const bool fed = input >= 0 && input == m_readEnd;
        const bool interruptLeft = interrupt >= 0 && m_nextInterrupt < interrupts.size();
        if (fed && m_next == pieces.size() && !interruptLeft) {
            closeInput();
            return Wake::Input;
        }
        const auto due = [&](Clock::duration at) { return FakeTiming::Start + at <= deadline; };
        const bool pieceDue = fed && m_next < pieces.size() && due(pieces[m_next].at);
        const bool interruptDue = interruptLeft && due(interrupts[m_nextInterrupt].at);
        if (interruptDue && (!pieceDue || interrupts[m_nextInterrupt].at <= pieces[m_next].at))
            return interruptUntil(deadline, interrupt);
        if (pieceDue)
            return pieceUntil(deadline, input);
        return fake.waitUntil(deadline, -1, -1);
    }

    void setEnds(int readEnd, int writeEnd) {
        m_readEnd = readEnd;
        m_writeEnd = writeEnd;
    }
    void closeInput() {
        if (m_writeEnd >= 0)
            ::close(m_writeEnd);
        m_writeEnd = -1;
    }

    FakeTiming fake;
    std::vector<Piece> pieces;
    // nAck's interrupts, each counted `count` times into the descriptor a wait for them gives.
    struct Interrupt {
        Clock::duration at; // from FakeTiming::Start
        std::uint64_t count = 1;
    };
    std::vector<Interrupt> interrupts;

private:
    static bool readable(int fd) {
        pollfd ready{fd, POLLIN, 0};
        return ::poll(&ready, 1, 0) == 1;
    }
    Wake pieceUntil(Clock::time_point deadline, int input) {
        const Piece& piece = pieces[m_next++];
        fake.inputAt = {std::max(piece.at, fake.now() - FakeTiming::Start)};
        fake.waitUntil(deadline, input, -1);
        const bool written =
            !piece.text.empty() &&
            ::write(m_writeEnd, piece.text.data(), piece.text.size()) == ssize_t(piece.text.size());
        if (!written)
            closeInput();
        return Wake::Input;
    }
    Wake interruptUntil(Clock::time_point deadline, int counter) {
        const Interrupt& interrupt = interrupts[m_nextInterrupt++];
        fake.inputAt = {std::max(interrupt.at, fake.now() - FakeTiming::Start)};
        fake.waitUntil(deadline, counter, -1);
        if (::write(counter, &interrupt.count, sizeof interrupt.count) != sizeof interrupt.count)
            return Wake::Deadline;
        return Wake::Interrupt;
    }

    std::size_t m_next = 0;
    std::size_t m_nextInterrupt = 0;
    int m_readEnd = -1;
    int m_writeEnd = -1;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

struct RunBench {
    SimulatedPort port;
    std::vector<PortWrite> writes;
    int failFrom = 0;
    FedTiming timing;
    std::atomic<bool> stop{false};
    bool acquired = false;
    std::string root; // where the port's IRQ is looked up; empty: the machine's
    std::optional<InterruptCounter> counter; // the acquired port's, instead of the simulated one's

    // `text` arrives all at once at the start; `pieces` as set in timing.
    RunResult run(const std::vector<std::string>& args, const std::string& text = {}) {
        if (!text.empty())
            timing.pieces.insert(timing.pieces.begin(), {Timing::Clock::duration{}, text});
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return {};
        timing.setEnds(fds[0], fds[1]);
        std::vector<std::string> line{"run"};
        line.insert(line.end(), args.begin(), args.end());
        RunResult result = command(line, fds[0]);
        timing.closeInput();
        ::close(fds[0]);
        return result;
    }

    // Any verb over the bench's port and timing; `input` is its stdin (-1: none).
    RunResult command(const std::vector<std::string>& args, int input = -1) {
        std::ostringstream out;
        std::ostringstream err;
        CliEnvironment env{[&](unsigned) {
                               acquired = true;
                               return AcquiredPort{
                                   std::make_unique<LoggedPort>(port, writes, failFrom, counter),
                                   {}};
                           },
                           [] { return true; },
                           timing,
                           stop,
                           out,
                           err,
                           root};
        if (input >= 0)
            env.input = input;
        std::vector<std::string> line{"lptctl"};
        line.insert(line.end(), args.begin(), args.end());
        RunResult result;
        result.status = runLptctl(line, env);
        result.out = out.str();
        result.err = err.str();
        return result;
    }
};
