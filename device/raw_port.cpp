/*
 * Reaches the port's registers with port instructions, either on the calling thread or, with
 * RawRights::PortThread, on a thread of its own that inherited the I/O rights when it started.
 * Out32() and Inp32() wrap the access in a job; runWithRights() hands its address to serve() and
 * blocks until it has run. m_mutex guards m_job and m_stopping.
 */
#include "raw_port.h"

#include "port_system.h"

namespace {

bool isPortRegister(std::uint16_t port) {
    return port >= port_address::Data && port <= port_address::Control;
}

} // namespace

RawPort::RawPort(PortSystem& system, int lockFd, RawRights rights)
    : m_system(system)
    , m_lockFd(lockFd) {
    if (rights == RawRights::PortThread)
        m_thread = m_system.startThread([this] { serve(); });
}

RawPort::~RawPort() {
    if (m_thread.joinable()) {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // The lock is given up last, when the thread can no longer touch the registers.
    m_system.close(m_lockFd);
}

void RawPort::Out32(std::uint16_t port, std::uint8_t value) {
    runWithRights([&] { write(port, value); });
}

std::uint8_t RawPort::Inp32(std::uint16_t port) {
    std::uint8_t value = 0xFF;
    runWithRights([&] { value = read(port); });
    return value;
}

void RawPort::runWithRights(const std::function<void()>& job) {
    if (!m_thread.joinable()) {
        job();
        return;
    }
    std::unique_lock lock(m_mutex);
    // There is one slot for all callers, so a second caller waits here until it is free.
    m_changed.wait(lock, [this] { return m_job == nullptr; });
    m_job = &job;
    m_changed.notify_all();
    // The job lives in the caller's frame, so this must not return before serve() has let go of
    // it. Comparing addresses also works when another caller has already refilled the slot.
    m_changed.wait(lock, [&] { return m_job != &job; });
}

void RawPort::serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_job != nullptr || m_stopping; });
        // A job goes before stopping, so one already handed over is still run.
        if (m_job) {
            (*m_job)();
            m_job = nullptr;
            m_changed.notify_all();
        } else {
            return;
        }
    }
}

void RawPort::write(std::uint16_t port, std::uint8_t value) {
    switch (port) {
    case port_address::Data:
        m_system.outb(value, port);
        break;
    case port_address::Control:
        // Only the four control outputs; bit 5 would turn the data lines around.
        m_system.outb(value & control_bits::Outputs, port);
        break;
    default:
        break; // the status lines are inputs, and no other port is ours
    }
}

std::uint8_t RawPort::read(std::uint16_t port) {
    // An instruction outside the three registers would fault: the rights stop there.
    if (!isPortRegister(port))
        return 0xFF;
    return m_system.inb(port);
}
