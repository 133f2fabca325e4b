#include "port_hints.h"

#include "texts.h"

#include <cstring>
#include <string_view>

// Without a port every access fails, so then the hint says why there is none.
std::string portHint(PortAcquisitionFailure acquisition, Verdict verdict) {
    std::string_view reason;
    int osError = acquisition.osError;
    switch (acquisition.problem) {
    case PortProblem::None:
        if (verdict.reason != Verdict::Reason::StoppedAnswering)
            return std::string(texts::HintProbeFailed);
        reason = texts::HintStoppedAnswering;
        osError = verdict.osError;
        break;
    case PortProblem::NoPort:
        reason = texts::HintNoPort;
        break;
    case PortProblem::PermissionDenied:
        reason = texts::HintPermissionDenied;
        break;
    case PortProblem::UsedByOtherCopy:
        reason = texts::HintUsedByOtherCopy;
        break;
    case PortProblem::HeldByOtherProgram:
        reason = texts::HintHeldByOtherProgram;
        break;
    case PortProblem::RawAccessRefused:
        reason = texts::HintRawAccessRefused;
        break;
    case PortProblem::KernelLockdown:
        reason = texts::HintKernelLockdown;
        break;
    case PortProblem::OwnedByDriver:
        reason = texts::HintOwnedByDriver;
        break;
    }
    std::string hint(reason);
    if (osError != 0)
        hint += "\n" + std::string(texts::HintOsError) + std::strerror(osError);
    return hint;
}
