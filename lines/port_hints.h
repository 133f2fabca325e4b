#pragma once

#include "device_class.h"
#include "port_problem.h"

#include <string>

// The hint for a port that is not ready: why it could not be acquired, that it failed the
// probe, or that it stopped answering.
std::string portHint(PortAcquisitionFailure acquisition,
                     Verdict verdict = {Verdict::Reason::ProbeFailed, 0});
