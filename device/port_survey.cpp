/*
 * Gathers what a machine shows about its parallel ports into one PortSurvey, reading /proc, /sys,
 * /dev, file attributes and the user database through PortSystem. surveyPorts drives it: it reads
 * the lock table and the PCI functions once, then hands both to surveyPort for each port, so the
 * entries are judged against the same snapshot. Small parsers turn kernel text into values and
 * answer with nothing or an empty result when the text is not as expected. Paths are opened with
 * `root` in front, while the device and program paths that are reported leave it out.
 */
#include "port_survey.h"

#include "port_acquisition.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <map>
#include <unistd.h>

namespace {

constexpr const char* modulesPath = "/proc/modules";
constexpr const char* moduleFolder = "/sys/module";
constexpr const char* ppdevClass = "/sys/class/ppdev";
constexpr const char* statusPath = "/proc/self/status";
constexpr const char* exePath = "/proc/self/exe";
constexpr const char* locksPath = "/proc/locks";
constexpr const char* lockdownPath = "/sys/kernel/security/lockdown";
constexpr const char* pciDevices = "/sys/bus/pci/devices";
constexpr const char* usbDevices = "/sys/bus/usb/devices";
constexpr const char* parportBus = "/sys/bus/parport/devices";
constexpr const char* parportClass = "/sys/class/parport";
constexpr const char* capabilityAttribute = "security.capability";
// Compared with the last component of the running program's path, and also the name looked for
// beside it; it has to match the last component of installedWindow.
constexpr const char* windowProgram = "lptpanel";
constexpr const char* installedWindow = "/usr/bin/lptpanel";

// A bit number, not a mask: both the CapEff mask and the file capability word are shifted right by
// it, so 0x20000 is the smallest value that has the bit.
constexpr int capSysRawio = 17;
// Compared with the class code shifted right by 16, whereas pciClassParallel keeps the subclass
// and is compared after a shift by 8: 0x070103 gives 0x07 and 0x0701.
constexpr unsigned pciClassCommunication = 0x07;
constexpr unsigned pciClassParallel = 0x0701;
constexpr unsigned long ioResource = 0x100; // IORESOURCE_IO in a PCI resource's flags
constexpr unsigned usbClassPrinter = 7;
constexpr std::uint32_t capabilityEffective = 0x000001; // VFS_CAP_FLAGS_EFFECTIVE
// Byte offset of the first permitted set in the attribute; the four bytes before it hold the
// revision and the flags.
constexpr std::size_t capabilitySetsAt = 4;

const std::set<std::string> wantedModules{"parport", "parport_pc", "ppdev", "lp"};

// Strips the end only, which is where sysfs and /proc put their newline. The cast matters:
// std::isspace is undefined for a negative char, and names may hold bytes above 0x7F.
std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.pop_back();
    return text;
}

// "../../bus/pci/drivers/parport_pc" gives "parport_pc". Trailing slashes go first, or the result
// would be empty; an empty path stays empty, which callers take as no link.
std::string lastComponent(std::string_view path) {
    while (path.ends_with('/'))
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/usr/bin/lptpanel" gives "/usr/bin". A path with no slash, and one whose only slash is the
// first character, both give an empty string.
std::string parentOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Splits at runs of whitespace, so padded columns give no empty fields. The views point into
// `text`, which must outlive them.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
        std::size_t end = at;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end])))
            ++end;
        if (end > at)
            found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// A final newline adds no empty line: "a\nb\n" gives two. Blank lines in the middle are kept, so
// callers check the number of fields. The views point into `text`, so the string behind it has to
// stay alive during the loop.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> found;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        found.push_back(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return found;
}

// Hex with or without "0x", as sysfs writes ids and classes; nothing when it is none.
std::optional<unsigned long long> hexValue(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.starts_with("0x") || text.starts_with("0X"))
        text.remove_prefix(2);
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text has to be used up: "12 34" or "0x" gives nothing, not a partial value.
    // Overflow is refused through `error`.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Turns a missing or unreadable id into 0, so 0 stands for unknown in the vendor and product
// fields.
unsigned hexId(const std::string& text) {
    return static_cast<unsigned>(hexValue(text).value_or(0));
}

// Empty text is refused on purpose: std::all_of is true for an empty range, and "parport" without
// a number would otherwise pass as a port.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// "0000:03:00.0": domain, bus, device and function.
bool isPciAddress(std::string_view name) {
    // The length test comes first, since the fixed positions 4, 7 and 10 may only be read once
    // twelve characters are known to be there.
    return name.size() == 12 && name[4] == ':' && name[7] == ':' && name[10] == '.' &&
           std::all_of(name.begin(), name.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

// "1-1.4": a USB device (bus, then the ports on the way); "1-1.4:1.0" is one of its interfaces.
bool isUsbDevice(std::string_view name) {
    // Root hubs such as "usb1" have no dash and are refused. A name with a colon is refused too,
    // so callers cut an interface name at the colon before asking.
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || !allDigits(name.substr(0, dash)))
        return false;
    const std::string_view ports = name.substr(dash + 1);
    return !ports.empty() && std::all_of(ports.begin(), ports.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
    });
}

std::string driverOf(PortSystem& system, const std::string& folder) {
    // The driver link's target ends in the driver's name; with no link to read the name is empty,
    // which means no driver is bound.
    return lastComponent(system.readLink((folder + "/driver").c_str()));
}

BusDevice pciDevice(PortSystem& system, const std::string& root, const std::string& address) {
    const std::string folder = root + pciDevices + "/" + address;
    BusDevice device;
    device.bus = BusDevice::Bus::Pci;
    device.address = address;
    device.vendor = hexId(system.readFile((folder + "/vendor").c_str()));
    device.product = hexId(system.readFile((folder + "/device").c_str()));
    device.driver = driverOf(system, folder);
    return device;
}

BusDevice usbDevice(PortSystem& system, const std::string& root, const std::string& address,
                    const std::string& interface) {
    const std::string folder = root + usbDevices + "/" + address;
    BusDevice device;
    device.bus = BusDevice::Bus::Usb;
    device.address = address;
    device.vendor = hexId(system.readFile((folder + "/idVendor").c_str()));
    device.product = hexId(system.readFile((folder + "/idProduct").c_str()));
    device.name = trimmed(system.readFile((folder + "/product").c_str()));
    // The driver is read from the interface's folder, not the device's: drivers such as usblp bind
    // to an interface, while the device itself belongs to the generic USB driver.
    device.driver = driverOf(system, root + usbDevices + "/" + interface);
    return device;
}

// Each line of a PCI `resource` file holds start, end and flags. "0xd010 0xd017 0x40101" has bit
// 0x100 set and becomes the range 0xd010-0xd017, both ends included. Memory windows lack that bit,
// and unused entries are all zero.
std::vector<IoRange> ioRanges(const std::string& resource) {
    std::vector<IoRange> ranges;
    for (const std::string_view line : lines(resource)) {
        const std::vector<std::string_view> fields = words(line);
        if (fields.size() < 3)
            continue;
        const auto start = hexValue(fields[0]);
        const auto end = hexValue(fields[1]);
        const auto flags = hexValue(fields[2]);
        if (start && end && flags && (*flags & ioResource) && *start != 0)
            ranges.push_back(
                {static_cast<unsigned long>(*start), static_cast<unsigned long>(*end)});
    }
    return ranges;
}

struct PciFunction {
    std::string address;
    unsigned classCode = 0;
    std::vector<IoRange> ioRanges;
};

// The communication controllers among the PCI functions (serial, parallel, multi-port): the
// cards a parallel port can sit on.
std::vector<PciFunction> communicationFunctions(PortSystem& system, const std::string& root) {
    std::vector<PciFunction> functions;
    const std::string devices = root + pciDevices + "/";
    std::vector<std::string> names = system.listDirectory((root + pciDevices).c_str());
    // Sorted because the directory listing promises no order; hardwareOf takes the first function
    // that matches, so the result stays the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string folder = devices + name;
        const auto classCode = hexValue(system.readFile((folder + "/class").c_str()));
        // Wider than the parallel class alone: a port can sit on a function that calls itself
        // serial or multi-port, and hardwareOf must still find its I/O range. surveyPorts narrows
        // the list again for the cards it reports.
        if (!classCode || (*classCode >> 16) != pciClassCommunication)
            continue;
        functions.push_back({name, static_cast<unsigned>(*classCode),
                             ioRanges(system.readFile((folder + "/resource").c_str()))});
    }
    return functions;
}

// What the port's sysfs entry sits under: a PCI function, or a USB interface (uss720).
BusDevice hardwareByLink(PortSystem& system, const std::string& root, const RegisteredPort& port) {
    std::string link = system.readLink((root + parportBus + "/" + port.name).c_str());
    if (link.empty())
        link = system.readLink((root + parportClass + "/" + port.name).c_str());
    // The entry's parent folder in the link target names the hardware: a target ending in
    // "/0000:03:00.0/parport1" gives "0000:03:00.0".
    std::string parent = lastComponent(parentOf(link));
    if (link.empty()) {
        // Older kernels: the class entry's own link to its device.
        parent = lastComponent(
            system.readLink((root + parportClass + "/" + port.name + "/device").c_str()));
    }
    if (isPciAddress(parent))
        return pciDevice(system, root, parent);
    // The parent is an interface such as "1-1.4:1.0". The part before the colon leads to the ids
    // and the product name, the full name to the driver.
    if (const std::size_t colon = parent.find(':');
        colon != std::string::npos && isUsbDevice(parent.substr(0, colon)))
        return usbDevice(system, root, parent.substr(0, colon), parent);
    // A parent that is neither, such as a platform device for a port on the mainboard, gives an
    // empty device with no bus, and hardwareOf then goes on to the address ranges.
    return {};
}

BusDevice hardwareOf(PortSystem& system, const std::string& root, const RegisteredPort& port,
                     const std::vector<PciFunction>& functions) {
    if (BusDevice device = hardwareByLink(system, root, port); device.bus != BusDevice::Bus::None)
        return device;
    // Linux 6.1 registers the port with no parent: the card is the one whose I/O range holds
    // the port's base.
    if (port.base && *port.base != 0)
        for (const PciFunction& function : functions)
            for (const IoRange& range : function.ioRanges)
                if (*port.base >= range.start && *port.base <= range.end)
                    return pciDevice(system, root, function.address);
    // Reached when the base is unknown or zero, or when no listed function's range holds it.
    return {};
}

std::vector<UsbPrinter> usbPrinters(PortSystem& system, const std::string& root) {
    std::vector<UsbPrinter> printers;
    const std::string devices = root + usbDevices + "/";
    std::vector<std::string> names = system.listDirectory((root + usbDevices).c_str());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::size_t colon = name.find(':');
        // Entries without a colon are whole devices and hubs. The class that matters is the
        // interface's, since a device can offer a printer interface next to others.
        if (colon == std::string::npos)
            continue;
        const std::string folder = devices + name;
        const auto interfaceClass =
            hexValue(system.readFile((folder + "/bInterfaceClass").c_str()));
        if (!interfaceClass || *interfaceClass != usbClassPrinter)
            continue;
        // The node starts empty and stays so when no "lp" entry is found under the interface, so a
        // printer can be listed without a device to open.
        UsbPrinter printer{usbDevice(system, root, name.substr(0, colon), name), {}};
        for (const std::string& node : system.listDirectory((folder + "/usbmisc").c_str()))
            if (node.starts_with("lp"))
                printer.node = "/dev/usb/" + node;
        printers.push_back(std::move(printer));
    }
    return printers;
}

// Matches the lock table with one file by device and inode, so a file that does not exist has no
// holders. The table was read earlier than the process names: a process may have ended since, and
// its name is then only as good as what /proc gives now.
std::vector<LockHolder> holdersOf(PortSystem& system, const std::string& root,
                                  const std::string& locks, const std::optional<FileStatus>& file) {
    std::vector<LockHolder> holders;
    if (!file)
        return holders;
    for (const int pid : flockHolders(locks, *file)) {
        const std::string comm = root + "/proc/" + std::to_string(pid) + "/comm";
        holders.push_back({pid, trimmed(system.readFile(comm.c_str()))});
    }
    return holders;
}

// Reads the effective set, the one the kernel checks. Three answers: true, false, or nothing when
// the line is missing or not hex, which must not be taken for a missing right. "CapEff:
// 0000000000020000" shifted right by 17 leaves 1, so true.
std::optional<bool> processHasRawio(PortSystem& system, const std::string& root) {
    const std::string status = system.readFile((root + statusPath).c_str());
    for (const std::string_view line : lines(status)) {
        if (!line.starts_with("CapEff:"))
            continue;
        const std::vector<std::string_view> fields = words(line);
        if (fields.size() < 2)
            break;
        if (const auto mask = hexValue(fields[1]))
            return ((*mask >> capSysRawio) & 1U) != 0;
    }
    return std::nullopt;
}

ProgramFile programFile(PortSystem& system, const std::string& root, const std::string& path) {
    // The reported path is the one without `root`, while the lookups use the one with it. A
    // missing file still gives an entry, with `exists` false, and the caller decides whether to
    // keep it.
    ProgramFile file{path, system.fileStatus((root + path).c_str()).has_value(), {}};
    file.capability =
        parseFileCapability(system.extendedAttribute((root + path).c_str(), capabilityAttribute));
    return file;
}

// The running program, and the window's program beside it (or installed) when this is another.
std::vector<ProgramFile> programFiles(PortSystem& system, const std::string& root) {
    std::vector<ProgramFile> programs;
    const std::string running = system.readLink((root + exePath).c_str());
    if (!running.empty())
        programs.push_back(programFile(system, root, running));
    // When the window itself is running, it is already the first entry and is not listed twice. An
    // unreadable exe link gives an empty name, which differs as well, so the window is still
    // looked for.
    if (lastComponent(running) != windowProgram) {
        const std::string beside = parentOf(running) + "/" + windowProgram;
        // With `running` empty, `beside` would be "/lptpanel" in the root directory, hence the
        // installed path at once. Otherwise the neighbour comes first, so that a build folder
        // reports its own window and not the installed one.
        ProgramFile window = programFile(system, root, running.empty() ? installedWindow : beside);
        if (!window.exists && !running.empty())
            window = programFile(system, root, installedWindow);
        if (window.exists)
            programs.push_back(std::move(window));
    }
    return programs;
}

// The kernel lists every mode and brackets the active one: "none [integrity] confidentiality" has
// its brackets at 5 and 15, and the 9 characters from 6 on give "integrity". Text without brackets
// gives an empty state.
std::string lockdownState(const std::string& text) {
    const std::size_t open = text.find('[');
    const std::size_t close = text.find(']', open);
    if (open == std::string::npos || close == std::string::npos)
        return {};
    return text.substr(open + 1, close - open - 1);
}

// Accepts "parport0" and refuses "parport" and "parport_pc", so only numbered nodes in /dev count
// as ports.
std::optional<unsigned> ppdevNumber(std::string_view name) {
    constexpr std::string_view prefix = "parport";
    if (!name.starts_with(prefix) || !allDigits(name.substr(prefix.size())))
        return std::nullopt;
    unsigned number = 0;
    const std::string_view digits = name.substr(prefix.size());
    std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return number;
}

SurveyedPort surveyPort(PortSystem& system, const std::string& root, RegisteredPort port,
                        bool registered, const std::string& locks,
                        const std::vector<PciFunction>& functions) {
    SurveyedPort surveyed;
    surveyed.registered = registered;
    surveyed.device = ppdevPath(port.number);
    const std::string node = root + surveyed.device;
    // An empty status means there is no such node; owner, group, access error and holders are then
    // left at their defaults, and only the kernel's knowledge of the port remains.
    surveyed.node = system.fileStatus(node.c_str());
    if (surveyed.node) {
        surveyed.owner = system.userName(surveyed.node->uid);
        surveyed.group = system.groupName(surveyed.node->gid);
        // Asks for the same read and write access that opening the device O_RDWR needs, without
        // opening it. errno is read straight after the call, before another one can change it; 0
        // means access is granted.
        surveyed.accessError = system.access(node.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
        surveyed.holders = holdersOf(system, root, locks, surveyed.node);
    }
    // Only a port the kernel has registered has sysfs entries or a base to trace. This has to come
    // before `port` is moved into the result below.
    if (registered)
        surveyed.hardware = hardwareOf(system, root, port, functions);
    surveyed.port = std::move(port);
    return surveyed;
}

} // namespace

// The pointer leads into `ports`, so it holds only while the survey lives and that vector is not
// changed. It is null when no port has the number.
const SurveyedPort* PortSurvey::port(unsigned number) const {
    const auto found = std::find_if(ports.begin(), ports.end(), [&](const SurveyedPort& port) {
        return port.port.number == number;
    });
    return found == ports.end() ? nullptr : &*found;
}

// Accepts the driver's name alone or followed by digits only. The bare name needs its own test
// because allDigits refuses empty text.
bool isPrinterDriver(std::string_view device) {
    return device.starts_with(PrinterDriver) && (device.size() == PrinterDriver.size() ||
                                                 allDigits(device.substr(PrinterDriver.size())));
}

// "1: FLOCK  ADVISORY  WRITE 1234 08:02:131073 0 EOF", the device's major and minor in hex;
// "1: -> FLOCK …" is a process still waiting for the lock.
std::vector<int> flockHolders(std::string_view locks, const FileStatus& status) {
    std::vector<int> pids;
    for (const std::string_view line : lines(locks)) {
        const std::vector<std::string_view> fields = words(line);
        // Field 1 is the lock type. For a waiting process it is "->", so this one test drops
        // waiters as well as POSIX locks and leases.
        if (fields.size() < 6 || fields[1] != "FLOCK")
            continue;
        const std::vector<std::string_view> file = [&] {
            std::vector<std::string_view> parts;
            std::string_view rest = fields[5];
            for (std::size_t colon = rest.find(':'); colon != std::string_view::npos;
                 colon = rest.find(':')) {
                parts.push_back(rest.substr(0, colon));
                rest.remove_prefix(colon + 1);
            }
            parts.push_back(rest);
            return parts;
        }();
        // Three parts are needed: "08:02:131073" gives major 8 and minor 2, read as hex, and inode
        // 131073, read as decimal.
        if (file.size() != 3)
            continue;
        const auto major = hexValue(file[0]);
        const auto minor = hexValue(file[1]);
        unsigned long inode = 0;
        const auto [end, error] =
            std::from_chars(file[2].data(), file[2].data() + file[2].size(), inode);
        int pid = 0;
        const auto [pidEnd, pidError] =
            std::from_chars(fields[4].data(), fields[4].data() + fields[4].size(), pid);
        // A pid of 0 or below names no process that could be looked up in /proc, so such a line is
        // dropped along with the unreadable ones.
        if (!major || !minor || error != std::errc{} || pidError != std::errc{} || pid <= 0)
            continue;
        // Inode numbers repeat across file systems, so the device must match too. A process that
        // holds the file through several descriptors is listed once.
        if (*major == status.deviceMajor && *minor == status.deviceMinor && inode == status.inode &&
            std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

FileCapability parseFileCapability(std::string_view attribute) {
    FileCapability capability;
    // Eight bytes are the least that hold the flags and the first permitted word. Anything
    // shorter, a missing attribute included, leaves `present` false.
    if (attribute.size() < capabilitySetsAt + 4)
        return capability;
    // The attribute is little-endian on every machine, so the word is put together byte by byte:
    // 00 00 02 00 gives 0x20000, whose bit 17 is CAP_SYS_RAWIO. The inner cast keeps bytes above
    // 0x7F from being sign-extended.
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(attribute[at + i]))
                     << (8 * i);
        return value;
    };
    capability.present = true;
    capability.effective = (word(0) & capabilityEffective) != 0;
    capability.rawio = ((word(capabilitySetsAt) >> capSysRawio) & 1U) != 0;
    return capability;
}

// Fills the survey in an order that matters in places: the lock table and the PCI functions come
// before the ports, and registered ports come before the nodes in /dev.
PortSurvey surveyPorts(PortSystem& system, const std::string& root) {
    PortSurvey survey;

    const std::string modules = system.readFile((root + modulesPath).c_str());
    // The first field of a /proc/modules line is the module's name. The set takes care of a module
    // that is found here and again under /sys/module.
    for (const std::string_view line : lines(modules))
        if (const std::vector<std::string_view> fields = words(line); !fields.empty())
            if (wantedModules.count(std::string(fields[0])))
                survey.modules.emplace(fields[0]);
    // Built in, a module still has its folder here (when it has parameters).
    const std::vector<std::string> moduleFolders =
        system.listDirectory((root + moduleFolder).c_str());
    for (const std::string& name : moduleFolders)
        if (wantedModules.count(name))
            survey.modules.insert(name);
    // ppdev without a folder of its own under /sys/module still shows itself by its devices in its
    // class.
    if (!system.listDirectory((root + ppdevClass).c_str()).empty())
        survey.modules.insert("ppdev");
    // Tells "not loaded" from "could not be read": with neither source giving anything, an empty
    // set says nothing about the modules.
    survey.modulesKnown = !modules.empty() || !moduleFolders.empty();

    const std::string locks = system.readFile((root + locksPath).c_str());
    // Empty while nobody holds a lock; missing only where /proc is not the kernel's.
    survey.locksKnown = !locks.empty() || system.fileStatus((root + locksPath).c_str()).has_value();
    const std::vector<PciFunction> functions = communicationFunctions(system, root);

    // Keyed by number, so that the two sources below merge without duplicates and the result comes
    // out in ascending order.
    std::map<unsigned, SurveyedPort> ports;
    for (RegisteredPort& port : registeredPorts(system, root)) {
        // Copied first: `port` is moved from in the next statement, and the order in which a
        // call's arguments are evaluated is not fixed.
        const unsigned number = port.number;
        ports.emplace(number, surveyPort(system, root, std::move(port), true, locks, functions));
    }
    for (const std::string& name : system.listDirectory((root + "/dev").c_str())) {
        const std::optional<unsigned> number = ppdevNumber(name);
        // A node whose port is registered is already covered with its hardware. What is left are
        // nodes without a kernel port behind them, kept with `registered` false and no base.
        if (!number || ports.count(*number))
            continue;
        RegisteredPort port;
        port.name = name;
        port.number = *number;
        ports.emplace(*number, surveyPort(system, root, std::move(port), false, locks, functions));
    }
    // The map's values are moved out, so `ports` must not be read after this loop.
    for (auto& [number, port] : ports)
        survey.ports.push_back(std::move(port));

    for (const PciFunction& function : functions) {
        // 0x070103 shifted right by 8 is 0x0701 and stays; a serial controller, 0x070002, gives
        // 0x0700 and is left out of the cards, though a port may still have been traced to it.
        if ((function.classCode >> 8) != pciClassParallel)
            continue;
        survey.pciCards.push_back(
            {pciDevice(system, root, function.address), function.classCode, function.ioRanges});
    }
    survey.usbPrinters = usbPrinters(system, root);
    survey.usbPrinterNodes = usbPrinterDevices(system, root);

    survey.raw.processRawio = processHasRawio(system, root);
    survey.raw.programs = programFiles(system, root);
    survey.raw.lockdown = lockdownState(system.readFile((root + lockdownPath).c_str()));
    const std::string lockPath(raw_lock::Path);
    // The same file that acquireRaw locks, so its holders are the processes keeping another copy
    // from the raw registers. The file can exist with no holder: the flock counts, not the file.
    const std::optional<FileStatus> lockFile = system.fileStatus((root + lockPath).c_str());
    survey.raw.lockFileExists = lockFile.has_value();
    survey.raw.lockHolders = holdersOf(system, root, locks, lockFile);
    // The same test acquireRaw makes before it touches its lock, so both judge the range alike.
    survey.raw.rangeOwned = portRangeOwned(system, root);

    survey.caller.identity = system.processIdentity();
    survey.caller.name = system.userName(survey.caller.identity.uid);
    // A uid without an entry in the user database has no name to look groups up by. The database
    // can differ from what the process carries: a group added after login shows up here first.
    if (!survey.caller.name.empty())
        survey.caller.databaseGroups =
            system.userGroups(survey.caller.name.c_str(), survey.caller.identity.gid);
    return survey;
}
