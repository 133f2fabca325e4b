#pragma once

#include "port_access.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class PortSystem;

// Where the rights to the raw registers live.
enum class RawRights {
    // The calling thread keeps them, and so does every thread and child it starts later.
    CallingThread,
    // A port thread of the port's own, started while the calling thread holds the rights, so
    // that it inherits them; every access runs there. The caller gives its own rights back.
    PortThread,
};

// The registers of the first parallel port through the port instructions, once the thread that
// makes them holds the rights to 0x378-0x37A (ioperm) and to nothing else. Takes over the
// descriptor of the lock that keeps other copies off these registers and closes it.
class RawPort final : public PortAccess {
public:
    RawPort(PortSystem& system, int lockFd, RawRights rights);
    ~RawPort() override;

    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;

    void Out32(std::uint16_t port, std::uint8_t value) override;
    std::uint8_t Inp32(std::uint16_t port) override;

    // Runs `job` on the thread that holds the rights and waits for it.
    void runWithRights(const std::function<void()>& job);

private:
    void write(std::uint16_t port, std::uint8_t value);
    std::uint8_t read(std::uint16_t port);
    void serve();

    PortSystem& m_system;
    int m_lockFd;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const std::function<void()>* m_job = nullptr; // waiting for the port thread
    bool m_stopping = false;
    std::thread m_thread; // last: started once everything it uses exists
};
