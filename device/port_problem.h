#pragma once

// Why the program has no usable port, kept from the moment the port was acquired.
enum class PortProblem {
    None,               // a port was acquired
    NoPort,             // no parallel port, or no driver for it
    PermissionDenied,   // /dev/parport0 exists but this user may not open it (group lp)
    UsedByOtherCopy,    // another copy of this program holds the port
    HeldByOtherProgram, // another program has claimed the port and did not let go in time
    RawAccessRefused,   // no ppdev, and direct register access needs CAP_SYS_RAWIO
};

struct PortAcquisitionFailure {
    PortProblem problem = PortProblem::None;
    int osError = 0; // errno of the failing call, 0 when there is none
};
