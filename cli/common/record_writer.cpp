/*
 * Carries finished records from the thread that makes them to an output that may block, through a
 * bounded queue guarded by m_lock. push() and pushLast() add text; work(), on the writer's thread,
 * takes it in batches, and writeOut() puts each batch out while waitForOutput() watches for room,
 * a lost reader or a wake. The eventfd is what interrupts the writer's polls, and the flags under
 * the lock tell it why. m_done brings news back to finish() and waitUntilWritten(). The overflow
 * and ended hooks run on the writer's thread with the lock free; lostText runs under the lock.
 */
#include "record_writer.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <ostream>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// At most this much is written at once after a poll said the pipe has room, so that a write
// cannot block for long: a giveUp is seen between two pieces.
constexpr std::size_t PieceBytes = PIPE_BUF;
// What one turn of the writer takes from the queue.
constexpr std::size_t BatchBytes = std::size_t{64} * 1024;
constexpr std::chrono::milliseconds GiveUpCheck{50};

bool readerGone(short revents) {
    return (revents & (POLLERR | POLLHUP)) != 0;
}

} // namespace

RecordWriter::RecordWriter(std::ostream* out, int fd, Bound bound, Hooks hooks)
    : m_out(out)
    , m_fd(fd)
    , m_bound(bound)
    , m_hooks(std::move(hooks))
    , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The stop signals belong to the port's thread: its waits end on them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // A new thread inherits its creator's mask, so everything is blocked before it starts and the
    // old mask comes back afterwards; blocking inside work() would leave a gap.
    pthread_sigmask(SIG_BLOCK, &all, &before);
    m_thread = std::thread([this] { work(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

RecordWriter::~RecordWriter() {
    // After an earlier finish() this returns at once. Otherwise the output gets one wait of at
    // most 50 ms before the rest is abandoned. The eventfd may be closed only after the join,
    // since the writer polls it.
    finish([] { return true; });
    if (m_wake >= 0)
        ::close(m_wake);
}

void RecordWriter::wake() {
    // Wakes add up in the eventfd's counter, so one sent before the writer reaches its poll is not
    // lost, and several cost it one turn.
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(m_wake, &one, sizeof one);
}

void RecordWriter::push(std::string record, const Stamp& at) {
    bool filledUp = false;
    bool wakeWriter = false;
    {
        const std::lock_guard lock(m_lock);
        if (m_ended || m_finishing)
            return;
        if (m_dropping) {
            // Both measures must be down to half before records are taken again: with the default
            // bound, 2 MiB and 8192 records. This keeps a slow reader from causing a loss record
            // for every few records.
            if (m_bytes > m_bound.bytes / 2 || m_queue.size() > m_bound.records / 2) {
                ++m_loss.records;
                ++m_lostTotal;
                m_loss.last = at;
                return;
            }
            m_dropping = false;
            std::string told = m_hooks.lostText ? m_hooks.lostText(m_loss) : std::string();
            m_bytes += told.size();
            m_queue.push_back(std::move(told));
        }
        const std::size_t size = record.size();
        // A record that alone exceeds the byte bound is dropped even when the queue is empty. The
        // new run replaces m_loss, which lastLoss() goes on returning after the run is over.
        if (m_bytes + size > m_bound.bytes || m_queue.size() + 1 > m_bound.records) {
            m_dropping = true;
            m_loss = {1, at, at};
            ++m_lostTotal;
            m_overflowToSay = at;
            filledUp = true;
        } else {
            m_bytes += size;
            m_queue.push_back(std::move(record));
        }
        // A busy writer comes back to the queue by itself, so records count towards a wake-up only
        // while it sleeps. Age is tested at a push: a lone record stays until a prompt.
        if (m_writerIdle && !m_prompted) {
            if (m_unpromptedRecords++ == 0)
                m_unpromptedSince = at.at;
            m_unpromptedBytes += size;
            m_prompted = filledUp || m_unpromptedRecords >= PromptRecords ||
                         m_unpromptedBytes >= PromptBytes ||
                         at.at - m_unpromptedSince >= PromptAfter;
            wakeWriter = m_prompted;
        }
    }
    // The writer may be waiting for its output: it is woken to say the overflow.
    if (wakeWriter || (filledUp && m_hooks.overflow))
        wake();
}

void RecordWriter::prompt() {
    {
        const std::lock_guard lock(m_lock);
        if (!m_writerIdle || m_prompted || m_unpromptedRecords == 0)
            return;
        m_prompted = true;
    }
    wake();
}

void RecordWriter::promptIfDue(Clock::time_point now) {
    {
        const std::lock_guard lock(m_lock);
        if (!m_writerIdle || m_prompted || m_unpromptedRecords == 0 ||
            now - m_unpromptedSince < PromptAfter)
            return;
        m_prompted = true;
    }
    wake();
}

void RecordWriter::promptBefore(Clock::time_point wake, Clock::time_point now) {
    // For example, a wait of 500 us prompts at once, while one of 100 us prompts only if the
    // oldest waiting record is 20 ms old.
    if (wake == Clock::time_point::max() || wake - now >= PromptLead)
        prompt();
    else
        promptIfDue(now);
}

void RecordWriter::pushLast(std::string record) {
    {
        const std::lock_guard lock(m_lock);
        if (m_ended || m_finishing)
            return;
        if (m_dropping) {
            m_dropping = false;
            if (m_hooks.lostText)
                m_queue.push_back(m_hooks.lostText(m_loss));
        }
        m_bytes += record.size();
        m_queue.push_back(std::move(record));
    }
    wake();
}

int RecordWriter::finish(const std::function<bool()>& giveUp) {
    std::unique_lock lock(m_lock);
    if (!m_thread.joinable())
        return m_error;
    if (m_dropping && !m_ended) {
        m_dropping = false;
        if (m_hooks.lostText)
            m_queue.push_back(m_hooks.lostText(m_loss));
    }
    m_finishing = true;
    wake();
    while (!m_finished) {
        m_done.wait_for(lock, GiveUpCheck);
        // giveUp is called with m_lock held, so it must not call back into this object. Once it
        // has said yes it is not asked again; the wake reaches a writer stuck in waitForOutput().
        if (!m_finished && !m_giveUp && giveUp && giveUp()) {
            m_giveUp = true;
            wake();
        }
    }
    lock.unlock();
    m_thread.join();
    return m_error;
}

void RecordWriter::waitUntilWritten() {
    prompt();
    std::unique_lock lock(m_lock);
    m_done.wait(lock, [this] {
        return m_ended || m_finished || !m_thread.joinable() ||
               (m_queue.empty() && !m_inFlight && m_writerIdle);
    });
}

bool RecordWriter::ended() const {
    const std::lock_guard lock(m_lock);
    return m_ended;
}

std::uint64_t RecordWriter::lostRecords() const {
    const std::lock_guard lock(m_lock);
    return m_lostTotal;
}

RecordWriter::Lost RecordWriter::lastLoss() const {
    const std::lock_guard lock(m_lock);
    return m_loss;
}

std::uint64_t RecordWriter::abandoned() const {
    const std::lock_guard lock(m_lock);
    return m_abandoned;
}

void RecordWriter::endWith(int error) {
    {
        const std::lock_guard lock(m_lock);
        // The first error stays. The hook is called after the lock is released, so it may call
        // ended() or lostRecords().
        if (m_ended)
            return;
        m_ended = true;
        m_error = error;
        m_queue.clear();
        m_bytes = 0;
    }
    if (m_hooks.ended)
        m_hooks.ended(error);
}

void RecordWriter::sayOverflow() {
    std::optional<Stamp> first;
    {
        const std::lock_guard lock(m_lock);
        first.swap(m_overflowToSay);
    }
    if (first && m_hooks.overflow)
        m_hooks.overflow(*first);
}

void RecordWriter::work() {
    for (;;) {
        sayOverflow();
        std::string batch;
        std::uint64_t records = 0;
        {
            const std::lock_guard lock(m_lock);
            if (m_giveUp || m_ended) {
                m_abandoned += m_ended ? 0 : m_queue.size();
                m_queue.clear();
                m_bytes = 0;
                break;
            }
            while (!m_queue.empty() && batch.size() < BatchBytes) {
                m_bytes -= m_queue.front().size();
                batch += m_queue.front();
                m_queue.pop_front();
                ++records;
            }
            // Tested after the queue was emptied into the batch, so a plain finish() still has
            // everything queued before it written.
            if (batch.empty() && m_finishing)
                break;
            m_writerIdle = batch.empty();
            m_inFlight = !batch.empty();
            if (m_writerIdle) {
                m_prompted = false;
                m_unpromptedRecords = 0;
                m_unpromptedBytes = 0;
            }
        }
        if (batch.empty())
            m_done.notify_all();
        if (!batch.empty()) {
            const bool whole = writeOut(batch);
            {
                const std::lock_guard lock(m_lock);
                if (!whole)
                    m_abandoned += m_ended ? 0 : records;
                m_inFlight = false;
            }
            m_done.notify_all();
            continue;
        }
        // Nothing to write: wait for records, and for the reader's going (a pipe's write end
        // reports POLLERR once no reader has it).
        std::array<pollfd, 2> watched{{{m_wake, POLLIN, 0}, {m_fd, 0, 0}}};
        const int ready = ::poll(watched.data(), m_fd >= 0 ? 2 : 1, -1);
        std::uint64_t count = 0;
        [[maybe_unused]] const auto cleared = ::read(m_wake, &count, sizeof count);
        {
            const std::lock_guard lock(m_lock);
            m_writerIdle = false;
        }
        if (ready > 0 && m_fd >= 0 && (watched[1].revents & POLLNVAL) != 0)
            endWith(EBADF);
        else if (ready > 0 && m_fd >= 0 && readerGone(watched[1].revents))
            endWith(EPIPE);
    }
    sayOverflow();
    {
        const std::lock_guard lock(m_lock);
        m_finished = true;
    }
    m_done.notify_all();
}

// True once the output can take a piece without blocking; false when the writer is to stop.
bool RecordWriter::waitForOutput() {
    for (;;) {
        {
            const std::lock_guard lock(m_lock);
            if (m_giveUp || m_ended)
                return false;
        }
        std::array<pollfd, 2> watched{{{m_fd, POLLOUT, 0}, {m_wake, POLLIN, 0}}};
        if (::poll(watched.data(), 2, -1) < 0)
            continue;
        // The queue fills up while the output is stuck, so the overflow is said from here and not
        // only between batches.
        if ((watched[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto cleared = ::read(m_wake, &count, sizeof count);
            sayOverflow();
        }
        // Tested before room, since a pipe without a reader may report both.
        if (readerGone(watched[0].revents)) {
            endWith(EPIPE);
            return false;
        }
        if ((watched[0].revents & POLLOUT) != 0)
            return true;
    }
}

bool RecordWriter::writeOut(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size()) {
        if (m_fd >= 0 && !waitForOutput())
            return false;
        // On Linux a pipe that polls writable takes PIPE_BUF bytes without blocking; with 4096, a
        // batch of 10000 goes out as 4096, 4096 and 1808. Without a descriptor there is nothing to
        // poll, so the text goes whole.
        const std::size_t piece = m_fd >= 0 ? std::min(PieceBytes, text.size() - at) : text.size();
        // A stream may fail without setting errno; a stale value must not pass for its cause, and
        // 0 becomes EIO.
        errno = 0;
        if (m_out) {
            m_out->write(text.data() + at, static_cast<std::streamsize>(piece));
            m_out->flush();
            if (!*m_out) {
                endWith(errno != 0 ? errno : EIO);
                return false;
            }
            at += piece;
            continue;
        }
        const ssize_t written = ::write(m_fd, text.data() + at, piece);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            endWith(written < 0 ? errno : EIO);
            return false;
        }
        at += static_cast<std::size_t>(written);
    }
    return true;
}
