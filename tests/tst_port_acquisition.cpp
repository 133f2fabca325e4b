/*
 * Checks how a parallel port is acquired, first against a scripted machine that logs its system
 * calls in order, later against the real kernel for what a fake cannot show. A table row describes
 * a machine as a Setup, machineFor turns it into a FakeMachine, and a FakePortSystem hands that to
 * the acquisition. The log, the failure fields and the rights, locks and descriptors left over are
 * then compared with the row. Expected logs are joined from shared pieces, so the order of calls
 * is under test as much as the calls. The tests on the real system use temporary lock directories,
 * forked children, signals and threads, and skip where root or a kernel feature they need is
 * missing.
 */
#include "device_class.h"
#include "fake_port_system.h"
#include "forked_child.h"
#include "port_acquisition.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// /proc/ioports of a PC with no parallel port driver loaded.
const std::string ioportsWithoutParport = "0000-0cf7 : PCI Bus 0000:00\n"
                                          "  0000-001f : dma1\n"
                                          "  0020-0021 : pic1\n"
                                          "  0060-0060 : keyboard\n"
                                          "  0070-0077 : rtc0\n"
                                          "  03c0-03df : vga+\n"
                                          "  03f8-03ff : serial\n"
                                          "0cf8-0cff : PCI conf1\n"
                                          "0d00-ffff : PCI Bus 0000:00\n"
                                          "  1000-107f : 0000:00:1f.0\n";

// The same PC with parport_pc bound to the port but no ppdev loaded.
const std::string ioportsWithParport = "0000-0cf7 : PCI Bus 0000:00\n"
                                       "  0000-001f : dma1\n"
                                       "  0070-0077 : rtc0\n"
                                       "  0378-037a : parport0\n"
                                       "  03c0-03df : vga+\n"
                                       "0cf8-0cff : PCI conf1\n";

// The same PC as an unprivileged reader sees it: the kernel hides every address.
const std::string hiddenIoports = "0000-0000 : PCI Bus 0000:00\n"
                                  "  0000-0000 : dma1\n"
                                  "  0000-0000 : rtc0\n"
                                  "  0000-0000 : vga+\n"
                                  "0000-0000 : PCI conf1\n";
// With the addresses hidden, only the name parport0 hints at a driver; nothing here can be
// compared with 0x378.
const std::string hiddenIoportsWithParport = "0000-0000 : PCI Bus 0000:00\n"
                                             "  0000-0000 : dma1\n"
                                             "  0000-0000 : parport0\n"
                                             "0000-0000 : PCI conf1\n";

// Read only after the port rights were refused with EPERM, to tell a locked-down kernel from a
// missing capability.
constexpr const char* lockdownPath = "/sys/kernel/security/lockdown";
// Class, bus and sysctl tree are listed in this order when /proc/ioports shows no addresses. One
// listing that names a port is enough for it to be looked at.
constexpr const char* parportClass = "/sys/class/parport";
constexpr const char* parportBus = "/sys/bus/parport/devices";
// Holds a directory per port, whose base-addr file gives I/O addresses in decimal: 888 is 0x378.
constexpr const char* parportSysctl = "/proc/sys/dev/parport";

// What the fake machine has; an unset path does not exist there.
struct Setup {
    // Three cases in one value: unset means the path is absent, 0 that it opens, anything else is
    // the errno that open gives.
    std::optional<int> parportOpen = 0; // errno of opening /dev/parport<N>
    int flock = 0;
    int exclusiveClaim = 0;
    int sharedClaim = 0;
    // true: PPCLAIM waits until the armed timeout interrupts it, which the caller sees as EINTR.
    bool claimBlocks = false;
    int registerError = 0; // errno of every register ioctl, the claim's control write among them
    std::string ioports = ioportsWithoutParport;
    int ioperm = 0;   // errno of taking the rights to 0x378-0x37A
    int lockFile = 0; // errno of opening the raw registers' lock file
    std::string lockdown = "[none] integrity confidentiality\n";
    // Parallel ports the kernel has registered, with the contents of their base-addr files.
    std::map<std::string, std::string> parports = {};
    bool classListed = true; // false: no parport class, the ports are on the bus (Linux 6.1)
    // false: the names are left out of the sysctl listing only; a base-addr file given in parports
    // is still there to be read.
    bool sysctlListed = true;
    unsigned portNumber = 0;
    std::vector<std::string> usbPrinters = {}; // names in /dev/usb: "lp0"
    std::vector<std::string> devNames = {};    // other names in /dev: "parport1"
    int exclusive = 0;                         // errno of PPEXCL
    LockFault lockFault = LockFault::None;     // what is wrong with the raw registers' lock
};

// These lists are pieces of the fake's log, joined row by row. Whole lists are compared, so a
// missing, extra or reordered call fails the row.
const QStringList openPpdev{"open /dev/parport0", "flock"};
// The claim as it succeeds: the control lines go low before anything else happens.
const QStringList claim{"arm timeout", "PPCLAIM", "PPWCONTROL 0x0b", "disarm timeout"};
// A refused claim is followed by no control write, but the timeout is still disarmed: an alarm
// left armed could go off in some later call.
const QStringList refusedClaim{"arm timeout", "PPCLAIM", "disarm timeout"};
// The operator << appends to its left side, so a copy of the constant is made first. Constants in
// one source file are initialised from top to bottom, so a piece has to stand above the lists
// built from it.
const QStringList exclusiveClaim = QStringList(openPpdev) << "PPEXCL" << claim;
const QStringList refusedExclusiveClaim = QStringList(openPpdev) << "PPEXCL" << refusedClaim;
const QStringList sharedClaim = QStringList(openPpdev) << claim;
const QStringList refusedSharedClaim = QStringList(openPpdev) << refusedClaim;
// The lock that keeps a second copy off the raw registers comes before their rights.
const QString rawLock = QStringLiteral("open lock /run/lptpanel/0x378.lock");
// The 3 is a count of ports from 0x378 on: data at 0x378, status at 0x379 and control at 0x37A.
const QStringList rawTaking{rawLock, "flock", "ioperm 0x378 3 on"};
// The rights pass to the port thread, and the thread that took them gives its own back.
const QStringList toPortThread{"start thread", "ioperm 0x378 3 off"};
// The thread has to start while the rights are still held, because a new thread inherits its
// creator's ioperm rights. Given back first, there would be nothing to pass on.
const QStringList rawRights = QStringList(rawTaking) << toPortThread;
// An unfit lock: the rights are taken only to see whether they could be, and given back.
const QStringList rightsProbed{"ioperm 0x378 3 on", "ioperm 0x378 3 off"};
// No /dev/parport0: first a look for a USB printer adapter, which has no lines to offer.
const QStringList missingPpdev{"open /dev/parport0", "list /dev/usb"};
// The range is looked up and the lock taken before ioperm, so a port owned by a driver or by
// another copy is left without any right having been taken.
const QStringList rawFallback = QStringList(missingPpdev) << "read /proc/ioports" << rawTaking;
// The longer lookup, for a /proc/ioports that gives no usable address, hidden or empty. The
// details of the ports found follow it, and only then the decision about the range.
const QStringList hiddenLookup = QStringList(missingPpdev)
                                 << "read /proc/ioports" << QStringLiteral("list ") + parportClass
                                 << QStringLiteral("list ") + parportBus
                                 << QStringLiteral("list ") + parportSysctl;
// What the port listing reads of one registered port.
QStringList portDetailsRead(const char* port) {
    // For "parport0" this gives /proc/sys/dev/parport/parport0, the prefix of the five paths
    // below.
    const QString details = QStringLiteral("%1/%2").arg(parportSysctl, port);
    // The whole set is read even when base-addr is missing; the details are gathered first and the
    // owner of the range is judged afterwards.
    return {"read " + details + "/base-addr", "read " + details + "/irq",
            "read " + details + "/modes", "read " + details + "/devices/active",
            "list " + details + "/devices"};
}

// Turns a row into the scripted machine. Paths and directories are entered only where the row has
// them, since an entry, even one with the value 0, is what makes them exist.
FakeMachine machineFor(const Setup& setup) {
    FakeMachine machine;
    const std::string ppdev = "/dev/parport" + std::to_string(setup.portNumber);
    // An unset value leaves no entry, and the open then fails with ENOENT as the rows expect. An
    // entry of 0 would let it succeed.
    if (setup.parportOpen)
        machine.openError[ppdev] = *setup.parportOpen;
    machine.flockError = setup.flock;
    machine.exclusiveClaimError = setup.exclusiveClaim;
    machine.sharedClaimError = setup.sharedClaim;
    machine.claimBlocks = setup.claimBlocks;
    machine.registerError = setup.registerError;
    machine.ioports = setup.ioports;
    machine.iopermError = setup.ioperm;
    machine.lockFileError = setup.lockFile;
    machine.lockFault = setup.lockFault;
    machine.exclusiveError = setup.exclusive;
    // Entered for each machine, also when the text is empty: that is how a row says that the
    // lockdown state cannot be read.
    machine.files[lockdownPath] = setup.lockdown;
    for (const auto& [name, base] : setup.parports) {
        // The names go to the class or to the bus, not to both, so a row with classListed false
        // proves that the bus alone is enough.
        machine.directories[setup.classListed ? parportClass : parportBus].push_back(name);
        // The bus lists more than ports. "parport0" without its seven letters "parport" gives
        // "lp.0", and the expected logs read no details for that entry. A name shorter than seven
        // characters would make substr throw.
        if (!setup.classListed)
            machine.directories[parportBus].push_back("lp." + name.substr(7));
        if (setup.sysctlListed)
            machine.directories[parportSysctl].push_back(name);
        // An empty base leaves the file out, which makes the port's address unknown instead of
        // zero.
        if (!base.empty())
            machine.files[std::string(parportSysctl) + "/" + name + "/base-addr"] = base;
    }
    // The sysctl tree has a "default" directory beside those of the ports. It is added so that the
    // rows fail if it is ever taken for a port.
    if (!setup.parports.empty())
        machine.directories[parportSysctl].push_back("default");
    // Without printers there is no /dev/usb at all; the attempt to list it is logged all the same.
    if (!setup.usbPrinters.empty())
        machine.directories["/dev/usb"] = setup.usbPrinters;
    if (!setup.devNames.empty())
        machine.directories["/dev"] = setup.devNames;
    return machine;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types in a QVariant. The macro specialises a Qt
// template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(PortProblem)
Q_DECLARE_METATYPE(RawRights)
Q_DECLARE_METATYPE(PpdevCall)
Q_DECLARE_METATYPE(LockFault)

class TestPortAcquisition : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs the private slots in the order declared here, and calls a test once for each
    // row that the slot of the same name with _data adds.
    void acquisition_data();
    void acquisition();
    void failureSaysWhatFailed_data();
    void failureSaysWhatFailed();
    void reacquisitionNeverTakesPortRights_data();
    void reacquisitionNeverTakesPortRights();
    void claimLeavesNoControlPinHighBeforeTheProbe_data();
    void claimLeavesNoControlPinHighBeforeTheProbe();
    void rightsLiveOnThePortThreadOnly();
    void rightsStayWithTheCallingThreadWhenAsked();
    void rawPathAsRootIsNoted_data();
    void rawPathAsRootIsNoted();
    void releasingGivesTheRightsBack();
    void rawRegistersForOneCopyAtATime_data();
    void rawRegistersForOneCopyAtATime();
    void realLockFileIsExclusiveAndGoesWithItsDescriptor();
    void realLockFileIsNothingButARegularFile_data();
    void realLockFileIsNothingButARegularFile();
    void realLockMadeByRootForEveryUser();
    void realLockMissingForAnotherUserThanRoot();
    void realLockFileHoldsAcrossNetworkNamespaces();
    void portRangeOwnership_data();
    void portRangeOwnership();
    void realTimeoutInterruptsABlockedCall();
    void realTimeoutReachesTheArmingThreadAmongOthers();
};

// The rows follow the acquisition from front to back: the claim through ppdev, errors of the open,
// the raw registers, the USB adapter, and last the lookup with hidden addresses. A change in the
// order of system calls has to be made in the lists above as well.
void TestPortAcquisition::acquisition_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<PortProblem>("problem");
    QTest::addColumn<int>("osError");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("statusRead"); // how the port reads 0x379 afterwards

    // The way the status is read tells which kind of port came back: an ioctl for ppdev, an inb on
    // the port thread for the raw registers, and no call at all where no port was acquired.
    const QStringList ppdevStatus{"PPRSTATUS"};
    const QStringList rawStatus{"inb 0x379 [port thread]"};
    const QStringList noPort;
    using P = PortProblem;

    QTest::newRow("ppdev claimed exclusively")
        << Setup{} << P::None << 0 << exclusiveClaim << ppdevStatus;
    // ENXIO on the exclusive claim is the one error that leads to a second try. The descriptor is
    // closed first, so the device is opened and locked anew and the new descriptor has no PPEXCL
    // on it.
    QTest::newRow("printer driver on the port: claimed again without PPEXCL")
        << Setup{.exclusiveClaim = ENXIO} << P::None << 0
        << (QStringList(refusedExclusiveClaim) << "close" << sharedClaim) << ppdevStatus;
    // Only the second ENXIO proves another program: the first one alone could be the printer
    // driver, which shares the port.
    QTest::newRow("another program's exclusive device: the shared claim is refused too")
        << Setup{.exclusiveClaim = ENXIO, .sharedClaim = ENXIO} << P::HeldByOtherProgram << ENXIO
        << (QStringList(refusedExclusiveClaim) << "close" << refusedSharedClaim << "close")
        << noPort;
    // EINTR means that the alarm ended the wait. No shared claim follows, as it could wait just as
    // long again.
    QTest::newRow("claim never returns: gives up after its bound")
        << Setup{.claimBlocks = true} << P::HeldByOtherProgram << EINTR
        << (QStringList(refusedExclusiveClaim) << "close") << noPort;
    QTest::newRow("claim fails otherwise")
        << Setup{.exclusiveClaim = ENOMEM} << P::DeviceFailed << ENOMEM
        << (QStringList(refusedExclusiveClaim) << "close") << noPort;
    // The claim itself went through, so the log has the complete claim, disarming included, before
    // the close. A port whose control lines are in an unknown state is not handed out.
    QTest::newRow("control write after the claim fails: pins 1, 14 and 16 may be high, no port")
        << Setup{.registerError = EIO} << P::DeviceFailed << EIO
        << (QStringList(exclusiveClaim) << "close") << noPort;
    // Fails before the timeout is armed, so there is nothing to disarm.
    QTest::newRow("PPEXCL fails") << Setup{.exclusive = EIO} << P::DeviceFailed << EIO
                                  << (QStringList(openPpdev) << "PPEXCL"
                                                             << "close")
                                  << noPort;
    // EWOULDBLOCK is the answer of a lock that is held, and so means another copy; any other
    // errno, as ENOLCK in the next row, is a failure of the device. Neither gets as far as a
    // claim.
    QTest::newRow("lock held by another copy")
        << Setup{.flock = EWOULDBLOCK} << P::UsedByOtherCopy << EWOULDBLOCK
        << (QStringList(openPpdev) << "close") << noPort;
    QTest::newRow("lock fails otherwise") << Setup{.flock = ENOLCK} << P::DeviceFailed << ENOLCK
                                          << (QStringList(openPpdev) << "close") << noPort;

    // An error of a device that exists ends the attempt at the open: no look for a USB adapter and
    // no raw registers. Only ENOENT, ENXIO and ENODEV count as a missing device.
    QTest::newRow("/dev/parport0 not for this user (EACCES)")
        << Setup{.parportOpen = EACCES} << P::PermissionDenied << EACCES
        << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 not for this user (EPERM)")
        << Setup{.parportOpen = EPERM} << P::PermissionDenied << EPERM
        << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 busy") << Setup{.parportOpen = EBUSY} << P::HeldByOtherProgram
                                        << EBUSY << QStringList{"open /dev/parport0"} << noPort;
    QTest::newRow("/dev/parport0 fails otherwise: no raw fallback")
        << Setup{.parportOpen = EIO} << P::DeviceFailed << EIO << QStringList{"open /dev/parport0"}
        << noPort;

    QTest::newRow("second port claimed through /dev/parport1")
        << Setup{.portNumber = 1} << P::None << 0
        << (QStringList{"open /dev/parport1", "flock", "PPEXCL"} << claim) << ppdevStatus;
    // The registers of the raw path are fixed at 0x378, so for another port number /proc/ioports
    // is not even read.
    QTest::newRow("second port missing: the raw fallback is the first port's only")
        << Setup{.parportOpen = std::nullopt, .portNumber = 1} << P::NoPort << ENOENT
        << QStringList{"open /dev/parport1", "list /dev/usb"} << noPort;

    // The errno stays that of the failed open, ENOENT: finding a driver on the range is no system
    // error of its own.
    QTest::newRow("no ppdev, a driver owns the range: no port rights taken")
        << Setup{.parportOpen = std::nullopt, .ioports = ioportsWithParport} << P::OwnedByDriver
        << ENOENT << (QStringList(missingPpdev) << "read /proc/ioports") << noPort;
    QTest::newRow("no ppdev, range free: rights to the three registers")
        << Setup{.parportOpen = std::nullopt} << P::None << 0
        << (QStringList(rawFallback) << toPortThread) << rawStatus;
    // The lock's descriptor is closed as soon as the rights are refused, so a copy that got
    // nothing does not keep others out while it looks for the reason.
    QTest::newRow("no ppdev (ENXIO), no CAP_SYS_RAWIO")
        << Setup{.parportOpen = ENXIO, .ioperm = EPERM} << P::RawAccessRefused << EPERM
        << (QStringList(rawFallback) << "close" << QStringLiteral("read ") + lockdownPath)
        << noPort;
    // The word in brackets is the state in force. [integrity] and [confidentiality] turn the EPERM
    // into KernelLockdown, [none] leaves it a missing capability.
    QTest::newRow("no ppdev, refused by a locked-down kernel")
        << Setup{.parportOpen = ENODEV,
                 .ioperm = EPERM,
                 .lockdown = "none [integrity] confidentiality\n"}
        << P::KernelLockdown << EPERM
        << (QStringList(rawFallback) << "close" << QStringLiteral("read ") + lockdownPath)
        << noPort;
    QTest::newRow("no ppdev, confidentiality lockdown")
        << Setup{.parportOpen = ENODEV,
                 .ioperm = EPERM,
                 .lockdown = "none integrity [confidentiality]\n"}
        << P::KernelLockdown << EPERM
        << (QStringList(rawFallback) << "close" << QStringLiteral("read ") + lockdownPath)
        << noPort;
    // With no bracketed word to go by, the result is the same as for [none].
    QTest::newRow("no ppdev, lockdown state unreadable: taken as no capability")
        << Setup{.parportOpen = ENODEV, .ioperm = EPERM, .lockdown = ""} << P::RawAccessRefused
        << EPERM << (QStringList(rawFallback) << "close" << QStringLiteral("read ") + lockdownPath)
        << noPort;
    // Lockdown and a missing capability both show as EPERM, so for ENOMEM the lockdown file is not
    // read and the result is a plain NoPort.
    QTest::newRow("no ppdev, port rights fail otherwise")
        << Setup{.parportOpen = std::nullopt, .ioperm = ENOMEM} << P::NoPort << ENOMEM
        << (QStringList(rawFallback) << "close") << noPort;
    // The lock file was never opened, so no close is logged before the probe; in the next row the
    // open worked and flock failed, so there is one.
    QTest::newRow("no ppdev, the raw registers' lock fails: the rights only probed")
        << Setup{.parportOpen = std::nullopt, .lockFile = EMFILE} << P::RawLockUnusable << EMFILE
        << (QStringList(missingPpdev) << "read /proc/ioports" << rawLock << rightsProbed) << noPort;
    QTest::newRow("no ppdev, the raw registers' lock cannot be taken (ENOLCK)")
        << Setup{.parportOpen = std::nullopt, .flock = ENOLCK} << P::RawLockUnusable << ENOLCK
        << (QStringList(missingPpdev) << "read /proc/ioports" << rawLock << "flock"
                                      << "close" << rightsProbed)
        << noPort;
    // The probe is refused here, so there is no "off" after the "on". The missing capability is
    // reported in place of the missing lock, since a lock alone would not get this user to the
    // registers.
    QTest::newRow("no ppdev, no lock, no CAP_SYS_RAWIO: the capability is what is missing")
        << Setup{.parportOpen = std::nullopt, .ioperm = EPERM, .lockFault = LockFault::Missing}
        << P::RawAccessRefused << EPERM
        << (QStringList(missingPpdev) << "read /proc/ioports" << rawLock << "ioperm 0x378 3 on"
                                      << QStringLiteral("read ") + lockdownPath)
        << noPort;

    // A USB-to-parallel printer adapter is no port for lines: said so instead of the raw path.
    QTest::newRow("no parallel port, a USB printer adapter: no raw fallback")
        << Setup{.parportOpen = std::nullopt, .usbPrinters = {"hiddev0", "lp0"}}
        << P::PrinterOnlyAdapter << 0 << (QStringList(missingPpdev) << "list /dev") << noPort;
    // /dev is searched for a parallel port under any number. "null" and "usb" are none, so the
    // adapter is the whole explanation, and as no call failed the errno is 0.
    QTest::newRow("no /dev/parport1, a USB printer adapter")
        << Setup{.parportOpen = std::nullopt,
                 .portNumber = 1,
                 .usbPrinters = {"lp0"},
                 .devNames = {"null", "usb"}}
        << P::PrinterOnlyAdapter << 0
        << QStringList{"open /dev/parport1", "list /dev/usb", "list /dev"} << noPort;
    // parport0 shows that the PC does have a parallel port, so the wrong number is the likelier
    // reason and the result is NoPort with the errno of the open.
    QTest::newRow("another parallel port exists: the USB adapter does not count")
        << Setup{.parportOpen = std::nullopt,
                 .portNumber = 1,
                 .usbPrinters = {"lp0"},
                 .devNames = {"parport0", "usb"}}
        << P::NoPort << ENOENT << QStringList{"open /dev/parport1", "list /dev/usb", "list /dev"}
        << noPort;
    // Neither name is "lp" followed by a number, so no printer is found. /dev is then not listed
    // at all, and the acquisition goes on to the raw registers.
    QTest::newRow("/dev/usb without a printer: the raw path as before")
        << Setup{.parportOpen = std::nullopt, .usbPrinters = {"hiddev0", "lpx"}} << P::None << 0
        << (QStringList(rawFallback) << toPortThread) << rawStatus;

    // As the setcap recipe runs it: a user who may not see the addresses in /proc/ioports.
    QTest::newRow("addresses hidden, no parallel port registered: rights taken")
        << Setup{.parportOpen = std::nullopt, .ioports = hiddenIoports} << P::None << 0
        << (QStringList(hiddenLookup) << rawRights) << rawStatus;
    // 888 is 0x378, the first of the three registers, so the hidden entry in /proc/ioports is this
    // port.
    QTest::newRow("addresses hidden, parport0 based at 0x378: left alone")
        << Setup{.parportOpen = std::nullopt,
                 .ioports = hiddenIoportsWithParport,
                 .parports = {{"parport0", "888\t1912\n"}}}
        << P::OwnedByDriver << ENOENT << (QStringList(hiddenLookup) << portDetailsRead("parport0"))
        << noPort;
    // 53264 is 0xD010, far from 0x378 to 0x37A. The registered port accounts for the name in
    // /proc/ioports, so the range counts as free.
    QTest::newRow("addresses hidden, only a PCIe card's port: rights taken")
        << Setup{.parportOpen = std::nullopt,
                 .ioports = hiddenIoportsWithParport,
                 .parports = {{"parport0", "53264\t53256\n"}}}
        << P::None << 0 << (QStringList(hiddenLookup) << portDetailsRead("parport0") << rawRights)
        << rawStatus;
    // An unknown base might be 0x378, so it is treated as if it were. The same rule decides the
    // next row and the one where only the bus names a port.
    QTest::newRow("addresses hidden, a port whose base cannot be read: left alone")
        << Setup{.parportOpen = std::nullopt,
                 .ioports = hiddenIoports,
                 .parports = {{"parport0", ""}}}
        << P::OwnedByDriver << ENOENT << (QStringList(hiddenLookup) << portDetailsRead("parport0"))
        << noPort;
    // No directory lists the port, so its details are looked for under the name found in
    // /proc/ioports. They give no base, and the range is left alone.
    QTest::newRow("addresses hidden, parport0 named only in /proc/ioports: left alone")
        << Setup{.parportOpen = std::nullopt, .ioports = hiddenIoportsWithParport}
        << P::OwnedByDriver << ENOENT << (QStringList(hiddenLookup) << portDetailsRead("parport0"))
        << noPort;
    // The class is still asked first and gives nothing; the bus then supplies the name, and the
    // sysctl tree its base.
    QTest::newRow("addresses hidden, Linux 6.1: parport0 on the bus at 0x378, left alone")
        << Setup{.parportOpen = std::nullopt,
                 .ioports = hiddenIoports,
                 .parports = {{"parport0", "888\t1912\n"}},
                 .classListed = false}
        << P::OwnedByDriver << ENOENT << (QStringList(hiddenLookup) << portDetailsRead("parport0"))
        << noPort;
    // The name comes from the bus alone here, and there is no base-addr file to clear the port of
    // owning the range.
    QTest::newRow("addresses hidden, a port only the bus names, base unknown: left alone")
        << Setup{.parportOpen = std::nullopt,
                 .ioports = hiddenIoports,
                 .parports = {{"parport0", ""}},
                 .classListed = false,
                 .sysctlListed = false}
        << P::OwnedByDriver << ENOENT << (QStringList(hiddenLookup) << portDetailsRead("parport0"))
        << noPort;
    // Empty text is handled like hidden addresses: the listings decide, and with no port in them
    // the range counts as free.
    QTest::newRow("/proc/ioports unreadable, nothing registered: rights taken")
        << Setup{.parportOpen = ENODEV, .ioports = ""} << P::None << 0
        << (QStringList(hiddenLookup) << rawRights) << rawStatus;
}

// Takes a row through a whole life of the port: acquisition, what it holds, one status read and
// the release. The failed rows go the same way, because they too get a port object.
void TestPortAcquisition::acquisition() {
    QFETCH(Setup, setup);
    QFETCH(PortProblem, problem);
    QFETCH(int, osError);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, statusRead);

    FakeMachine machine = machineFor(setup);
    // Differs from the 0xFF that a port without hardware reads, so the status below shows whether
    // the read reached the machine.
    machine.status = 0x7F;
    FakePortSystem system(machine);

    AcquiredPort acquired = acquirePort(RawRights::PortThread, system, setup.portNumber);

    // Compared before anything else touches the port, as later accesses are logged in the same
    // list.
    QCOMPARE(machine.log, calls);
    QCOMPARE(acquired.failure.problem, problem);
    QCOMPARE(acquired.failure.osError, osError);
    QCOMPARE(acquired.failure.portNumber, setup.portNumber); // the hint names the device tried
    // The rows that fail before the claim never arm a timeout, so there is no bound to check in
    // them.
    if (calls.contains("PPCLAIM")) {
        QVERIFY(machine.lastTimeout);
        QVERIFY2(*machine.lastTimeout >= 500ms && *machine.lastTimeout <= 2s,
                 "the wait for the claim is bounded to about a second");
    }

    const bool acquiredPort = problem == PortProblem::None;
    // True also where ioperm was refused or only probed, so the checks below ask for an acquired
    // port as well.
    const bool raw = calls.contains("ioperm 0x378 3 on");
    // There is a port object even after a failure, and callers need no null check: it reads 0xFF
    // and reports ENODEV, as checked below.
    QVERIFY(acquired.port);
    // The ppdev device, or the raw registers' lock.
    QCOMPARE(machine.openFds.size(), std::size_t{acquiredPort ? 1u : 0u});
    // These are the rights of the calling thread. They have to be gone on success, having passed
    // to the port thread, and on failure too.
    QVERIFY(machine.portRights.empty());
    // Set only when a port thread exists, so its presence tells the caller where the rights are.
    QCOMPARE(bool(acquired.runOnPortThread), raw && acquiredPort);
    if (raw && acquiredPort)
        QCOMPARE(machine.portThreadRights, (std::set<unsigned>{0x378, 0x379, 0x37A}));

    // From here on the log holds only what the status read does.
    machine.log.clear();
    QCOMPARE(int(acquired.port->Inp32(port_address::Status)), acquiredPort ? 0x7F : 0xFF);
    QCOMPARE(machine.log, statusRead);
    // The error is asked for after the read, since it is the access that records it on a port
    // without hardware.
    QCOMPARE(acquired.port->takeAccessError(), acquiredPort ? 0 : ENODEV);

    // Destroying the port closes the one descriptor left, and the lock goes with it. Nothing else
    // has to be released by the caller.
    acquired.port.reset();
    QCOMPARE(machine.openFds.size(), std::size_t{0});
    QVERIFY(machine.flocks.empty());
}

// A row sets at most one of the two details: the ppdev call that failed, or what was wrong with
// the lock of the raw registers.
void TestPortAcquisition::failureSaysWhatFailed_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<PortProblem>("problem");
    QTest::addColumn<PpdevCall>("call");
    QTest::addColumn<LockFault>("fault");
    QTest::addColumn<int>("osError");

    using P = PortProblem;
    using L = LockFault;
    const PpdevCall none = PpdevCall::None;
    QTest::newRow("open fails (EIO)")
        << Setup{.parportOpen = EIO} << P::DeviceFailed << PpdevCall::Open << L::None << EIO;
    QTest::newRow("flock fails (ENOLCK)")
        << Setup{.flock = ENOLCK} << P::DeviceFailed << PpdevCall::Lock << L::None << ENOLCK;
    QTest::newRow("PPEXCL fails (EIO)")
        << Setup{.exclusive = EIO} << P::DeviceFailed << PpdevCall::Exclusive << L::None << EIO;
    QTest::newRow("PPCLAIM fails (EIO)")
        << Setup{.exclusiveClaim = EIO} << P::DeviceFailed << PpdevCall::Claim << L::None << EIO;
    // registerError strikes the control write that belongs to the claim. The claim passed by then,
    // so Control is named and not Claim.
    QTest::newRow("PPWCONTROL fails (EIO)")
        << Setup{.registerError = EIO} << P::DeviceFailed << PpdevCall::Control << L::None << EIO;
    // A claim that ran into its bound is a busy port and not a broken call, so failedCall stays
    // None although the errno is set.
    QTest::newRow("claim refused (EINTR): another program, no call named")
        << Setup{.claimBlocks = true} << P::HeldByOtherProgram << none << L::None << EINTR;

    // What another user may have left in the raw registers' lock's place, or a start without
    // the package's directory: each is named, with no system error beside it.
    const std::vector<std::pair<const char*, LockFault>> plants{
        {"no lock (no package, not root)", L::Missing},
        {"lock directory unsafe", L::UnsafeDirectory},
        {"symbolic link", L::Symlink},
        {"FIFO", L::Fifo},
        {"directory", L::Directory},
        {"socket", L::Socket},
        {"device", L::Device},
        {"another user's file", L::UnsafeFile}};
    // The lock is used on the raw path only, so these machines have no /dev/parport0.
    for (const auto& [name, fault] : plants)
        QTest::newRow(name) << Setup{.parportOpen = std::nullopt, .lockFault = fault}
                            << P::RawLockUnusable << none << fault << 0;
    // Failed is the one fault here that comes with an errno, as the kind of error is all there is
    // to tell.
    QTest::newRow("lock file cannot be opened (EACCES)")
        << Setup{.parportOpen = std::nullopt, .lockFile = EACCES} << P::RawLockUnusable << none
        << L::Failed << EACCES;
}

// No row here gets a port, so the checks for leftover rights and descriptors hold without a
// condition.
void TestPortAcquisition::failureSaysWhatFailed() {
    QFETCH(Setup, setup);
    QFETCH(PortProblem, problem);
    QFETCH(PpdevCall, call);
    QFETCH(LockFault, fault);
    QFETCH(int, osError);

    FakeMachine machine = machineFor(setup);
    FakePortSystem system(machine);
    const AcquiredPort acquired = acquirePort(RawRights::PortThread, system);
    QCOMPARE(acquired.failure.problem, problem);
    QCOMPARE(acquired.failure.failedCall, call);
    QCOMPARE(acquired.failure.lockFault, fault);
    QCOMPARE(acquired.failure.osError, osError);
    QVERIFY(machine.portRights.empty());
    QVERIFY(machine.openFds.empty());
    if (problem == PortProblem::RawLockUnusable) {
        // filter keeps the entries that contain the text. One "on" followed by one "off" proves
        // that the rights were probed once and given back.
        QCOMPARE(machine.log.filter("ioperm"), rightsProbed);
        // A thread started during the probe would have inherited the rights and kept them.
        QVERIFY(machine.log.filter("thread").isEmpty());
    }
}

// deviceMissing separates "no device there" from a device that fails or refuses: true for an
// absent node, for ENODEV and for a lone USB adapter, false for EIO and EACCES.
void TestPortAcquisition::reacquisitionNeverTakesPortRights_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<PortProblem>("problem");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<bool>("deviceMissing");

    const QStringList openOnly{"open /dev/parport0"};
    QTest::newRow("ppdev there now") << Setup{} << PortProblem::None << exclusiveClaim << false;
    // The log ends with the look for a USB printer. acquirePort would read /proc/ioports next;
    // this way in stops there and reports NoPort.
    QTest::newRow("still no ppdev, range free")
        << Setup{.parportOpen = std::nullopt} << PortProblem::NoPort << missingPpdev << true;
    QTest::newRow("node without a device (ENODEV)")
        << Setup{.parportOpen = ENODEV} << PortProblem::NoPort << missingPpdev << true;
    QTest::newRow("still only a USB printer adapter")
        << Setup{.parportOpen = std::nullopt, .usbPrinters = {"lp0"}}
        << PortProblem::PrinterOnlyAdapter << (QStringList(missingPpdev) << "list /dev") << true;
    QTest::newRow("device there but failing (EIO)")
        << Setup{.parportOpen = EIO} << PortProblem::DeviceFailed << openOnly << false;
    QTest::newRow("group still missing")
        << Setup{.parportOpen = EACCES} << PortProblem::PermissionDenied << openOnly << false;
}

// Reset's second try runs without privilege and with Qt's threads about: ppdev only.
void TestPortAcquisition::reacquisitionNeverTakesPortRights() {
    QFETCH(Setup, setup);
    QFETCH(PortProblem, problem);
    QFETCH(QStringList, calls);
    QFETCH(bool, deviceMissing);

    FakeMachine machine = machineFor(setup);
    FakePortSystem system(machine);
    // Has no RawRights argument, since it never gets to the raw registers.
    const AcquiredPort acquired = acquirePpdevPort(system);

    QCOMPARE(acquired.failure.problem, problem);
    QCOMPARE(acquired.failure.deviceMissing, deviceMissing);
    QCOMPARE(machine.log, calls);
    QVERIFY(machine.portRights.empty());
}

// The second row claims twice, once refused and once shared; the control lines have to be low
// after that way too.
void TestPortAcquisition::claimLeavesNoControlPinHighBeforeTheProbe_data() {
    QTest::addColumn<Setup>("setup");
    QTest::newRow("exclusive claim") << Setup{};
    QTest::newRow("shared claim beside the printer driver") << Setup{.exclusiveClaim = ENXIO};
}

// The kernel's restore on PPCLAIM drives pins 1, 14 and 16 high; the window's probe may come
// much later. The claim itself puts every control line low, and the probe stays as it was.
void TestPortAcquisition::claimLeavesNoControlPinHighBeforeTheProbe() {
    QFETCH(Setup, setup);

    FakeMachine machine = machineFor(setup);
    // Any value but zero would do: it shows that the claim did not clear the data register.
    machine.data = 0x5A; // the claim leaves the data lines to the probe
    FakePortSystem system(machine);
    AcquiredPort acquired = acquirePort(RawRights::PortThread, system);
    QCOMPARE(acquired.failure.problem, PortProblem::None);
    // The port inverts control bits 0, 1 and 3 on the way to the connector, but not bit 2. 0x0b is
    // binary 1011: the set bits 0, 1 and 3 pull pins 1, 14 and 17 low, and the clear bit 2 pulls
    // pin 16 low.
    QCOMPARE(FakePortSystem::hex(machine.control), QStringLiteral("0x0b"));
    QCOMPARE(int(machine.data), 0x5A);
    // The last one, because the shared case has a refused PPCLAIM earlier in the log.
    const auto claimed = machine.log.lastIndexOf("PPCLAIM");
    QCOMPARE(machine.log.mid(claimed),
             QStringList({"PPCLAIM", "PPWCONTROL 0x0b", "disarm timeout"}));
    // One write in both rows: the refused first claim must not have touched the control lines.
    QCOMPARE(machine.log.count("PPWCONTROL 0x0b"), 1);

    machine.log.clear();
    // Creating the device is the probe: it writes data and control and reads both back. Writing
    // 0x0b again changes nothing on the pins, which are low since the claim.
    const auto device = drv::Create(*acquired.port, {});
    QVERIFY(device->Ready);
    QCOMPARE(machine.log,
             QStringList({"PPWDATA 0x00", "PPWCONTROL 0x0b", "PPRDATA", "PPRCONTROL"}));
}

// Qt's threads and every program a library starts (D-Bus's autolaunch, a unixexec: address)
// would inherit rights that the main thread held: only the port thread has them.
void TestPortAcquisition::rightsLiveOnThePortThreadOnly() {
    FakeMachine machine = machineFor({.parportOpen = std::nullopt});
    machine.status = 0x7F;
    FakePortSystem system(machine);
    AcquiredPort acquired = acquirePort(RawRights::PortThread, system);
    QCOMPARE(acquired.failure.problem, PortProblem::None);
    const auto on = machine.log.indexOf("ioperm 0x378 3 on");
    // The list runs to the end of the log, so it also shows that nothing takes the rights again
    // after they were given back.
    QCOMPARE(machine.log.mid(on),
             QStringList({"ioperm 0x378 3 on", "start thread", "ioperm 0x378 3 off"}));
    QVERIFY(machine.portRights.empty());
    QCOMPARE(machine.portThreadRights, (std::set<unsigned>{0x378, 0x379, 0x37A}));

    machine.log.clear();
    acquired.port->Out32(port_address::Data, 0xA5);
    // 0xFF reaches the register as 0x0f: the upper four bits are cut off. Bits 4 and 5, interrupt
    // enable and data direction, therefore stay clear whatever a caller writes.
    acquired.port->Out32(port_address::Control, 0xFF);
    QCOMPARE(int(acquired.port->Inp32(port_address::Status)), 0x7F);
    QCOMPARE(machine.log,
             QStringList({"outb 0xa5 0x378 [port thread]", "outb 0x0f 0x37a [port thread]",
                          "inb 0x379 [port thread]"}));
    QCOMPARE(int(machine.data), 0xA5);

    // What the main thread gives up after the acquisition, the port thread can give up too.
    std::thread::id ranOn;
    // ranOn is read on the next line without a lock, so runOnPortThread must not return before the
    // function has run.
    acquired.runOnPortThread([&] { ranOn = std::this_thread::get_id(); });
    QCOMPARE(ranOn, machine.portThread);
    QVERIFY(ranOn != std::this_thread::get_id());

    acquired.port.reset();
    QVERIFY(machine.openFds.empty());
}

// lptctl's choice: one thread, no Qt, and no library that starts another.
void TestPortAcquisition::rightsStayWithTheCallingThreadWhenAsked() {
    FakeMachine machine = machineFor({.parportOpen = std::nullopt});
    FakePortSystem system(machine);
    AcquiredPort acquired = acquirePort(RawRights::CallingThread, system);
    QCOMPARE(acquired.failure.problem, PortProblem::None);
    QVERIFY(!machine.log.contains("start thread"));
    // Being last in the log, the "on" has no "off" after it: the calling thread keeps the rights.
    QCOMPARE(machine.log.last(), QStringLiteral("ioperm 0x378 3 on"));
    QCOMPARE(machine.portRights, (std::set<unsigned>{0x378, 0x379, 0x37A}));
    // Empty, as there is no port thread to run anything on. A caller has to test it before calling
    // it.
    QVERIFY(!acquired.runOnPortThread);

    machine.log.clear();
    acquired.port->Inp32(port_address::Status);
    // Without the mark "[port thread]" the read was made directly by the caller.
    QCOMPARE(machine.log, QStringList{"inb 0x379"});
}

// The note needs both, root and raw registers actually acquired: root with ppdev does not count,
// nor does root whose raw access was refused.
void TestPortAcquisition::rawPathAsRootIsNoted_data() {
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("root");
    QTest::addColumn<bool>("rawAsRoot");

    const Setup noPpdev{.parportOpen = std::nullopt};
    QTest::newRow("raw registers as root") << noPpdev << true << true;
    QTest::newRow("raw registers through the file capability") << noPpdev << false << false;
    QTest::newRow("ppdev as root") << Setup{} << true << false;
    QTest::newRow("raw access refused as root")
        << Setup{.parportOpen = std::nullopt, .ioperm = EPERM} << true << false;
}

void TestPortAcquisition::rawPathAsRootIsNoted() {
    QFETCH(Setup, setup);
    QFETCH(bool, root);
    QFETCH(bool, rawAsRoot);

    FakeMachine machine = machineFor(setup);
    machine.effectiveRoot = root;
    FakePortSystem system(machine);
    const AcquiredPort acquired = acquirePort(RawRights::PortThread, system);
    QCOMPARE(acquired.failure.rawAsRoot, rawAsRoot);
}

void TestPortAcquisition::releasingGivesTheRightsBack() {
    FakeMachine machine = machineFor({.parportOpen = std::nullopt});
    FakePortSystem system(machine);
    // With PortThread the calling thread would have no rights left by now, and there would be
    // nothing to see given back.
    AcquiredPort acquired = acquirePort(RawRights::CallingThread, system);
    QCOMPARE(machine.portRights.size(), std::size_t{3});

    machine.log.clear();
    // Acts on the thread that calls it, and does not need the port to be destroyed first.
    releasePortRights(system);
    QCOMPARE(machine.log, QStringList{"ioperm 0x378 3 off"});
    QVERIFY(machine.portRights.empty());
}

// Two copies on the raw path, lptpanel and lptctl or two windows, would drive 0x378-0x37A at
// once: the second one is refused as another copy, before it takes any right.
void TestPortAcquisition::rawRegistersForOneCopyAtATime_data() {
    // Where the rights end up must not matter to the lock, so the two ways are tried against each
    // other in both orders.
    QTest::addColumn<RawRights>("firstRights");
    QTest::addColumn<RawRights>("secondRights");
    QTest::newRow("two windows") << RawRights::PortThread << RawRights::PortThread;
    QTest::newRow("window, then lptctl") << RawRights::PortThread << RawRights::CallingThread;
    QTest::newRow("lptctl, then the window") << RawRights::CallingThread << RawRights::PortThread;
}

void TestPortAcquisition::rawRegistersForOneCopyAtATime() {
    QFETCH(RawRights, firstRights);
    QFETCH(RawRights, secondRights);
    FakeMachine machine = machineFor({.parportOpen = std::nullopt});
    // Two systems on one machine stand for two processes on one PC. Locks, descriptors and the log
    // are the machine's, so the second process meets what the first one holds.
    FakePortSystem firstProcess(machine);
    FakePortSystem secondProcess(machine);

    AcquiredPort first = acquirePort(firstRights, firstProcess);
    QCOMPARE(first.failure.problem, PortProblem::None);
    QCOMPARE(machine.flocks.size(), std::size_t{1});

    machine.log.clear();
    const AcquiredPort second = acquirePort(secondRights, secondProcess);
    QCOMPARE(second.failure.problem, PortProblem::UsedByOtherCopy);
    QCOMPARE(second.failure.osError, EWOULDBLOCK);
    // The log stops at the refused lock and its close. No ioperm appears, so the second copy never
    // holds rights to registers that the first one drives.
    QCOMPARE(machine.log, QStringList(missingPpdev) << "read /proc/ioports" << rawLock << "flock"
                                                    << "close");

    // The lock goes with the port, and the next copy gets both.
    first.port.reset();
    QVERIFY(machine.flocks.empty());
    QVERIFY(machine.openFds.empty());
    // The process refused before succeeds now without any clean-up of its own, so a refusal leaves
    // nothing behind.
    const AcquiredPort third = acquirePort(secondRights, secondProcess);
    QCOMPARE(third.failure.problem, PortProblem::None);
}

namespace {

// A lock directory of the test's own, as the package makes it: a real program's lock is left
// alone.
struct LockPlace {
    // Has to stay the first member: the two paths below are initialised from it, and members are
    // initialised in the order of their declaration. Its destructor removes whatever the test left
    // inside.
    QTemporaryDir temporary;
    // Only a path at first. The directory does not exist until make() or the code under test
    // creates it.
    std::string directory = temporary.filePath("lptpanel").toStdString();
    std::string file = directory + "/0x378.lock";

    // The directory made, with `mode`; the lock file inside only when `fileMode` is set.
    bool make(mode_t mode = 0755, std::optional<mode_t> fileMode = 0644) {
        // mkdir applies the umask, so 0777 could come out as 0755; the chmod sets the exact mode.
        // A directory that exists already makes this fail.
        if (!temporary.isValid() || mkdir(directory.c_str(), mode) != 0 ||
            chmod(directory.c_str(), mode) != 0)
            return false;
        if (!fileMode)
            return true;
        // O_EXCL makes this fail if a file is there already, so a true result means a new file
        // with the given mode.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, *fileMode);
        return fd >= 0 && close(fd) == 0 && chmod(file.c_str(), *fileMode) == 0;
    }
    // The code of the real system, pointed at the test's own directory. The caller owns the
    // returned descriptor and has to close it.
    int open(LockFault& fault) {
        return realPortSystem().openLockFile(directory.c_str(), "0x378.lock", fault);
    }
};

bool runAsRoot() {
    return geteuid() == 0;
}

constexpr uid_t otherUser = 65534; // nobody

} // namespace

void TestPortAcquisition::realLockFileIsExclusiveAndGoesWithItsDescriptor() {
    LockPlace place;
    QVERIFY(place.make());
    LockFault fault = LockFault::None;
    const int held = place.open(fault);
    QVERIFY(held >= 0);
    QCOMPARE(fault, LockFault::None);
    QVERIFY(fcntl(held, F_GETFD) & FD_CLOEXEC); // a started opener does not keep it
    // flock needs no write access, and a read-only open is all that other users get on a 0644
    // file.
    QCOMPARE(fcntl(held, F_GETFL) & O_ACCMODE, O_RDONLY);
    PortSystem& system = realPortSystem();
    QCOMPARE(system.flock(held, LOCK_EX | LOCK_NB), 0);

    // flock belongs to the open file description, and a second open makes a new one. So one
    // process can stand for two copies here; a duplicated descriptor would have shared the lock.
    const int second = place.open(fault);
    QVERIFY(second >= 0);
    // Cleared so that the errno below can only come from the refused lock.
    errno = 0;
    QCOMPARE(system.flock(second, LOCK_EX | LOCK_NB), -1);
    QCOMPARE(errno, EWOULDBLOCK);

    // No duplicate of the descriptor exists, so this close alone drops the lock.
    QCOMPARE(system.close(held), 0);
    QCOMPARE(system.flock(second, LOCK_EX | LOCK_NB), 0);
    system.close(second);
}

// What may stand in the lock's place, put there by hand or by another user where the place
// is not root's alone (as in /run/lock): each is refused, named, and never opened.
void TestPortAcquisition::realLockFileIsNothingButARegularFile_data() {
    // The words in "plant" choose the branches of the test below, so a new row needs a branch
    // there unless make() already produces its place.
    QTest::addColumn<QString>("plant");
    QTest::addColumn<LockFault>("fault");
    using L = LockFault;
    QTest::newRow("regular file") << "file" << L::None;
    QTest::newRow("symbolic link to a file") << "symlink" << L::Symlink;
    QTest::newRow("FIFO, whose open would block") << "fifo" << L::Fifo;
    QTest::newRow("directory") << "directory" << L::Directory;
    QTest::newRow("socket") << "socket" << L::Socket;
    QTest::newRow("device (root only)") << "device" << L::Device;
    QTest::newRow("file others may write") << "writable file" << L::UnsafeFile;
    QTest::newRow("another user's file (root only)") << "other's file" << L::UnsafeFile;
    QTest::newRow("directory others may write") << "writable directory" << L::UnsafeDirectory;
    // The sticky bit keeps users from deleting each other's files but not from creating new ones,
    // so anybody could put a file in the lock's place first.
    QTest::newRow("sticky directory for all, as /run/lock")
        << "sticky directory" << L::UnsafeDirectory;
    QTest::newRow("another user's directory (root only)")
        << "other's directory" << L::UnsafeDirectory;
    // The link leads to a good directory with a good lock inside, so only the link itself can be
    // the reason for the refusal.
    QTest::newRow("symbolic link for the directory") << "directory symlink" << L::UnsafeDirectory;
    QTest::newRow("a file for the directory") << "directory file" << L::UnsafeDirectory;
}

void TestPortAcquisition::realLockFileIsNothingButARegularFile() {
    QFETCH(QString, plant);
    QFETCH(LockFault, fault);
    if (plant.startsWith("other's") || plant == "device")
        if (!runAsRoot())
            QSKIP("only root can give a file to another user or make a device");

    // A fault of the directory's has a good lock file inside; any other plant takes its place.
    const bool aboutDirectory = fault == LockFault::UnsafeDirectory;
    LockPlace place;
    // The leading digit of 01777 is the sticky bit. The lock file is made in advance only for the
    // regular row and for the faults of the directory; elsewhere its place stays empty for the
    // plant.
    QVERIFY(
        place.make(plant == "writable directory" ? 0777
                   : plant == "sticky directory" ? 01777
                                                 : 0755,
                   plant == "file" || aboutDirectory ? std::optional<mode_t>(0644) : std::nullopt));
    const char* path = place.file.c_str();
    const std::string target = place.temporary.filePath("target").toStdString();
    if (plant == "symlink") {
        // The target exists, so the link is refused for being a link and not for leading nowhere.
        // The temporary QFile closes the file at the end of the statement.
        QVERIFY(QFile(QString::fromStdString(target)).open(QIODevice::WriteOnly));
        QCOMPARE(symlink(target.c_str(), path), 0);
    } else if (plant == "fifo") {
        // Without a writer, a plain read-only open of this would wait for ever, and the test would
        // hang instead of failing.
        QCOMPARE(mkfifo(path, 0644), 0);
    } else if (plant == "directory") {
        QCOMPARE(mkdir(path, 0755), 0);
    } else if (plant == "socket") {
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a small fixed array. The check keeps the strcpy below within it, including
        // the terminating zero, when the temporary path is long.
        QVERIFY(place.file.size() < sizeof address.sun_path);
        std::strcpy(address.sun_path, path);
        QCOMPARE(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        // Closing the socket leaves its entry in the file system, and that entry is the plant.
        close(socket);
    } else if (plant == "device") {
        QCOMPARE(mknod(path, S_IFCHR | 0644, makedev(1, 3)), 0); // /dev/null's numbers
    } else if (plant == "writable file" || plant == "other's file") {
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(fd >= 0);
        close(fd);
        // Sets the mode past the umask: 0666 has to arrive as such for the file to count as
        // writable by others. The other plant gets 0644, so that its owner is its only fault.
        QCOMPARE(chmod(path, plant == "writable file" ? 0666 : 0644), 0);
        if (plant == "other's file")
            QCOMPARE(chown(path, otherUser, otherUser), 0);
    } else if (plant == "other's directory") {
        QCOMPARE(chown(place.directory.c_str(), otherUser, otherUser), 0);
    } else if (plant == "directory symlink" || plant == "directory file") {
        const std::string real = place.directory + ".real";
        // The good directory is moved aside with its lock file, and the plant then takes over its
        // name.
        QCOMPARE(rename(place.directory.c_str(), real.c_str()), 0);
        if (plant == "directory symlink") {
            QCOMPARE(symlink(real.c_str(), place.directory.c_str()), 0);
        } else {
            QVERIFY(QFile(QString::fromStdString(place.directory)).open(QIODevice::WriteOnly));
            // Not writable by others, so it is refused for not being a directory.
            QCOMPARE(chmod(place.directory.c_str(), 0644), 0);
        }
    }

    // lstat looks at a link itself and not at its target. With a file in the directory's place the
    // path cannot be resolved, and existed is false.
    struct stat before {};
    const bool existed = lstat(path, &before) == 0;
    LockFault found = LockFault::None;
    const int fd = place.open(found);
    if (fd >= 0)
        close(fd);
    QCOMPARE(found, fault);
    // A descriptor comes back exactly when no fault is named; the two results must not contradict
    // each other.
    QCOMPARE(fd >= 0, fault == LockFault::None);
    // Nothing was made or changed in the plant's place.
    struct stat after {};
    QCOMPARE(lstat(path, &after) == 0, existed);
    if (existed) {
        // The same inode means that the plant was not replaced; the same mode means that neither
        // its type nor its permissions were changed.
        QCOMPARE(after.st_ino, before.st_ino);
        QCOMPARE(after.st_mode, before.st_mode);
    }
}

// A start as root where the package made no directory makes it, for every copy after it
// whatever its user: the directory 0755 and the file 0644 whatever the umask.
void TestPortAcquisition::realLockMadeByRootForEveryUser() {
    if (!runAsRoot())
        QSKIP("only root makes the lock");
    LockPlace place;
    // make() is not called: the missing directory is what the opening has to deal with.
    QVERIFY(place.temporary.isValid());
    // Under this mask a plain creation would give 0700 and 0600, so the modes expected below prove
    // that they are set explicitly.
    const mode_t previousMask = umask(077);
    // Starts as a fault, so None below must have been written by the call.
    LockFault fault = LockFault::Failed;
    const int fd = place.open(fault);
    // Put back before the first check, as a failing QVERIFY returns from the test at once and
    // would leave the mask to the tests after it.
    umask(previousMask);
    QVERIFY(fd >= 0);
    QCOMPARE(fault, LockFault::None);
    close(fd);
    struct stat status {};
    QCOMPARE(lstat(place.directory.c_str(), &status), 0);
    QVERIFY(S_ISDIR(status.st_mode));
    // 07777 keeps the setuid, setgid and sticky bits in the comparison beside the permissions.
    QCOMPARE(status.st_mode & 07777, mode_t{0755});
    QCOMPARE(status.st_uid, uid_t{0});
    QCOMPARE(lstat(place.file.c_str(), &status), 0);
    QVERIFY(S_ISREG(status.st_mode));
    QCOMPARE(status.st_mode & 07777, mode_t{0644});

    // Another user's copy (the file capability) opens it read-only and takes the lock.
    QCOMPARE(chmod(place.temporary.path().toLocal8Bit().constData(), 0755), 0);
    // The ids are given up in a child, because a process that drops all three cannot become root
    // again for the tests that follow. The answer is 'y' for lock taken, 'n' for not, and 'u' when
    // the ids could not be changed.
    const auto taken = reportFromChild<char>([&] {
        // The group goes first: once the user id is no longer root's, changing the group would be
        // refused.
        if (setresgid(otherUser, otherUser, otherUser) != 0 ||
            setresuid(otherUser, otherUser, otherUser) != 0)
            return 'u';
        LockFault childFault = LockFault::None;
        const int lock = place.open(childFault);
        return lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
    });
    QCOMPARE(taken, 'y');
}

// Without root the lock cannot be made: named as missing, and nothing made.
void TestPortAcquisition::realLockMissingForAnotherUserThanRoot() {
    LockPlace place;
    QVERIFY(place.temporary.isValid());
    QCOMPARE(chmod(place.temporary.path().toLocal8Bit().constData(), 0755), 0);
    struct Outcome {
        // openLockFile reports a failure as -1, so a -2 shows that the child never got as far as
        // calling it.
        int fd = -2;
        LockFault directoryFault = LockFault::None;
        LockFault fileFault = LockFault::None;
    };
    const auto outcome = reportFromChild<Outcome>([&] {
        // Run by an ordinary user, the test needs no change of ids: that user already is one who
        // may not make the lock.
        if (runAsRoot() && (setresgid(otherUser, otherUser, otherUser) != 0 ||
                            setresuid(otherUser, otherUser, otherUser) != 0))
            return Outcome{};
        Outcome seen;
        seen.fd = place.open(seen.directoryFault);
        return seen;
    });
    QCOMPARE(outcome.fd, -1);
    QCOMPARE(outcome.directoryFault, LockFault::Missing);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(place.directory)));

    // The directory there, the file not.
    QVERIFY(place.make(0755, std::nullopt));
    const auto second = reportFromChild<Outcome>([&] {
        if (runAsRoot() && (setresgid(otherUser, otherUser, otherUser) != 0 ||
                            setresuid(otherUser, otherUser, otherUser) != 0))
            return Outcome{};
        Outcome seen;
        seen.fd = place.open(seen.fileFault);
        return seen;
    });
    QCOMPARE(second.fd, -1);
    QCOMPARE(second.fileFault, LockFault::Missing);
    QVERIFY(!QFileInfo::exists(QString::fromStdString(place.file)));
}

// The abstract socket namespace belongs to a network namespace; a lock file is seen by every
// copy on the machine, also one started under `unshare -n`.
void TestPortAcquisition::realLockFileHoldsAcrossNetworkNamespaces() {
    LockPlace place;
    QVERIFY(place.make());
    PortSystem& system = realPortSystem();
    LockFault fault = LockFault::None;
    const int held = place.open(fault);
    QVERIFY(held >= 0);
    QCOMPARE(system.flock(held, LOCK_EX | LOCK_NB), 0);

    // 1: taken in the other namespace, 2: refused there as held, 3: no namespace of its own,
    // 4: not even opened.
    int fds[2];
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    // The child inherits the descriptor "held", which shares the parent's lock. Only a new open of
    // its own competes for the lock, so the file is opened again below.
    const pid_t child = fork();
    if (child == 0) {
        char outcome = '3';
        // Root may make a network namespace directly. Another user needs a user namespace with it,
        // which gives the process the rights it lacks outside.
        if (unshare(getuid() == 0 ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET) == 0) {
            LockFault childFault = LockFault::None;
            const int fd = place.open(childFault);
            outcome = fd < 0 ? '4' : system.flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '2';
        }
        // _exit ends the child here without the exit handlers copied from the parent, and without
        // going on into the rest of the tests.
        _exit(write(fds[1], &outcome, 1) == 1 ? 0 : 1);
    }
    // With the parent's writing end closed, the read below returns 0 if the child dies without an
    // answer. Left open, it would wait for ever.
    close(fds[1]);
    char outcome = 0;
    const bool got = read(fds[0], &outcome, 1) == 1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    system.close(held);
    // Checked only after the child is waited for and the descriptors are closed, as a failed check
    // returns at once.
    QVERIFY(got);
    if (outcome == '3')
        QSKIP("this process may not make a network namespace");
    QCOMPARE(outcome, '2');
}

void TestPortAcquisition::portRangeOwnership_data() {
    QTest::addColumn<QString>("ioports");
    QTest::addColumn<QString>("owned"); // "yes", "no", or "unknown" when no address shows

    const auto text = [](const std::string& s) { return QString::fromStdString(s); };
    QTest::newRow("PC without a parport driver") << text(ioportsWithoutParport) << "no";
    // The bus window 0000-0cf7 spans 0x378 in the row before this one as well, and there the
    // answer is no. A window that the addresses merely pass through is no owner; the parport0 line
    // is.
    QTest::newRow("parport0 nested under the PCI bus window") << text(ioportsWithParport) << "yes";
    QTest::newRow("top-level entry") << "0378-037a : parport0\n"
                                     << "yes";
    QTest::newRow("last line without newline") << "0000-001f : dma1\n0378-037a : parport0"
                                               << "yes";
    QTest::newRow("deeper nesting") << "0000-0cf7 : PCI Bus 0000:00\n"
                                       "  0300-03ff : pnp 00:0a\n"
                                       "    0378-037a : parport0\n"
                                    << "yes";
    // Ranges include both ends, so sharing the single port 0x378 is enough; the next row shares
    // only 0x37a.
    QTest::newRow("overlaps the start") << "0370-0378 : other\n0400-04ff : x\n"
                                        << "yes";
    QTest::newRow("overlaps the end") << "037a-037f : other\n"
                                      << "yes";
    QTest::newRow("covers it") << "0300-03ff : other\n"
                               << "yes";
    // 0x377 is the last port below the range and 0x37b, in the next row, the first above it.
    // Together with the overlaps they fix both borders.
    QTest::newRow("ends just below") << "0370-0377 : ide1\n"
                                     << "no";
    QTest::newRow("starts just above") << "037b-037f : other\n"
                                       << "no";
    QTest::newRow("second port only") << "0278-027a : parport1\n"
                                      << "no";
    // Answering "no" here would let the rights be taken beside a driver, although a parport0 is
    // listed. Text with no usable address therefore gives no answer.
    QTest::newRow("addresses hidden from an unprivileged reader")
        << "0000-0000 : PCI Bus 0000:00\n  0000-0000 : dma1\n  0000-0000 : parport0\n"
        << "unknown";
    QTest::newRow("empty") << ""
                           << "unknown";
    QTest::newRow("garbage") << "not a table\n"
                             << "unknown";
}

void TestPortAcquisition::portRangeOwnership() {
    QFETCH(QString, ioports);
    QFETCH(QString, owned);

    // An empty optional is a third answer, and must not be read as false.
    const std::optional<bool> result = ioportsOwnRange(ioports.toStdString());
    QCOMPARE(result ? QString(*result ? "yes" : "no") : QString("unknown"), owned);
}

namespace {
// Does nothing; its address is a mark by which the test knows whether the handler set before the
// timeout is put back after it.
void previousHandler(int) {}

// The POSIX timers this process has ("ID: 3" opens each one's entry); none when the kernel
// does not list them.
std::optional<int> posixTimerCount() {
    QFile timers(QStringLiteral("/proc/self/timers"));
    if (!timers.open(QIODevice::ReadOnly))
        return std::nullopt;
    int count = 0;
    // A timer's entry has several lines, among them one beginning "ClockID:". Testing the start of
    // the line counts only the "ID:" line, one for each timer.
    for (const QByteArray& line : timers.readAll().split('\n'))
        count += line.startsWith("ID:") ? 1 : 0;
    return count;
}
} // namespace

// The one piece of the real system the acquisition depends on for not hanging at start.
void TestPortAcquisition::realTimeoutInterruptsABlockedCall() {
    struct sigaction previous {};
    previous.sa_handler = previousHandler;
    sigemptyset(&previous.sa_mask);
    struct sigaction saved {};
    // Installed before the timeout is armed, so there is a handler to put back. The one from
    // before the test is kept in saved.
    QCOMPARE(sigaction(SIGALRM, &previous, &saved), 0);
    const std::optional<int> timersBefore = posixTimerCount();

    int fds[2];
    // The writing end stays open during the read; with no writer left the read would return 0 at
    // once instead of blocking.
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    PortSystem& system = realPortSystem();
    char byte = 0;
    system.armTimeout(20ms);
    const std::optional<int> timersArmed = posixTimerCount();
    const ssize_t got = read(fds[0], &byte, 1); // nothing ever comes
    // Saved at once, as disarming and closing may overwrite errno.
    const int error = errno;
    system.disarmTimeout();
    close(fds[0]);
    close(fds[1]);

    QCOMPARE(got, ssize_t{-1});
    // The read comes back only because the alarm's handler does not restart system calls; with
    // SA_RESTART it would begin again and hang the test.
    QCOMPARE(error, EINTR);
    struct sigaction restored {};
    // Does two things at once: puts the handler from before the test back, and reports the one
    // that disarmTimeout left in place.
    sigaction(SIGALRM, &saved, &restored);
    QVERIFY(restored.sa_handler == previousHandler);
    // Comes after the checks that need no timer list, so those count on any kernel.
    if (!timersBefore)
        QSKIP("/proc/self/timers is missing: whether the timer is deleted cannot be seen");
    // One more timer while armed, and the old number afterwards: repeated claims do not pile up
    // timers.
    QCOMPARE(timersArmed, *timersBefore + 1);
    QCOMPARE(posixTimerCount(), timersBefore); // the timer went with the disarm
}

// Reset claims the port again while Qt's threads run. An alarm meant for the process could
// be taken by any of them, here the main thread, and the claim would wait for ever.
void TestPortAcquisition::realTimeoutReachesTheArmingThreadAmongOthers() {
    int fds[2];
    QCOMPARE(pipe2(fds, O_CLOEXEC), 0);
    // Only this flag is read while the claimer runs, so only it is atomic. got and error are read
    // after the join, which makes the claimer's writes visible.
    std::atomic<bool> done = false;
    ssize_t got = 0;
    int error = 0;
    std::thread claimer([&] {
        PortSystem& system = realPortSystem();
        char byte = 0;
        system.armTimeout(20ms);
        got = read(fds[0], &byte, 1); // nothing comes unless the test gives up
        error = errno;
        system.disarmTimeout();
        done = true;
    });

    // Not a measurement: only a way out should the alarm never reach the claimer.
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    // The main thread sleeps here without blocking SIGALRM, so it could take an alarm sent to the
    // process as a whole, and that is the case under test.
    while (!done && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(10ms);
    // Copied before the rescue below: the byte ends the read as well, and done would then become
    // true without any alarm.
    const bool interrupted = done;
    if (!interrupted) {
        const char byte = 0;
        QCOMPARE(write(fds[1], &byte, 1), ssize_t{1});
    }
    // Joined before the pipe is closed, since the claimer may still be reading from it and uses
    // the locals of this function.
    claimer.join();
    close(fds[0]);
    close(fds[1]);

    QVERIFY2(interrupted, "the alarm went to another thread");
    QCOMPARE(got, ssize_t{-1});
    QCOMPARE(error, EINTR);
}

// Makes no application object: nothing in these tests needs an event loop.
QTEST_APPLESS_MAIN(TestPortAcquisition)
#include "tst_port_acquisition.moc"
