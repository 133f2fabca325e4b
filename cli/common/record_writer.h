#pragma once

#include "stamp.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Records written to an output by a thread of their own, so that the port's work never waits
// for whoever reads them: push() only queues. The queue holds at most `Bound`; records that
// come while it is full are counted and dropped (it takes new ones again once it is half
// empty), said at once through `Hooks::overflow` by the writer's thread (its stderr may block
// too), and told in the output by one record (`Hooks::lostText`) where they would have been.
// With a descriptor behind the output, the writer also notices a reader that has gone while
// nothing is written.
//
// Waking the sleeping writer costs the thread that wakes it a system call and, in a VM, an
// interrupt sent to another CPU: some 15 us, which would come between every two commands of a
// run. So push() leaves the writer asleep, and the port's thread prompts it when it has time
// to spare (before a sleep of its own); push() wakes it only once many records or old ones wait.
class RecordWriter {
public:
    using Clock = Timing::Clock;

    static constexpr std::size_t PromptRecords = 256;
    static constexpr std::size_t PromptBytes = std::size_t{64} * 1024;
    static constexpr std::chrono::milliseconds PromptAfter{20};
    // A wait at least this long has time for the writer's wake-up (some 15 us, more at its
    // worst) before anything is due.
    static constexpr std::chrono::microseconds PromptLead{200};

    struct Bound {
        std::size_t bytes = std::size_t{4} * 1024 * 1024;
        std::size_t records = 16384;
    };

    // Records dropped in a row, from the first to the last of them.
    struct Lost {
        std::uint64_t records = 0;
        Stamp first{};
        Stamp last{};
    };

    struct Hooks {
        std::function<std::string(const Lost&)> lostText; // the record that tells of a loss
        // The queue has just filled up; called on the writer's thread, never by push().
        std::function<void(const Stamp& first)> overflow;
        // The output ended: EPIPE when its reader has gone, else the error of the write.
        std::function<void(int error)> ended;
    };

    // Writes to `out`, with `fd` the descriptor behind it or -1; without `out`, to `fd`
    // itself. The stop signals never reach the thread.
    RecordWriter(std::ostream* out, int fd, Bound bound, Hooks hooks);
    RecordWriter(const RecordWriter&) = delete;
    RecordWriter& operator=(const RecordWriter&) = delete;
    ~RecordWriter();

    // Queues a whole record made at `at`; never waits for the output.
    void push(std::string record, const Stamp& at);
    // Has the writer take what is queued now.
    void prompt();
    // The same once the oldest record that waits for a prompt is PromptAfter old.
    void promptIfDue(Clock::time_point now);
    // Before a wait until `wake`: prompt() when the wait leaves time for it, else promptIfDue().
    void promptBefore(Clock::time_point wake, Clock::time_point now);
    // A record made after the port's last access: nothing waits for it any more, so it is
    // queued whatever the bound (after the record of any loss before it).
    void pushLast(std::string record);
    // Waits until what is queued is written and the writer sleeps (or the output has ended):
    // for a word that must not come before the records, such as watch's banner.
    void waitUntilWritten();
    // Writes what is queued and ends the thread; `giveUp`, asked now and then, abandons what
    // is left. Returns 0 or the error the output ended with.
    int finish(const std::function<bool()>& giveUp = {});

    bool ended() const;                // the output took no more
    std::uint64_t lostRecords() const; // in all
    Lost lastLoss() const;             // the latest run of dropped records
    std::uint64_t abandoned() const;   // records left unwritten by a giveUp

private:
    void work();
    bool writeOut(const std::string& text); // false when it was cut short
    bool waitForOutput();
    void endWith(int error);
    void wake();
    void sayOverflow(); // the overflow that push() noted, if any

    std::ostream* m_out;
    int m_fd;
    Bound m_bound;
    Hooks m_hooks;
    int m_wake = -1; // an eventfd: records queued, or the end asked for

    mutable std::mutex m_lock;
    std::condition_variable m_done;
    std::deque<std::string> m_queue;
    std::size_t m_bytes = 0;
    bool m_dropping = false;
    std::optional<Stamp> m_overflowToSay; // the first record dropped, until it is said
    Lost m_loss;
    std::uint64_t m_lostTotal = 0;
    std::uint64_t m_abandoned = 0;
    bool m_finishing = false;
    bool m_giveUp = false;
    bool m_finished = false;
    bool m_ended = false;
    int m_error = 0;
    bool m_writerIdle = false;
    bool m_prompted = false; // woken since it went idle
    std::size_t m_unpromptedRecords = 0;
    std::size_t m_unpromptedBytes = 0;
    Clock::time_point m_unpromptedSince{};
    bool m_inFlight = false; // a batch taken from the queue is being written
    std::thread m_thread;
};
