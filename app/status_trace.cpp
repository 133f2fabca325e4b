/*
 * Stamps status reads in memory and leaves file output to one pass on request.
 */
#include "status_trace.h"

#include <fstream>

StatusTrace::StatusTrace(PortAccess& inner)
    : m_inner(inner) {
    m_times.reserve(Capacity);
}

std::uint8_t StatusTrace::Inp32(std::uint16_t port) {
    if (port == port_address::Status) {
        if (m_times.size() < Capacity) {
            // Taken before the inner read, so the time does not include how long that read takes.
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            m_times.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        } else {
            ++m_dropped;
        }
    }
    return m_inner.Inp32(port);
}

bool StatusTrace::writeTo(const std::string& path) const {
    std::ofstream out(path, std::ios::trunc);
    for (const std::int64_t time : m_times)
        out << time << '\n';
    // Without this flush, a full disk could show only in the destructor, after the result was
    // returned.
    out.flush();
    return bool(out);
}
