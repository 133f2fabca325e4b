#pragma once

#include <string_view>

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
    DeviceFailed,    // /dev/parportN exists, but a call on it failed: `failedCall`
    RawLockUnusable, // no ppdev, and the raw registers' lock could not be had: `lockFault`
};

// The call on the ppdev device that failed (PortProblem::DeviceFailed).
enum class PpdevCall { None, Open, Lock, Exclusive, Claim, Control };

// What was wrong with the raw registers' lock (PortProblem::RawLockUnusable).
enum class LockFault {
    None,
    Missing,         // no lock directory or no lock file, and only root may make them
    UnsafeDirectory, // no real directory, or one that another user owns or may write
    // Something else than a regular file in the lock file's place:
    Symlink,
    Fifo,
    Directory,
    Socket,
    Device,
    UnsafeFile, // the lock file belongs to another user or others may write it
    Failed,     // opening or locking failed otherwise: osError says why
};

// Where the raw registers' lock lives: a directory of root's that the package makes at boot
// (and a start as root when it is missing), so that no other user can put anything there.
namespace raw_lock {
inline constexpr const char* Directory = "/run/lptpanel";
inline constexpr const char* Name = "0x378.lock";
inline constexpr std::string_view Path = "/run/lptpanel/0x378.lock";
} // namespace raw_lock

struct PortAcquisitionFailure {
    PortProblem problem = PortProblem::None;
    int osError = 0;            // errno of the failing call, 0 when there is none
    bool deviceMissing = false; // there was no ppdev device for the port to open
    // The raw registers were taken with root's own rights: a start as root (or through sudo)
    // where no ppdev device exists writes the probe to 0x378-0x37A.
    bool rawAsRoot = false;
    unsigned portNumber = 0; // the port it was about: /dev/parportN
    PpdevCall failedCall = PpdevCall::None;
    LockFault lockFault = LockFault::None;
};
