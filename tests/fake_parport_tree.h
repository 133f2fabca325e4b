/*
 * Fills the path-keyed tables of a FakeMachine, which a FakePortSystem over the same machine then
 * looks up. healthyMachine returns the baseline by value; the other functions that take a machine
 * change it in place, so a test starts from the baseline and applies the differences it needs.
 * Order matters: withoutPpdev needs the ppdev line still in /proc/modules, so it works once per
 * machine, and it empties the /dev listing, so addUsbPrinterAdapter belongs after it.
 */
#pragma once

// A Debian 12 machine's parallel-port tree for the fake system: /proc, /sys and /dev as the
// kernel shows them, and the changes that break one thing at a time.

#include "fake_port_system.h"
#include "port_problem.h"

#include <string>
#include <sys/stat.h>

// These two ids match the default name tables of FakeMachine, where 1000 is "user" and group 7 is
// "lp".
inline constexpr unsigned userId = 1000;
inline constexpr unsigned lpGroup = 7;
inline constexpr unsigned devtmpfsMinor = 5;
inline constexpr unsigned long nodeInode = 100;
inline constexpr const char* sysctl = "/proc/sys/dev/parport";

inline const std::string loadedModules =
    "ppdev 24576 0 - Live 0x0000000000000000\n"
    "parport_pc 40960 0 - Live 0x0000000000000000\n"
    "parport 73728 2 ppdev,parport_pc, Live 0x0000000000000000\n";

// Pass permission bits only, as in node(0660): the character-device type is added here.
inline FileStatus node(unsigned mode, unsigned uid = 0, unsigned gid = lpGroup,
                       unsigned long inode = nodeInode) {
    return {S_IFCHR | mode, uid, gid, 0, devtmpfsMinor, inode};
}

inline void registerPort(FakeMachine& machine, unsigned number, const std::string& bases,
                         const std::string& irq = "7", const std::string& active = "none") {
    const std::string name = "parport" + std::to_string(number);
    const std::string details = std::string(sysctl) + "/" + name;
    // The target is stored as text and never followed; addLink also lists the port's name in the
    // devices folder.
    machine.addLink("/sys/bus/parport/devices/" + name, "../../../devices/" + name);
    machine.addFile(details + "/base-addr", bases + "\n");
    machine.addFile(details + "/irq", irq + "\n");
    machine.addFile(details + "/modes", "PCSPP,TRISTATE,COMPAT,EPP,ECP\n");
    machine.addFile(details + "/devices/active", active + "\n");
}

inline void removeModule(FakeMachine& machine, const std::string& module) {
    std::string& modules = machine.files["/proc/modules"];
    // The space keeps "parport" from matching "parport_pc". The module must be listed: otherwise
    // find gives npos and erase throws std::out_of_range.
    const std::size_t at = modules.find(module + " ");
    modules.erase(at, modules.find('\n', at) - at + 1);
}

inline void withoutPpdev(FakeMachine& machine) {
    removeModule(machine, "ppdev");
    machine.statuses.erase("/dev/parport0");
    // Empties the whole listing, so a "usb" entry added earlier goes too.
    machine.directories["/dev"].clear();
}

inline void withoutAnyModule(FakeMachine& machine) {
    withoutPpdev(machine);
    // An unrelated module stays listed because readFile gives empty text for a missing file as
    // well.
    machine.files["/proc/modules"] = "snd 1 0 - Live 0x0\n";
    // Only the two listings go; files below them can still be read by their full path.
    for (const char* folder : {"/sys/bus/parport/devices", sysctl})
        machine.directories.erase(folder);
}

// Debian 12 as it should be: parport_pc at 0x378 with ppdev, /dev/parport0 root:lp 0660, the
// user in lp and in this session's groups, no lockdown, nobody holding the port.
inline FakeMachine healthyMachine() {
    FakeMachine machine;
    machine.addFile("/proc/modules", loadedModules);
    // Decimal, tab-separated: 888 is 0x378 and 1912 is 0x778.
    registerPort(machine, 0, "888\t1912");
    machine.addStatus("/dev/parport0", node(0660));
    // The fake's open looks here and not at the status; without this entry it fails with ENOENT.
    machine.openError["/dev/parport0"] = 0;
    // Access comes through the group: the node belongs to uid 0, so 0660 gives lp members 6, which
    // covers read (4) plus write (2).
    machine.identity = {userId, userId, userId, {userId, lpGroup}};
    machine.userGroups["user"] = {userId, lpGroup};
    machine.addFile("/sys/kernel/security/lockdown", "[none] integrity confidentiality\n");
    machine.addFile("/proc/locks", "1: POSIX  ADVISORY  WRITE 812 00:19:1234 0 EOF\n");
    machine.addFile("/proc/self/status", "Name:\tlptctl\nCapEff:\t0000000000000000\n");
    machine.addLink("/proc/self/exe", "/usr/bin/lptctl");
    machine.addStatus("/usr/bin/lptctl", {S_IFREG | 0755, 0, 0, 8, 1, 7});
    machine.addStatus("/usr/bin/lptpanel", {S_IFREG | 0755, 0, 0, 8, 1, 8});
    machine.addStatus("/run/lock", {S_IFDIR | 01777, 0, 0, 0, 0x1a, 2});
    machine.addStatus("/run/lptpanel", {S_IFDIR | 0755, 0, 0, 0, 0x1a, 3});
    machine.addStatus(std::string(raw_lock::Path), {S_IFREG | 0644, 0, 0, 0, 0x1a, 77});
    return machine;
}

// A PCIe card with one parallel port (class 0x0701), bound to parport_pc or to no driver, with
// or without I/O ranges; a serial card beside it.
inline void addPciCard(FakeMachine& m, bool bound, bool io) {
    const std::string folder = "/sys/bus/pci/devices/0000:03:00.0";
    m.addFile(folder + "/class", "0x070102\n");
    m.addFile(folder + "/vendor", "0x1c00\n");
    m.addFile(folder + "/device", "0x3050\n");
    // Range ends are inclusive: 0xd010 to 0xd017 is eight ports, 0xd000 to 0xd003 four. Without
    // I/O only the memory range is left.
    m.addFile(folder + "/resource",
              io ? "0x000000000000d010 0x000000000000d017 0x0000000000040101\n"
                   "0x000000000000d000 0x000000000000d003 0x0000000000040101\n"
                   "0x00000000fe800000 0x00000000fe800fff 0x0000000000040200\n"
                 : "0x00000000fe800000 0x00000000fe800fff 0x0000000000040200\n");
    // Unbound means no link at all, which readLink answers with an empty string.
    if (bound)
        m.addLink(folder + "/driver", "../../../../bus/pci/drivers/parport_pc");
    // Listed beside the first card, it differs in class, 0x0700 against 0x0701.
    m.addFile("/sys/bus/pci/devices/0000:04:00.0/class", "0x070002\n");
}

// A USB-to-parallel printer adapter on usblp, /dev/usb/lp0.
inline void addUsbPrinterAdapter(FakeMachine& m) {
    m.addFile("/sys/bus/usb/devices/1-1/idVendor", "067b\n");
    m.addFile("/sys/bus/usb/devices/1-1/idProduct", "2305\n");
    m.addFile("/sys/bus/usb/devices/1-1/product", "IEEE-1284 Controller\n");
    m.addFile("/sys/bus/usb/devices/1-1:1.0/bInterfaceClass", "07\n");
    m.addLink("/sys/bus/usb/devices/1-1:1.0/driver", "../../../../../../bus/usb/drivers/usblp");
    m.addFile("/sys/bus/usb/devices/1-1:1.0/usbmisc/lp0/dev", "180:0\n");
    m.addFile("/sys/bus/usb/devices/1-1:1.1/bInterfaceClass", "03\n"); // its HID side
    // Visible to stat and access only: with no openError entry, opening it fails with ENOENT.
    m.addStatus("/dev/usb/lp0", {S_IFCHR | 0660, 0, lpGroup, 0, devtmpfsMinor, 300});
}
