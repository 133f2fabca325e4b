#pragma once

// Why the program has no usable port, kept from the moment the port was acquired.
enum class PortProblem {
    None,               // a port was acquired
    NoPort,             // no parallel port, or no driver for it
    PermissionDenied,   // /dev/parportN exists but this user may not open it (group lp)
    UsedByOtherCopy,    // another copy of this program holds the port
    HeldByOtherProgram, // another program has claimed the port and did not let go in time
    RawAccessRefused,   // no ppdev, and direct register access needs CAP_SYS_RAWIO
    KernelLockdown,     // no ppdev, and the locked-down kernel (Secure Boot) refuses port rights
    OwnedByDriver,      // no ppdev, and a kernel driver (parport_pc) owns 0x378-0x37A
    // A USB printer adapter (/dev/usb/lpN): the kernel's usblp speaks the printer protocol
    // only and gives no access to the lines.
    PrinterOnlyAdapter,
};

struct PortAcquisitionFailure {
    PortProblem problem = PortProblem::None;
    int osError = 0; // errno of the failing call, 0 when there is none
    bool deviceMissing = false; // there was no ppdev device for the port to open
    // The raw registers were taken with root's own rights: a start as root (or through sudo)
    // where no ppdev device exists writes the probe to 0x378-0x37A.
    bool rawAsRoot = false;
};
