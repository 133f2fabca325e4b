#include "command_port.h"

CommandPort::CommandPort(PortAccess& port)
    : device(port, [this](Verdict verdict) {
        if (verdict.reason == Verdict::Reason::StoppedAnswering && !failure)
            failure = verdict;
    }) {
    // No probe: it would write the lines, and reading must leave them as they are.
    device.Ready = true;
}
