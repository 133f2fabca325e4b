#pragma once

#include "device_class.h"
#include "port_problem.h"

#include <string>

// The hint for a port that is not ready: why port `portNumber` (/dev/parportN) could not be
// acquired, that it failed the probe, or that it stopped answering. Only the first port has
// the raw path, so only its hints speak of 0x378-0x37A.
std::string portHint(unsigned portNumber, PortAcquisitionFailure acquisition,
                     Verdict verdict = {Verdict::Reason::ProbeFailed, 0});

// The same for the port the acquisition was about.
inline std::string portHint(PortAcquisitionFailure acquisition,
                            Verdict verdict = {Verdict::Reason::ProbeFailed, 0}) {
    return portHint(acquisition.portNumber, acquisition, verdict);
}

// The system's own text for errno `error` in Russian, where the C library has it and the
// locale `localeName` is installed; otherwise the errno's name and the English text, so that
// it can be looked up: "ENOSYS: Function not implemented".
std::string systemErrorText(int error, const char* localeName = "ru_RU.UTF-8");

// A system error as every message gives it: "Системная ошибка: " and systemErrorText.
std::string systemErrorNote(int error);
