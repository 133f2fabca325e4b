#pragma once

#include "parport_list.h"
#include "port_system.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

// Everything the machine tells about its parallel ports and about who may use them, read
// without changing anything: what `lptctl doctor` and `lptctl ports` show, and what the
// window's hint explains a failed start with.

// A process that holds a flock on a file, from /proc/locks.
struct LockHolder {
    int pid = 0;
    std::string program; // /proc/PID/comm, "lptpanel"; empty when it cannot be read
};

// A device on a bus: a PCI function or a USB device, with its ids and its driver.
struct BusDevice {
    enum class Bus { None, Pci, Usb };
    Bus bus = Bus::None;
    std::string address; // "0000:03:00.0", "1-1.2"
    unsigned vendor = 0;
    unsigned product = 0;
    std::string driver; // the driver bound to it (for USB: to the interface), empty when none
    std::string name;   // a USB device's product string
};

struct IoRange {
    unsigned long start = 0;
    unsigned long end = 0;
};

// A PCI function of class 0x0701 (parallel controller).
struct PciParallelCard {
    BusDevice device;
    unsigned classCode = 0;        // 0x070100 … 0x0701ff
    std::vector<IoRange> ioRanges; // its I/O BARs, in BAR order
};

// A USB interface of class 7 (printer): a USB-to-parallel adapter that speaks only the printer
// protocol.
struct UsbPrinter {
    BusDevice device;
    std::string node; // /dev/usb/lpN, empty when it has none
};

// A parallel port, as the kernel registered it (or only as its /dev node shows it).
struct SurveyedPort {
    RegisteredPort port;
    bool registered = true; // false: only /dev/parportN exists
    std::string device;     // /dev/parportN
    std::optional<FileStatus> node;
    std::string owner; // the node's owner and group by name, empty when the database has none
    std::string group;
    int accessError = 0;             // errno of access(R_OK | W_OK) on the node, 0 when allowed
    std::vector<LockHolder> holders; // processes with a flock on the node
    BusDevice hardware;              // the PCI card or USB device behind it, where there is one
};

// A file capability, from the security.capability attribute.
struct FileCapability {
    bool present = false;   // the file has one at all
    bool rawio = false;     // CAP_SYS_RAWIO among its permitted capabilities
    bool effective = false; // raised at exec ("+ep"); without it the program never has it
};

struct ProgramFile {
    std::string path;
    bool exists = false;
    FileCapability capability;
};

struct RawPathSurvey {
    std::optional<bool> processRawio;  // CAP_SYS_RAWIO in this process's effective set
    std::vector<ProgramFile> programs; // the running program, and lptpanel beside it
    std::string lockdown; // "none", "integrity", "confidentiality"; empty when not told
    bool lockFileExists = false;
    std::vector<LockHolder> lockHolders; // of the raw registers' lock, raw_lock::Path
    bool rangeOwned = false;             // a kernel driver owns 0x378-0x37A
};

struct CallerSurvey {
    ProcessIdentity identity;
    std::string name;                     // the real user's name
    std::vector<unsigned> databaseGroups; // what the next login gets (getgrouplist)
};

struct PortSurvey {
    bool modulesKnown = false;
    std::set<std::string> modules;   // loaded or built in, of those the ports need
    std::vector<SurveyedPort> ports; // by number
    std::vector<PciParallelCard> pciCards;
    std::vector<UsbPrinter> usbPrinters;
    std::vector<std::string> usbPrinterNodes; // /dev/usb/lpN, also those sysfs does not show
    RawPathSurvey raw;
    CallerSurvey caller;
    bool locksKnown = false; // /proc/locks could be read

    const SurveyedPort* port(unsigned number) const;
};

inline constexpr std::string_view PrinterDriver = "lp";

// Reads it all through `system`; `root` goes in front of every path (a test's tree), empty on
// a real machine.
PortSurvey surveyPorts(PortSystem& system, const std::string& root = {});

// Whether the device registered on a port is the printer driver lp ("lp", "lp0").
bool isPrinterDriver(std::string_view device);

// The processes that hold a flock on the file of `status`, from /proc/locks text.
std::vector<int> flockHolders(std::string_view locks, const FileStatus& status);

// security.capability's value: revision, flags, then the permitted and inheritable sets.
FileCapability parseFileCapability(std::string_view attribute);
