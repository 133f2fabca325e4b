/*
 * Turns a survey of the machine and the outcome of one port attempt into a list of checks, and
 * picks the check that best explains a failure. Each check records what was seen and, where they
 * apply, a mark, a fix and the port problems it can account for. The first failed check that lists
 * the problem met is the blocking one, with the probe as the fallback. The hint functions then
 * phrase that check for the user. The checks read the survey without changing it, so they depend
 * on each other only through their order in the list.
 */
#include "port_diagnosis.h"

#include "fill_text.h"
#include "port_hints.h"
#include "raw_port.h"
#include "texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/stat.h>

namespace {

using Id = PortCheck::Id;
using Mark = PortCheck::Mark;
using P = PortProblem;

// What a missing /dev/parportN turns into: nothing to open, then the raw path's refusals.
const std::vector<PortProblem> withoutDevice{P::NoPort, P::OwnedByDriver, P::RawAccessRefused,
                                             P::KernelLockdown};

constexpr unsigned groupReadWrite = S_IRGRP | S_IWGRP;
constexpr unsigned othersReadWrite = S_IROTH | S_IWOTH;
constexpr unsigned permissionBits = 07777;
constexpr std::string_view modulePpdev = "ppdev";
constexpr std::string_view moduleParportPc = "parport_pc";
constexpr std::string_view irqNone = "none";

// The longest 64-bit result takes 2 + 16 characters and the terminator, 19 of the 24 bytes.
std::string hexAddress(unsigned long value) {
    std::array<char, 24> text{};
    std::snprintf(text.data(), text.size(), "0x%lx", value);
    return text.data();
}

std::string busIds(const BusDevice& device) {
    std::array<char, 16> text{};
    std::snprintf(text.data(), text.size(), "%04x:%04x", device.vendor, device.product);
    return text.data();
}

// Masks off the file type bits: a character device's mode 020660 is shown as "0660".
std::string octalMode(unsigned mode) {
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%04o", mode & permissionBits);
    return text.data();
}

// The separator goes in once there is text before it, so an empty list gives an empty string and
// leading empty parts leave no separator.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

// Falls back to the numeric id when the user or group has no known name.
std::string nameOr(const std::string& name, unsigned id) {
    return name.empty() ? std::to_string(id) : name;
}

bool loaded(const PortSurvey& survey, std::string_view module) {
    return survey.modules.count(std::string(module)) != 0;
}

// Known not to be loaded: an unreadable list says nothing.
bool missing(const PortSurvey& survey, std::string_view module) {
    return survey.modulesKnown && !loaded(survey, module);
}

// The pointers lead into the survey's own list, so they must not outlive the survey or a change to
// that list.
std::vector<const SurveyedPort*> registeredPorts(const PortSurvey& survey) {
    std::vector<const SurveyedPort*> ports;
    for (const SurveyedPort& port : survey.ports)
        if (port.registered)
            ports.push_back(&port);
    return ports;
}

bool cardUnbound(const PciParallelCard& card) {
    return card.device.driver.empty();
}

bool anyCardUnbound(const PortSurvey& survey) {
    return std::any_of(survey.pciCards.begin(), survey.pciCards.end(), cardUnbound);
}

std::string portAddresses(const RegisteredPort& port) {
    // A base of zero counts as unknown, just like a missing one.
    if (!port.base || *port.base == 0)
        return std::string(texts::SeenUnknown);
    // With base 0x378 and high base 0x778 the text is "0x378, " followed by the ECP pattern filled
    // with 0x778.
    std::string shown = hexAddress(*port.base);
    if (port.highBase)
        shown += ", " + fillText(texts::PortsEcpBase, {hexAddress(*port.highBase)});
    return shown;
}

// Fails when a needed module is absent. ppdev is always needed, parport_pc only while no port is
// registered.
PortCheck checkModules(const PortSurvey& survey) {
    PortCheck check{Id::Modules};
    // An unreadable module list is no evidence of a missing module, so this check neither passes
    // nor fails.
    if (!survey.modulesKnown) {
        check.seen = texts::ModulesUnknown;
        return check;
    }
    std::vector<std::string> absent;
    // Another driver (parport_serial, uss720) may have registered the ports instead.
    if (!loaded(survey, moduleParportPc) && registeredPorts(survey).empty())
        absent.emplace_back(moduleParportPc);
    if (!loaded(survey, modulePpdev))
        absent.emplace_back(modulePpdev);
    if (absent.empty()) {
        std::vector<std::string> present(survey.modules.begin(), survey.modules.end());
        check.mark = Mark::Passed;
        check.seen = fillText(texts::ModulesLoaded, {joined(present, ", ")});
        return check;
    }
    // The same names are joined with commas for reading and with spaces for the command in the
    // fix.
    check.mark = Mark::Failed;
    check.seen = fillText(texts::ModulesMissing, {joined(absent, ", ")});
    check.fix = fillText(texts::FixLoadModules, {joined(absent, " ")});
    check.explains = withoutDevice;
    return check;
}

// Passes when the chosen number is among the registered ports. The loop collects three texts for
// each port: a full description for a pass, a short name for a failure, and the number for the
// advice to choose another.
PortCheck checkPorts(const PortSurvey& survey, unsigned portNumber) {
    PortCheck check{Id::Ports};
    const std::vector<const SurveyedPort*> ports = registeredPorts(survey);
    std::vector<std::string> described;
    std::vector<std::string> names;
    std::vector<std::string> numbers;
    bool chosenThere = false;
    for (const SurveyedPort* port : ports) {
        const RegisteredPort& registered = port->port;
        described.push_back(fillText(
            texts::PortsPort,
            {registered.name, portAddresses(registered),
             registered.irq ? std::to_string(*registered.irq) : std::string(texts::SeenNone),
             registered.modes.empty() ? std::string(texts::SeenUnknown) : registered.modes}));
        // The address is added only when it is known and not zero, giving for example "parport0
        // (0x378)" or just "parport0".
        names.push_back(registered.name + (registered.base && *registered.base != 0
                                               ? " (" + hexAddress(*registered.base) + ")"
                                               : std::string()));
        numbers.push_back(std::to_string(registered.number));
        chosenThere = chosenThere || registered.number == portNumber;
    }
    if (chosenThere) {
        check.mark = Mark::Passed;
        // A pass describes all registered ports, not just the chosen one.
        check.seen = joined(described, "\n");
        return check;
    }
    // Failing here does not always mean taking the blame: with an unbound PCI card present the
    // list of explained problems stays empty, and diagnosePort moves on to the card check.
    check.mark = Mark::Failed;
    if (ports.empty()) {
        check.seen = texts::PortsNone;
        // Loading the driver is advised only when it is known to be absent; a loaded driver or an
        // unreadable module list leads to the advice on enabling the port.
        check.fix = missing(survey, moduleParportPc)
                        ? fillText(texts::FixLoadModules, {std::string(moduleParportPc)})
                        : std::string(texts::FixEnablePort);
    } else {
        check.seen =
            fillText(texts::PortsChosenMissing, {std::to_string(portNumber), joined(names, ", ")});
        check.fix = fillText(texts::FixChoosePort, {joined(numbers, texts::SeenOr)});
    }
    // A card the kernel has no driver for is the better answer, below.
    if (!anyCardUnbound(survey))
        check.explains = withoutDevice;
    return check;
}

// Looks at the device node first for existence, then for rights. The port may be null when the
// survey has no entry for the number.
PortCheck checkDevice(const PortSurvey& survey, const SurveyedPort* port, unsigned portNumber) {
    PortCheck check{Id::Device};
    const std::string device = ppdevPath(portNumber);
    if (!port || !port->node) {
        // A missing node is a failure of its own only when the port is registered and ppdev is not
        // known to be absent. Otherwise the cause lies with the modules or ports check, and this
        // one just states what it saw.
        if (missing(survey, modulePpdev)) {
            check.seen = fillText(texts::DeviceWithoutPpdev, {device});
        } else if (!port || !port->registered) {
            check.seen = fillText(texts::DeviceWithoutPort, {device});
        } else {
            check.mark = Mark::Failed;
            check.seen = fillText(texts::DeviceMissing, {device});
            check.fix = texts::FixCreateNodes;
            check.explains = withoutDevice;
        }
        return check;
    }
    const FileStatus& node = *port->node;
    const std::string group = nameOr(port->group, node.gid);
    check.seen = fillText(texts::DeviceNode,
                          {device, nameOr(port->owner, node.uid), group, octalMode(node.mode)});
    // Stays passed when access was refused merely because the caller is outside a group that has
    // the rights: checkGroup reports that case.
    check.mark = Mark::Passed;
    if (port->accessError == 0)
        return check;

    const ProcessIdentity& caller = survey.caller.identity;
    const bool owner = node.uid == caller.uid;
    // Both bits are required: mode 0640 masked with 0060 leaves 0040, so the group does not count
    // as having rights.
    const bool groupHasRights = (node.mode & groupReadWrite) == groupReadWrite;
    const auto& session = caller.sessionGroups;
    const bool inGroup = node.gid == caller.gid ||
                         std::find(session.begin(), session.end(), node.gid) != session.end();
    // Joining the group would not help here, because the node gives the group no read and write
    // access; the fix is about the mode instead.
    if (!owner && !groupHasRights) {
        check.mark = Mark::Failed;
        check.seen += fillText(texts::DeviceGroupLacksRights, {group});
        check.fix = fillText(texts::FixDeviceMode, {device});
        // The caller is the owner or already in the group and was still refused, so neither
        // membership nor a new login is the answer.
        check.explains = {P::PermissionDenied};
    } else if (owner || inGroup) {
        check.mark = Mark::Failed;
        check.seen += texts::DeviceRefusedAnyway;
        check.fix = fillText(texts::FixDeviceRefused, {device});
        check.explains = {P::PermissionDenied};
    }
    return check;
}

// Explains by which right the caller reaches the node, or which membership is lacking. The order
// of the branches counts: each way of having access is ruled out before membership is called a
// problem.
PortCheck checkGroup(const PortSurvey& survey, const SurveyedPort* port) {
    PortCheck check{Id::Group};
    if (!port || !port->node) {
        check.seen = texts::GroupWithoutNode;
        return check;
    }
    const FileStatus& node = *port->node;
    const ProcessIdentity& caller = survey.caller.identity;
    const std::string user = nameOr(survey.caller.name, caller.uid);
    const std::string group = nameOr(port->group, node.gid);
    // Tests a group list for the node's group; used for the session's groups and for those in the
    // user database.
    const auto has = [&](const std::vector<unsigned>& groups) {
        return std::find(groups.begin(), groups.end(), node.gid) != groups.end();
    };
    const bool inSession = node.gid == caller.gid || has(caller.sessionGroups);
    check.mark = Mark::Passed;
    if (caller.effectiveUid == 0) {
        check.seen = texts::GroupRoot;
    } else if (node.uid == caller.uid) {
        check.seen = fillText(texts::GroupOwner, {user, port->device});
    } else if (inSession) {
        check.seen = fillText(texts::GroupInSession, {user, group});
    } else if (port->accessError == 0) {
        // Access worked although the caller is neither root, owner nor in the group. Mode 0666
        // explains it through the rights of others; with 0660 the text says only that access is
        // allowed some other way.
        check.seen = (node.mode & othersReadWrite) == othersReadWrite
                         ? fillText(texts::GroupOthers, {octalMode(node.mode)})
                         : fillText(texts::GroupAllowedOtherwise, {user, port->device});
    } else if (has(survey.caller.databaseGroups)) {
        // The database already lists the user in the group, but a running session keeps the groups
        // it got at login, so a new login is the fix.
        check.mark = Mark::Failed;
        check.seen = fillText(texts::GroupNotInSession, {user, group});
        check.fix = fillText(texts::FixRelogin, {group});
        check.explains = {P::PermissionDenied};
    } else {
        check.mark = Mark::Failed;
        check.seen = fillText(texts::GroupNotMember, {user, group});
        check.fix = fillText(texts::FixAddToGroup, {user, group});
        check.explains = {P::PermissionDenied};
    }
    return check;
}

// Tells whether another driver or program holds the port. An active holder is examined before the
// list of registered devices, since it is the more direct answer.
PortCheck checkHolder(const SurveyedPort* port, unsigned portNumber) {
    PortCheck check{Id::Holder};
    if (!port || !port->registered) {
        check.seen = texts::HolderNoPort;
        return check;
    }
    const RegisteredPort& registered = port->port;
    const bool printerRegistered =
        std::any_of(registered.devices.begin(), registered.devices.end(), isPrinterDriver);
    // With neither an active holder nor a device list there is nothing to judge by, so the port is
    // not called free.
    if (registered.active.empty() && registered.devices.empty()) {
        check.seen = texts::HolderUnknown;
        return check;
    }
    if (!registered.active.empty() && registered.active != "none") {
        check.mark = Mark::Failed;
        // A printer driver is removed as a module; for any other holder the fix is to find the
        // program that has the device open.
        if (isPrinterDriver(registered.active)) {
            check.seen = fillText(texts::HolderPrinting, {registered.active});
            check.fix = texts::FixRemovePrinterDriver;
        } else {
            check.seen = fillText(texts::HolderActive, {registered.active});
            check.fix = fillText(texts::FixFindHolder, {ppdevPath(portNumber)});
        }
        check.explains = {P::HeldByOtherProgram};
        return check;
    }
    // A printer driver fails the check even while it is not active: being registered on the port
    // is enough.
    if (printerRegistered) {
        check.mark = Mark::Failed;
        check.seen = texts::HolderPrinterRegistered;
        check.fix = texts::FixRemovePrinterDriver;
        check.explains = {P::HeldByOtherProgram};
        return check;
    }
    // Other registered devices do not spoil the pass, but they are listed after the text.
    check.mark = Mark::Passed;
    check.seen = texts::HolderFree;
    if (!registered.devices.empty())
        check.seen += fillText(texts::HolderRegistered, {joined(registered.devices, ", ")});
    return check;
}

// parport_pc probes only the addresses it is given once it is given any: the ports it drives
// now go into the list too, with the card's first I/O range (its second, where it has one, is
// the ECP registers') and no IRQ for the card.
std::string bindCardCommand(const PortSurvey& survey, const PciParallelCard& card) {
    // The three lists run in parallel, one entry per port. A port at 0x378 with IRQ 7 and a card
    // at 0xe000 and 0xe100 give "0x378,0xe000", "0,0xe100" and "7,none".
    std::vector<std::string> io;
    std::vector<std::string> ioHigh;
    std::vector<std::string> irq;
    for (const SurveyedPort* port : registeredPorts(survey)) {
        const RegisteredPort& registered = port->port;
        // Ports without a known address, on USB or driven by parport_serial stay out of the lists.
        if (!registered.base || *registered.base == 0 ||
            port->hardware.bus == BusDevice::Bus::Usb || port->hardware.driver == "parport_serial")
            continue;
        io.push_back(hexAddress(*registered.base));
        ioHigh.push_back(registered.highBase ? hexAddress(*registered.highBase) : "0");
        irq.push_back(registered.irq ? std::to_string(*registered.irq) : std::string(irqNone));
    }
    // Needs a card with at least one I/O range; checkPciCards tests for that before calling.
    io.push_back(hexAddress(card.ioRanges[0].start));
    ioHigh.push_back(card.ioRanges.size() > 1 ? hexAddress(card.ioRanges[1].start) : "0");
    irq.emplace_back(irqNone);

    // Names just the modules that are loaded, parport_pc last. With none loaded the command has no
    // unload part.
    std::vector<std::string> loadedDrivers;
    for (const std::string_view module :
         {std::string_view(PrinterDriver), modulePpdev, moduleParportPc})
        if (loaded(survey, module))
            loadedDrivers.emplace_back(module);
    const std::string unload =
        loadedDrivers.empty() ? std::string()
                              : fillText(texts::FixRemoveDrivers, {joined(loadedDrivers, " ")});
    return fillText(texts::FixBindCard,
                    {unload, joined(io, ","), joined(ioHigh, ","), joined(irq, ",")});
}

// Passes when every card has a driver. The first card without one sets the mark, the explained
// problems and the fix; cards after it are only added to the description.
PortCheck checkPciCards(const PortSurvey& survey) {
    PortCheck check{Id::PciCards};
    if (survey.pciCards.empty()) {
        check.seen = texts::PciNone;
        return check;
    }
    std::vector<std::string> cards;
    check.mark = Mark::Passed;
    for (const PciParallelCard& card : survey.pciCards) {
        const std::string ids = busIds(card.device);
        if (!cardUnbound(card)) {
            // Ports are matched to their card by PCI address, so a card with several ports lists
            // them together.
            std::vector<std::string> behind;
            for (const SurveyedPort& port : survey.ports)
                if (port.hardware.bus == BusDevice::Bus::Pci &&
                    port.hardware.address == card.device.address)
                    behind.push_back(port.port.name);
            cards.push_back(
                fillText(texts::PciCard, {card.device.address, ids, card.device.driver}) +
                (behind.empty() ? std::string()
                                : fillText(texts::PciCardPorts, {joined(behind, ", ")})));
            continue;
        }
        // An earlier card has already failed the check, and its fix must not be overwritten.
        if (check.mark == Mark::Failed) {
            cards.push_back(fillText(texts::PciCardUnbound, {card.device.address, ids}));
            continue;
        }
        check.mark = Mark::Failed;
        check.explains = withoutDevice;
        // Without an I/O range there is no address to give parport_pc, so this card gets its own
        // advice instead of a bind command.
        if (card.ioRanges.empty()) {
            cards.push_back(fillText(texts::PciCardNoIo, {card.device.address, ids}));
            check.fix = texts::FixCardWithoutIo;
        } else {
            cards.push_back(fillText(texts::PciCardUnbound, {card.device.address, ids}));
            check.fix = bindCardCommand(survey, card);
        }
    }
    check.seen = joined(cards, "\n");
    return check;
}

// Lists USB printer adapters, which matter as a cause only when the machine has no registered
// parallel port. With no adapter the check has nothing to judge.
PortCheck checkUsbPrinters(const PortSurvey& survey) {
    PortCheck check{Id::UsbPrinters};
    std::vector<std::string> adapters;
    for (const UsbPrinter& printer : survey.usbPrinters)
        adapters.push_back(fillText(
            texts::UsbPrinter,
            {busIds(printer.device), printer.device.name, printer.device.address,
             printer.device.driver.empty() ? std::string(texts::SeenNone) : printer.device.driver,
             printer.node.empty() ? std::string() : ", " + printer.node}));
    // Without sysfs, the device nodes alone.
    if (adapters.empty())
        for (const std::string& node : survey.usbPrinterNodes)
            adapters.push_back(fillText(texts::UsbPrinterNode, {node}));
    if (adapters.empty()) {
        check.seen = texts::SeenNone;
        return check;
    }
    check.seen = joined(adapters, "\n");
    // Beside a parallel port the adapter is only worth knowing about.
    if (registeredPorts(survey).empty()) {
        // Without a registered port the adapter may be what the user took for one, so the check
        // fails and can explain that problem.
        check.mark = Mark::Failed;
        check.fix = texts::FixUsbPrinter;
        check.explains = {P::PrinterOnlyAdapter};
    }
    return check;
}

// Only port 0 has the raw registers, and only where it has no ppdev device.
bool rawPathNeeded(const SurveyedPort* port, unsigned portNumber) {
    // A null port counts as having no device.
    return portNumber == 0 && !(port && port->node);
}

// Tells apart no capability, one that is present but not effective, and one that is in force.
std::string capabilityText(const FileCapability& capability) {
    if (!capability.rawio)
        return std::string(texts::SeenNone);
    return std::string(capability.effective ? texts::RawCapability
                                            : texts::RawCapabilityIneffective);
}

// Judges whether the raw registers could be opened. The tests run from the range over the lock to
// the rights, and the first obstacle found is the one reported.
PortCheck checkRawRights(const PortSurvey& survey, const SurveyedPort* port, unsigned portNumber) {
    PortCheck check{Id::RawRights};
    const RawPathSurvey& raw = survey.raw;
    const bool root = survey.caller.identity.effectiveUid == 0;
    // Root comes first; after that an empty optional means the rights are unknown, which is kept
    // apart from a known "no".
    const std::string processRights = root                ? std::string(texts::RawAsRoot)
                                      : !raw.processRawio ? std::string(texts::SeenUnknown)
                                      : *raw.processRawio ? std::string(texts::SeenYes)
                                                          : std::string(texts::SeenNone);
    // The facts are gathered before any verdict so that every result shows them, also when the raw
    // path is not needed.
    std::string facts = fillText(texts::RawProcess, {processRights});
    for (const ProgramFile& program : raw.programs)
        facts += fillText(texts::RawProgram, {program.path, capabilityText(program.capability)});

    if (!rawPathNeeded(port, portNumber)) {
        check.seen = portNumber == 0 ? fillText(texts::RawNotNeeded, {ppdevPath(0)})
                                     : std::string(texts::RawOnlyFirstPort);
        check.seen += "; " + facts;
        return check;
    }
    check.seen = facts;
    // Tested before the rights, so even a start as root fails here while a driver owns the range.
    if (raw.rangeOwned) {
        check.mark = Mark::Failed;
        check.seen += texts::RawRangeOwned;
        check.fix = texts::FixLoadPpdev;
        check.explains = {P::OwnedByDriver};
        return check;
    }
    // A start as root makes the lock; any other copy needs the one the package made.
    if (!raw.lockFileExists && !root) {
        check.mark = Mark::Failed;
        check.seen += fillText(texts::RawNoLock, {std::string(raw_lock::Path)});
        check.fix = fillText(texts::FixLock, {raw_lock::Directory, std::string(raw_lock::Path)});
        check.explains = {P::RawLockUnusable};
        return check;
    }
    // After the start a program has given its capability up; its file still has it.
    const bool running = !raw.programs.empty() && raw.programs.front().capability.rawio &&
                         raw.programs.front().capability.effective;
    // Any one of the three is enough. Unknown process rights count as absent here, although the
    // text above shows them as unknown.
    if (root || raw.processRawio.value_or(false) || running) {
        check.mark = Mark::Passed;
        return check;
    }
    std::vector<std::string> files;
    for (const ProgramFile& program : raw.programs)
        files.push_back(program.path);
    // With no program file found the command still needs a name to act on.
    if (files.empty())
        files.emplace_back("lptpanel");
    check.mark = Mark::Failed;
    // setcap takes capability and file in pairs, so the capability serves as the separator: files
    // a and b give "a cap_sys_rawio+ep b".
    check.fix = fillText(texts::FixSetcap, {joined(files, " cap_sys_rawio+ep ")});
    check.explains = {P::RawAccessRefused};
    return check;
}

// Kernel lockdown blocks the raw path, so an active state fails the check only where that path is
// needed.
PortCheck checkLockdown(const PortSurvey& survey, const SurveyedPort* port, unsigned portNumber) {
    PortCheck check{Id::Lockdown};
    const std::string& state = survey.raw.lockdown;
    // An empty state means it could not be told, which is not the same as "none".
    if (state.empty()) {
        check.seen = texts::LockdownUnknown;
        return check;
    }
    if (state == "none") {
        check.mark = Mark::Passed;
        check.seen = texts::LockdownOff;
        return check;
    }
    if (!rawPathNeeded(port, portNumber)) {
        check.seen = fillText(texts::LockdownHarmless, {state});
        return check;
    }
    check.mark = Mark::Failed;
    check.seen = fillText(texts::LockdownOn, {state});
    check.fix = texts::FixLockdown;
    check.explains = {P::KernelLockdown};
    return check;
}

// The holder's program, or a question mark when /proc no longer shows it.
std::string programOf(const LockHolder& holder) {
    return holder.program.empty() ? std::string(texts::SeenUnknown) : holder.program;
}

// Gathers lock holders from two places: the port's device and, for port 0 alone, the raw
// registers. Each is kept with a text saying what it holds.
PortCheck checkOtherCopy(const PortSurvey& survey, const SurveyedPort* port, unsigned portNumber) {
    PortCheck check{Id::OtherCopy};
    // Without lock information an empty holder list would prove nothing, so this comes before the
    // pass.
    if (!survey.locksKnown) {
        check.seen = texts::CopyUnknown;
        return check;
    }
    std::vector<std::pair<LockHolder, std::string>> holders;
    if (port)
        for (const LockHolder& holder : port->holders)
            holders.emplace_back(holder, ppdevPath(portNumber));
    if (portNumber == 0)
        for (const LockHolder& holder : survey.raw.lockHolders)
            holders.emplace_back(holder, std::string(texts::CopyRawRegisters));
    if (holders.empty()) {
        check.mark = Mark::Passed;
        check.seen = texts::CopyNone;
        return check;
    }
    std::vector<std::string> seen;
    seen.reserve(holders.size());
    for (const auto& [holder, what] : holders)
        seen.push_back(fillText(texts::CopyHolding,
                                {programOf(holder), std::to_string(holder.pid), what}));
    // All holders are shown, but the fix speaks of the first one only.
    const LockHolder& first = holders.front().first;
    const std::string pid = std::to_string(first.pid);
    check.mark = Mark::Failed;
    check.seen = joined(seen, "; ");
    // The pid is passed twice because fillText uses up one value for each "{}".
    check.fix = fillText(texts::FixCloseCopy, {programOf(first), pid, pid});
    check.explains = {P::UsedByOtherCopy};
    return check;
}

// Reports the attempt itself. It names no explained problems, since diagnosePort picks it by
// position when no other check fits.
PortCheck checkProbe(const PortOutcome& outcome, unsigned portNumber) {
    PortCheck check{Id::Probe};
    if (outcome.usable()) {
        check.mark = Mark::Passed;
        check.seen = outcome.raw ? std::string(texts::ProbePassedRaw)
                                 : fillText(texts::ProbePassed, {ppdevPath(portNumber)});
        return check;
    }
    check.mark = Mark::Failed;
    check.seen = portHint(portNumber, outcome.acquisition, outcome.verdict);
    return check;
}

} // namespace

// Runs the checks and chooses the blocking one. A usable port returns before the choice, even if
// some checks failed.
PortDiagnosis diagnosePort(const PortSurvey& survey, unsigned portNumber,
                           const PortOutcome& outcome) {
    const SurveyedPort* port = survey.port(portNumber);
    PortDiagnosis diagnosis;
    diagnosis.portNumber = portNumber;
    diagnosis.outcome = outcome;
    // The order is the order of preference: when several failed checks explain the problem, the
    // earliest wins. The probe has to stay last, because the code below takes the last index for
    // it.
    diagnosis.checks = {checkModules(survey),
                        checkPorts(survey, portNumber),
                        checkDevice(survey, port, portNumber),
                        checkGroup(survey, port),
                        checkHolder(port, portNumber),
                        checkPciCards(survey),
                        checkUsbPrinters(survey),
                        checkRawRights(survey, port, portNumber),
                        checkLockdown(survey, port, portNumber),
                        checkOtherCopy(survey, port, portNumber),
                        checkProbe(outcome, portNumber)};
    if (outcome.usable())
        return diagnosis;
    const PortProblem problem = outcome.acquisition.problem;
    // The fallback: with eleven checks this is index 10, the probe.
    diagnosis.firstBlocking = diagnosis.checks.size() - 1;
    if (problem == PortProblem::None)
        return diagnosis; // taken, but the probe failed: only the probe tells
    // Stops short of the probe. For a refused permission where the user is not in the node's
    // group, the device check at index 2 passes and the group check at index 3 becomes the
    // blocking one.
    for (std::size_t i = 0; i + 1 < diagnosis.checks.size(); ++i) {
        const PortCheck& check = diagnosis.checks[i];
        if (check.mark == Mark::Failed && std::find(check.explains.begin(), check.explains.end(),
                                                    problem) != check.explains.end()) {
            diagnosis.firstBlocking = i;
            break;
        }
    }
    return diagnosis;
}

// Tries out a port that was just acquired. A failed acquisition is passed on with the verdict left
// at its default, as there is no port to probe.
PortOutcome probeAcquired(const AcquiredPort& acquired) {
    PortOutcome outcome;
    outcome.acquisition = acquired.failure;
    if (acquired.failure.problem != PortProblem::None)
        return outcome;
    // The type of the port object is what tells the raw path from the ppdev path.
    outcome.raw = dynamic_cast<const RawPort*>(acquired.port.get()) != nullptr;
    Verdict verdict;
    // The callback writes to a local by reference: a verdict counts only if it is posted before
    // Create returns, and the callback must not run after this function ends.
    drv::Create(*acquired.port, [&verdict](Verdict posted) { verdict = posted; });
    outcome.verdict = verdict;
    return outcome;
}

std::string_view checkTitle(PortCheck::Id id) {
    // No default case, so a compiler can warn when a new check has no title; the return after the
    // switch covers values outside the enumeration.
    switch (id) {
    case Id::Modules:
        return texts::CheckModules;
    case Id::Ports:
        return texts::CheckPorts;
    case Id::Device:
        return texts::CheckDevice;
    case Id::Group:
        return texts::CheckGroup;
    case Id::Holder:
        return texts::CheckHolder;
    case Id::PciCards:
        return texts::CheckPciCards;
    case Id::UsbPrinters:
        return texts::CheckUsbPrinters;
    case Id::RawRights:
        return texts::CheckRawRights;
    case Id::Lockdown:
        return texts::CheckLockdown;
    case Id::OtherCopy:
        return texts::CheckOtherCopy;
    case Id::Probe:
        return texts::CheckProbe;
    }
    return {};
}

// Short fixed words for the checks, separate from the titles, so rewording a title leaves them
// unchanged.
std::string_view checkKey(PortCheck::Id id) {
    switch (id) {
    case Id::Modules:
        return "modules";
    case Id::Ports:
        return "ports";
    case Id::Device:
        return "device";
    case Id::Group:
        return "group";
    case Id::Holder:
        return "holder";
    case Id::PciCards:
        return "pci";
    case Id::UsbPrinters:
        return "usb";
    case Id::RawRights:
        return "rawio";
    case Id::Lockdown:
        return "lockdown";
    case Id::OtherCopy:
        return "copy";
    case Id::Probe:
        return "probe";
    }
    return {};
}

// The signs are UTF-8 text and take more than one byte each, so their size is not their width on
// screen.
std::string_view markSign(PortCheck::Mark mark) {
    switch (mark) {
    case Mark::Passed:
        return "✓";
    case Mark::Failed:
        return "✗";
    case Mark::Skipped:
        return "–";
    }
    return {};
}

// The plain-word counterpart of the signs, in ASCII.
std::string_view markKey(PortCheck::Mark mark) {
    switch (mark) {
    case Mark::Passed:
        return "ok";
    case Mark::Failed:
        return "problem";
    case Mark::Skipped:
        return "skipped";
    }
    return {};
}

// Port 0 needs no option: 0 gives "lptctl doctor" and 2 gives "lptctl doctor --port 2".
std::string doctorCommand(unsigned portNumber) {
    std::string command = "lptctl doctor";
    if (portNumber != 0)
        command += " --port " + std::to_string(portNumber);
    return command;
}

// Builds the user's hint from the blocking check, and gives an empty string when nothing blocks.
// The doctor command is the last line in both forms.
std::string diagnosedHint(const PortDiagnosis& diagnosis) {
    const PortCheck* blocking = diagnosis.blocking();
    if (!blocking)
        return {};
    const std::string doctor =
        fillText(texts::HintRunDoctor, {doctorCommand(diagnosis.portNumber)});
    // The probe's text is already a complete hint from portHint and has no fix to add.
    if (blocking->id == Id::Probe)
        return blocking->seen + "\n" + doctor;
    std::string hint = fillText(texts::HintFirstProblem, {std::string(checkTitle(blocking->id)),
                                                          blocking->seen, blocking->fix});
    // The system's error text gets a line of its own, left out when no error number was recorded.
    if (const int error = diagnosis.outcome.acquisition.osError; error != 0)
        hint += "\n" + std::string(texts::HintOsError) + systemErrorText(error);
    return hint + "\n" + doctor;
}

// Goes the whole way from a failed attempt to its hint. For a taken port the survey is left empty
// and the system is not searched, as diagnosePort then settles on the probe without matching the
// other checks.
std::string surveyedHint(const PortAcquisitionFailure& acquisition, Verdict verdict,
                         PortSystem& system) {
    const PortOutcome outcome{acquisition, verdict};
    // A port that was taken and then failed is explained by the probe alone.
    const PortSurvey survey =
        acquisition.problem == PortProblem::None ? PortSurvey{} : surveyPorts(system);
    return diagnosedHint(diagnosePort(survey, acquisition.portNumber, outcome));
}
