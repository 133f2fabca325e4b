#pragma once

#include "panel.h"
#include "port_access.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Passes every call on and keeps the steady-clock time (ns) of each status read, so that the
// poll period can be measured from outside. The buffer is taken whole up front: the poll path
// never allocates, and pages no read has reached cost no memory.
class StatusTrace final : public PortAccess {
public:
    static constexpr std::chrono::hours Span{4};
    static constexpr std::size_t Capacity = Span / PollPeriod;

    explicit StatusTrace(PortAccess& inner);

    void Out32(std::uint16_t port, std::uint8_t value) override { m_inner.Out32(port, value); }
    std::uint8_t Inp32(std::uint16_t port) override;
    int takeAccessError() override { return m_inner.takeAccessError(); }

    std::size_t size() const { return m_times.size(); }
    // Reads past Capacity are not kept.
    std::size_t dropped() const { return m_dropped; }

    // One time per line; false when the file could not be written.
    bool writeTo(const std::string& path) const;

private:
    PortAccess& m_inner;
    std::vector<std::int64_t> m_times;
    std::size_t m_dropped = 0;
};
