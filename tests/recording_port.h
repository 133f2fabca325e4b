#pragma once

#include "port_access.h"

#include <cstdint>
#include <map>
#include <vector>

// A port that answers reads from preset register values and records every call in order.
// While accessError is set every access fails with it, and reads answer 0xFF.
class RecordingPort final : public PortAccess {
public:
    struct Call {
        enum Kind { Write, Read } kind;
        std::uint16_t port;
        std::uint8_t value; // written, or answered

        bool operator==(const Call&) const = default;
    };

    void Out32(std::uint16_t port, std::uint8_t value) override {
        calls.push_back({Call::Write, port, value});
        noteFailure();
    }
    std::uint8_t Inp32(std::uint16_t port) override {
        const auto it = registers.find(port);
        const std::uint8_t value = it == registers.end() || accessError ? 0xFF : it->second;
        calls.push_back({Call::Read, port, value});
        noteFailure();
        return value;
    }
    int takeAccessError() override {
        const int error = m_failed;
        m_failed = 0;
        return error;
    }

    std::vector<std::uint8_t> writesTo(std::uint16_t port) const {
        std::vector<std::uint8_t> values;
        for (const Call& call : calls)
            if (call.kind == Call::Write && call.port == port)
                values.push_back(call.value);
        return values;
    }

    std::map<std::uint16_t, std::uint8_t> registers;
    std::vector<Call> calls;
    int accessError = 0;

private:
    void noteFailure() {
        if (accessError && !m_failed)
            m_failed = accessError;
    }
    int m_failed = 0;
};

inline RecordingPort::Call written(std::uint16_t port, std::uint8_t value) {
    return {RecordingPort::Call::Write, port, value};
}
inline RecordingPort::Call read(std::uint16_t port, std::uint8_t value) {
    return {RecordingPort::Call::Read, port, value};
}

// A port that passes the probe: data reads 0, control reads back 0x0B, every status line low.
inline RecordingPort passingPort() {
    RecordingPort port;
    port.registers = {
        {port_address::Data, 0x00}, {port_address::Control, 0x0B}, {port_address::Status, 0x87}};
    return port;
}
