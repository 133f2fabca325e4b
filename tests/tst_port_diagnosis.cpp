// The port checks over a fake machine: what the survey reads of /proc, /sys and /dev, what each
// check makes of it, and which one keeps the port from being used.
#include "fake_parport_tree.h"
#include "fake_port_system.h"
#include "port_diagnosis.h"
#include "port_hints.h"
#include "port_survey.h"
#include "texts.h"

#include <QTest>
#include <functional>
#include <sys/stat.h>

using Change = std::function<void(FakeMachine&)>;
using Id = PortCheck::Id;
using Mark = PortCheck::Mark;
using P = PortProblem;

// The test-data tables carry values by their meta-type, so each of these types has to be known to
// it before the first addColumn, newRow or QFETCH that uses it. The declarations stay at global
// scope, outside the anonymous namespace below.
Q_DECLARE_METATYPE(Change)
Q_DECLARE_METATYPE(PortCheck::Id)
Q_DECLARE_METATYPE(PortCheck::Mark)
Q_DECLARE_METATYPE(PortProblem)
Q_DECLARE_METATYPE(std::optional<PortCheck::Id>)
Q_DECLARE_METATYPE(PortAcquisitionFailure)
Q_DECLARE_METATYPE(Verdict)

namespace {

// The wanted attribute of cap_sys_rawio in a file capability of revision 2.
std::string rawioCapability(bool effective) {
    // The layout is a little-endian 32-bit header followed by 32-bit masks, the first of them the
    // permitted set. Bit 17 therefore lies in byte 4 + 17 / 8 = 6 and has the value 1 << (17 % 8)
    // = 2; the revision sits in the header's top byte, index 3.
    std::string value(20, '\0');
    // The effective flag is a single bit for the whole file, not one per capability, so it can be
    // set while cap_sys_rawio is absent.
    value[0] = effective ? 1 : 0;
    value[3] = 2; // revision 2
    value[6] = 2; // permitted: bit 17, CAP_SYS_RAWIO
    return value;
}

// Surveys the fake machine and judges the result together with a given outcome. The outcome comes
// by value because the port number is written into it here, which lets the callers state the
// problem alone. Nothing is acquired: the problem is an input and need not follow from the
// machine's state.
PortDiagnosis diagnose(FakeMachine& machine, unsigned portNumber, PortOutcome outcome) {
    FakePortSystem system(machine);
    outcome.acquisition.portNumber = portNumber;
    return diagnosePort(surveyPorts(system), portNumber, outcome);
}

// The result refers into the diagnosis, which must outlive it. An id that is not in the list ends
// the whole test program through qFatal, which does not return, so the function needs no value for
// that case.
const PortCheck& checkOf(const PortDiagnosis& diagnosis, Id id) {
    for (const PortCheck& check : diagnosis.checks)
        if (check.id == id)
            return check;
    qFatal("no such check");
}

// Turns the pointer from blocking() into an optional id, so that "nothing blocks" (null) can be
// compared with a row's expected value like any other result.
std::optional<Id> blockingOf(const PortDiagnosis& diagnosis) {
    const PortCheck* check = diagnosis.blocking();
    return check ? std::optional<Id>(check->id) : std::nullopt;
}

// Passes the length along because a string_view need not end in a zero byte. The texts are
// Cyrillic, so they must be read as UTF-8.
QString str(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// Qt Test pairs each slot with the slot of the same name ending in _data and runs it once per row.
// Every test that needs a machine builds a new healthy one, so no row sees what another row
// changed.
class PortDiagnosisTest : public QObject {
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void everyCheckInOrder();
    void probeOutcome();
    void hintNamesTheFirstBlockingProblem_data();
    void hintNamesTheFirstBlockingProblem();
    void windowHintSurveysOnlyWhenTheStartFailed();
    void lockHolders_data();
    void lockHolders();
    void fileCapabilities_data();
    void fileCapabilities();
    void hardwareBehindAPort_data();
    void hardwareBehindAPort();
};

// Each row changes a healthy machine, names the problem that taking the port gave, and then looks
// at one check. The check looked at and the blocking one may differ: in "raw path needed, no
// capability" RawRights fails, yet Modules blocks. An empty optional in the last column means that
// nothing blocks.
void PortDiagnosisTest::checks_data() {
    // The values streamed into a row must match these columns in order and in exact type, hence 0U
    // for the port number and std::optional(Id::Modules) instead of the bare id. String literals
    // are the exception: Qt Test turns them into QString.
    QTest::addColumn<Change>("change"); // from the healthy machine
    QTest::addColumn<unsigned>("portNumber");
    QTest::addColumn<PortProblem>("problem"); // what taking the port gave on that machine
    QTest::addColumn<Id>("check");
    QTest::addColumn<Mark>("mark");
    QTest::addColumn<QString>("seen");
    QTest::addColumn<QString>("fix");
    QTest::addColumn<std::optional<Id>>("blocking");

    const Change healthy = [](FakeMachine&) {};
    const std::optional<Id> none;
    // A null QString compares equal to an empty one, so this matches a check whose fix is an empty
    // text.
    const QString noFix;

    // Modules.
    QTest::newRow("modules loaded") << healthy << 0U << P::None << Id::Modules << Mark::Passed
                                    << "загружены: parport, parport_pc, ppdev" << noFix << none;
    // The same machine returns under Device ("no node without ppdev") and RawRights ("raw path,
    // 0x378 owned by parport_pc"). Modules blocks in all three, so the one missing module is what
    // the user is told to fix.
    QTest::newRow("no ppdev: parport_pc owns 0x378")
        << Change(withoutPpdev) << 0U << P::OwnedByDriver << Id::Modules << Mark::Failed
        << "не загружены: ppdev"
        << "sudo modprobe ppdev" << std::optional(Id::Modules);
    // The fix does not name parport itself, because modprobe loads it as a dependency of
    // parport_pc.
    QTest::newRow("no parport module at all")
        << Change(withoutAnyModule) << 0U << P::RawAccessRefused << Id::Modules << Mark::Failed
        << "не загружены: parport_pc, ppdev"
        << "sudo modprobe parport_pc ppdev" << std::optional(Id::Modules);
    // /proc/modules lists loadable modules only, so drivers built into the kernel have to be
    // recognised by their directories under /sys/module. Without this second source a kernel with
    // built-in drivers would look like one whose module list cannot be read.
    QTest::newRow("built in: only /sys/module tells") << Change([](FakeMachine& m) {
        m.files.erase("/proc/modules");
        for (const char* module : {"parport", "parport_pc", "ppdev"})
            m.addFile(std::string("/sys/module/") + module + "/uevent", "");
    }) << 0U << P::None << Id::Modules << Mark::Passed << "загружены: parport, parport_pc, ppdev"
                                                      << noFix << none;
    // A list that cannot be read says nothing about what is loaded, so the check is skipped rather
    // than failed and blocks nothing.
    QTest::newRow("module list unreadable")
        << Change([](FakeMachine& m) { m.files.erase("/proc/modules"); }) << 0U << P::None
        << Id::Modules << Mark::Skipped << "список модулей не прочитан (/proc/modules)" << noFix
        << none;

    // The kernel's ports.
    QTest::newRow("ports registered")
        << Change([](FakeMachine& m) { registerPort(m, 1, "53264\t0", "-1"); }) << 1U << P::None
        << Id::Ports << Mark::Passed
        << "parport0: 0x378, ECP 0x778, IRQ 7, режимы PCSPP,TRISTATE,COMPAT,EPP,ECP\n"
           "parport1: 0xd010, IRQ нет, режимы PCSPP,TRISTATE,COMPAT,EPP,ECP"
        << noFix << none;
    QTest::newRow("no port registered, parport_pc loaded")
        << Change([](FakeMachine& m) {
               // The port disappears from sysfs, from the sysctl tree and from /dev together, as
               // on a kernel that registered none. The module list is left alone, so Modules has
               // nothing to report and Ports is the check that blocks.
               m.directories.erase("/sys/bus/parport/devices");
               m.directories.erase(sysctl);
               m.statuses.erase("/dev/parport0");
           })
        << 0U << P::RawAccessRefused << Id::Ports << Mark::Failed
        << "ядро не зарегистрировало ни одного параллельного порта" << str(texts::FixEnablePort)
        << std::optional(Id::Ports);
    QTest::newRow("the chosen port is not there")
        << healthy << 2U << P::NoPort << Id::Ports << Mark::Failed
        << "нет parport2; ядро знает: parport0 (0x378)"
        << "Выберите порт, который есть: --port 0." << std::optional(Id::Ports);

    // The device node.
    QTest::newRow("device for the group")
        << healthy << 0U << P::None << Id::Device << Mark::Passed
        << "/dev/parport0: владелец root, группа lp, права 0660" << noFix << none;
    // Mode 0600 leaves the group no bits, so being in lp does not help and Device blocks, not
    // Group. The row "the owner needs no group" uses the same mode with the user as owner, and
    // there the port can be opened.
    QTest::newRow("device mode 0600, the user in lp")
        << Change([](FakeMachine& m) { m.statuses["/dev/parport0"] = node(0600); }) << 0U
        << P::PermissionDenied << Id::Device << Mark::Failed
        << "/dev/parport0: владелец root, группа lp, права 0600; группа lp не может ни читать, "
           "ни писать"
        << "sudo chmod g+rw /dev/parport0" << std::optional(Id::Device);
    // The mode bits 0660 let the group in while the system's own access check answers EACCES.
    // Judging by the mode alone would pass this node, so the check has to weigh both answers and
    // report their disagreement.
    QTest::newRow("refused although the mode allows it")
        << Change([](FakeMachine& m) { m.accessError["/dev/parport0"] = EACCES; }) << 0U
        << P::PermissionDenied << Id::Device << Mark::Failed
        << "/dev/parport0: владелец root, группа lp, права 0660; доступ запрещён, хотя права "
           "разрешают (ACL или модуль безопасности: AppArmor, SELinux)"
        << "getfacl /dev/parport0 покажет ACL; отказ модуля безопасности виден в sudo dmesg."
        << std::optional(Id::Device);
    // With ppdev loaded and the port registered, only the node is missing, so Device fails and its
    // fix replays the udev event. In the next row the missing module explains the missing node, so
    // Device is merely skipped and Modules blocks.
    QTest::newRow("no node although ppdev is loaded")
        << Change([](FakeMachine& m) { m.statuses.erase("/dev/parport0"); }) << 0U
        << P::OwnedByDriver << Id::Device << Mark::Failed
        << "нет /dev/parport0, хотя порт есть и ppdev загружен"
        << "sudo udevadm trigger --action=add --subsystem-match=ppdev" << std::optional(Id::Device);
    QTest::newRow("no node without ppdev")
        << Change(withoutPpdev) << 0U << P::OwnedByDriver << Id::Device << Mark::Skipped
        << "нет /dev/parport0: модуль ppdev не загружен" << noFix << std::optional(Id::Modules);

    // The group.
    QTest::newRow("in lp in this session") << healthy << 0U << P::None << Id::Group << Mark::Passed
                                           << "user в группе lp" << noFix << none;
    // Membership comes from two places: the groups of the running session and the user database.
    // Both lose lp here. The row after this one takes it only from the session, which needs a new
    // login instead of adduser, because a running session keeps the groups it started with.
    QTest::newRow("outside the group")
        << Change([](FakeMachine& m) {
               m.identity.sessionGroups = {userId};
               m.userGroups["user"] = {userId};
           })
        << 0U << P::PermissionDenied << Id::Group << Mark::Failed << "user не в группе lp"
        << "sudo adduser user lp, затем выйдите из сеанса и войдите снова"
        << std::optional(Id::Group);
    QTest::newRow("added to lp, not logged in again")
        << Change([](FakeMachine& m) { m.identity.sessionGroups = {userId}; }) << 0U
        << P::PermissionDenied << Id::Group << Mark::Failed
        << "user в группе lp по базе пользователей, но у этого сеанса её нет: он начат раньше, "
           "чем пользователя добавили в группу"
        << "Выйдите из сеанса и войдите снова (в этом терминале сразу: newgrp lp)."
        << std::optional(Id::Group);
    // The second argument of node makes the user its owner. The owner bits of 0600 then grant
    // access, although the session has no lp group.
    QTest::newRow("the owner needs no group") << Change([](FakeMachine& m) {
        m.statuses["/dev/parport0"] = node(0600, userId);
        m.identity.sessionGroups = {userId};
    }) << 0U << P::None << Id::Group << Mark::Passed
                                              << "user — владелец /dev/parport0" << noFix << none;
    QTest::newRow("open for everyone") << Change([](FakeMachine& m) {
        m.statuses["/dev/parport0"] = node(0666);
        m.identity.sessionGroups = {userId};
    }) << 0U << P::None << Id::Group << Mark::Passed
                                       << "открыть может любой пользователь (права 0666)" << noFix
                                       << none;
    QTest::newRow("root") << Change([](FakeMachine& m) {
        m.identity = {0, 0, 0, {0}};
    }) << 0U << P::None << Id::Group
                          << Mark::Passed << "запущено от root: группа не нужна" << noFix << none;

    // Who holds the port.
    QTest::newRow("free") << healthy << 0U << P::None << Id::Holder << Mark::Passed << "свободен"
                          << noFix << none;
    // A Failed mark does not by itself make the port unusable. The lp driver is only registered
    // here and the "active" file is untouched, so taking the port worked and nothing blocks. In
    // the next row "active" names lp, the port is refused, and Holder blocks.
    QTest::newRow("lp registered: a note, the port still works") << Change([](FakeMachine& m) {
        m.addFile(std::string(sysctl) + "/parport0/devices/lp/timeslice", "200\n");
    }) << 0U << P::None << Id::Holder << Mark::Failed << str(texts::HolderPrinterRegistered)
                                                                 << "sudo modprobe -r lp" << none;
    QTest::newRow("lp printing") << Change([](FakeMachine& m) {
        m.files[std::string(sysctl) + "/parport0/devices/active"] = "lp\n";
        m.addFile(std::string(sysctl) + "/parport0/devices/lp/timeslice", "200\n");
    }) << 0U << P::HeldByOtherProgram
                                 << Id::Holder << Mark::Failed
                                 << "занят драйвером принтера lp (идёт печать)"
                                 << "sudo modprobe -r lp" << std::optional(Id::Holder);
    // The kernel names the holder only as ppdev0, not as a process, so the fix sends the user to
    // fuser. The row "another copy on ppdev" has the same "active" content, but its outcome is
    // UsedByOtherCopy and OtherCopy blocks there.
    QTest::newRow("claimed by another ppdev program")
        << Change([](FakeMachine& m) {
               m.files[std::string(sysctl) + "/parport0/devices/active"] = "ppdev0\n";
           })
        << 0U << P::HeldByOtherProgram << Id::Holder << Mark::Failed << "занят: ppdev0"
        << "sudo fuser -v /dev/parport0 покажет, какая программа держит порт: закройте её."
        << std::optional(Id::Holder);

    // PCI cards.
    const auto card = addPciCard;
    // Having no card is normal and leaves nothing to judge, so the check is skipped, not passed.
    QTest::newRow("no PCI parallel card")
        << healthy << 0U << P::None << Id::PciCards << Mark::Skipped
        << "плат с параллельным портом (класс 0x0701) нет" << noFix << none;
    QTest::newRow("a PCIe card bound, its port found by its I/O range")
        << Change([card](FakeMachine& m) {
               card(m, true, true);
               // The sysctl tree gives addresses in decimal: 53264 is 0xd010 and 53248 is 0xd000,
               // the same pair that the reload command in the next row passes as io and io_hi.
               registerPort(m, 1, "53264\t53248", "-1");
               // The second node gets its own inode, since lock holders are matched by device and
               // inode and the two ports must not be mixed up.
               m.addStatus("/dev/parport1", node(0660, 0, lpGroup, nodeInode + 1));
           })
        << 1U << P::None << Id::PciCards << Mark::Passed
        << "0000:03:00.0 (1c00:3050): драйвер parport_pc, parport1" << noFix << none;
    // Port 1 is missing, yet PciCards blocks and not the earlier Ports check, because the unbound
    // card accounts for it. In the fix the option lists go by position: 0x378, 0x778 and 7
    // describe the first port, 0xd010, 0xd000 and none the card. The first port is repeated
    // because parport_pc with io= takes the ports listed there. ppdev is unloaded before
    // parport_pc and loaded after it.
    QTest::newRow("a PCIe card no driver took")
        << Change([card](FakeMachine& m) { card(m, false, true); }) << 1U << P::NoPort
        << Id::PciCards << Mark::Failed << "0000:03:00.0 (1c00:3050): без драйвера"
        << "sudo modprobe -r ppdev parport_pc && sudo modprobe parport_pc io=0x378,0xd010 "
           "io_hi=0x778,0xd000 irq=7,none && sudo modprobe ppdev"
        << std::optional(Id::PciCards);
    // With no I/O ports there is no address to hand to parport_pc, so the fix is a fixed text and
    // not a reload command.
    QTest::newRow("a card without I/O ports")
        << Change([card](FakeMachine& m) { card(m, false, false); }) << 1U << P::NoPort
        << Id::PciCards << Mark::Failed
        << "0000:03:00.0 (1c00:3050): без драйвера и без портов ввода-вывода"
        << str(texts::FixCardWithoutIo) << std::optional(Id::PciCards);

    // USB printer adapters.
    const auto adapter = addUsbPrinterAdapter;
    const QString adapterSeen = "067b:2305 «IEEE-1284 Controller» (1-1, драйвер usblp, "
                                "/dev/usb/lp0): только протокол принтера";
    QTest::newRow("no USB printer adapter")
        << healthy << 0U << P::None << Id::UsbPrinters << Mark::Skipped << "нет" << noFix << none;
    // Modules are missing here too, and that check comes earlier in the list, but the outcome
    // PrinterOnlyAdapter is accounted for by the adapter, so UsbPrinters blocks. The problem
    // given, not the order alone, decides which check is named.
    QTest::newRow("only a USB printer adapter")
        << Change([adapter](FakeMachine& m) {
               withoutAnyModule(m);
               adapter(m);
           })
        << 0U << P::PrinterOnlyAdapter << Id::UsbPrinters << Mark::Failed << adapterSeen
        << str(texts::FixUsbPrinter) << std::optional(Id::UsbPrinters);
    // The adapter is described in the same words, but with a usable parallel port beside it the
    // check is skipped and offers no fix.
    QTest::newRow("a USB printer adapter beside a parallel port")
        << Change(adapter) << 0U << P::None << Id::UsbPrinters << Mark::Skipped << adapterSeen
        << noFix << none;

    // The raw path's right.
    QTest::newRow("raw path not needed beside ppdev")
        << healthy << 0U << P::None << Id::RawRights << Mark::Skipped
        << "не нужно: есть /dev/parport0; у этого процесса CAP_SYS_RAWIO: нет; /usr/bin/lptctl: "
           "нет; /usr/bin/lptpanel: нет"
        << noFix << none;
    // RawRights fails and has a fix of its own, but Modules stands earlier in the list and also
    // accounts for the refusal, so it is the one that blocks.
    QTest::newRow("raw path needed, no capability")
        << Change(withoutAnyModule) << 0U << P::RawAccessRefused << Id::RawRights << Mark::Failed
        << "у этого процесса CAP_SYS_RAWIO: нет; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет"
        << "sudo setcap cap_sys_rawio+ep /usr/bin/lptctl cap_sys_rawio+ep /usr/bin/lptpanel"
        << std::optional(Id::Modules);
    QTest::newRow("raw path with the process's capability")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               // The mask is hexadecimal: 0x20000 is 1 << 17, the bit of CAP_SYS_RAWIO.
               m.files["/proc/self/status"] = "CapEff:\t0000000000020000\n";
           })
        << 0U << P::None << Id::RawRights << Mark::Passed
        << "у этого процесса CAP_SYS_RAWIO: есть; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет"
        << noFix << none;
    // The process no longer holds the capability, but its program file grants it, and that is
    // enough to pass. With /proc/self/exe pointing at lptpanel the text lists that program alone,
    // where the other rows list both.
    QTest::newRow("raw path with the window's file capability, given up since")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.links["/proc/self/exe"] = "/usr/bin/lptpanel";
               m.attributes[{"/usr/bin/lptpanel", "security.capability"}] = rawioCapability(true);
           })
        << 0U << P::None << Id::RawRights << Mark::Passed
        << "у этого процесса CAP_SYS_RAWIO: нет; /usr/bin/lptpanel: cap_sys_rawio+ep" << noFix
        << none;
    // A capability that is permitted but not effective does not act when the program starts, so it
    // counts as missing and the text says why. The fix sets both flags on both programs.
    QTest::newRow("raw path, capability without +e")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.attributes[{"/usr/bin/lptctl", "security.capability"}] = rawioCapability(false);
           })
        << 0U << P::RawAccessRefused << Id::RawRights << Mark::Failed
        << "у этого процесса CAP_SYS_RAWIO: нет; /usr/bin/lptctl: cap_sys_rawio без +e (не "
           "действует); /usr/bin/lptpanel: нет"
        << "sudo setcap cap_sys_rawio+ep /usr/bin/lptctl cap_sys_rawio+ep /usr/bin/lptpanel"
        << std::optional(Id::Modules);
    // While the kernel driver owns the addresses no capability opens the raw path, so the fix is
    // to load ppdev instead of running setcap.
    QTest::newRow("raw path, 0x378 owned by parport_pc")
        << Change(withoutPpdev) << 0U << P::OwnedByDriver << Id::RawRights << Mark::Failed
        << "у этого процесса CAP_SYS_RAWIO: нет; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет; "
           "адреса 0x378–0x37A заняты драйвером ядра (parport_pc): прямой доступ невозможен"
        << "sudo modprobe ppdev" << std::optional(Id::Modules);
    // The capability is present, so the missing lock file is the only obstacle on the raw path.
    // The modules are missing as well, but the outcome RawLockUnusable is about the lock, and
    // RawRights blocks.
    QTest::newRow("raw path without its lock")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.files["/proc/self/status"] = "CapEff:\t0000000000020000\n";
               m.statuses.erase(std::string(raw_lock::Path));
           })
        << 0U << P::RawLockUnusable << Id::RawRights << Mark::Failed
        << "у этого процесса CAP_SYS_RAWIO: есть; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет; "
           "нет замка прямого доступа /run/lptpanel/0x378.lock (одна копия за раз): его создают "
           "пакет (systemd-tmpfiles) и запуск от root"
        << "sudo install -d -m 755 /run/lptpanel && sudo install -m 644 /dev/null "
           "/run/lptpanel/0x378.lock"
        << std::optional(Id::RawRights);
    // 632 is 0x278, the address of a second port. The change registers the port but adds no
    // /dev/parport1, so Device blocks; the raw path cannot stand in, since it exists for 0x378
    // only.
    QTest::newRow("raw path only for the first port")
        << Change([](FakeMachine& m) { registerPort(m, 1, "632\t0"); }) << 1U << P::NoPort
        << Id::RawRights << Mark::Skipped
        << "не нужно: прямой доступ есть только у первого порта (0x378); у этого процесса "
           "CAP_SYS_RAWIO: нет; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет"
        << noFix << std::optional(Id::Device);

    // Lockdown.
    QTest::newRow("no lockdown") << healthy << 0U << P::None << Id::Lockdown << Mark::Passed
                                 << "нет (none)" << noFix << none;
    // Without the file the state is unknown, which must not be read as "no lockdown": the check is
    // skipped instead of passed.
    QTest::newRow("lockdown unknown")
        << Change([](FakeMachine& m) { m.files.erase("/sys/kernel/security/lockdown"); }) << 0U
        << P::None << Id::Lockdown << Mark::Skipped
        << "нет сведений (/sys/kernel/security/lockdown)" << noFix << none;
    // The word in brackets is the mode in force. Integrity already forbids raw access, but the
    // healthy machine works through ppdev, so this is noted without failing.
    QTest::newRow("lockdown beside ppdev") << Change([](FakeMachine& m) {
        m.files["/sys/kernel/security/lockdown"] = "none [integrity] confidentiality\n";
    }) << 0U << P::None << Id::Lockdown << Mark::Skipped
                                           << "integrity: прямой доступ запрещён, но он и не нужен"
                                           << noFix << none;
    // The process gets the capability so that lockdown alone closes the raw path. The check fails,
    // yet Modules blocks, because it comes first and is what made the raw path necessary.
    QTest::newRow("lockdown where the raw path is needed")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.files["/sys/kernel/security/lockdown"] = "none integrity [confidentiality]\n";
               m.files["/proc/self/status"] = "CapEff:\t0000000000020000\n";
           })
        << 0U << P::KernelLockdown << Id::Lockdown << Mark::Failed
        << "confidentiality: ядро запрещает прямой доступ к портам даже с CAP_SYS_RAWIO"
        << str(texts::FixLockdown) << std::optional(Id::Modules);

    // Another copy.
    QTest::newRow("no other copy")
        << healthy << 0U << P::None << Id::OtherCopy << Mark::Passed
        << "ни одна копия lptpanel или lptctl не держит порт" << noFix << none;
    QTest::newRow("another copy on ppdev")
        << Change([](FakeMachine& m) {
               // The lines are appended, so the lock already in the healthy machine's list stays
               // and must not be taken for a copy. 00:05:100 is device and inode and has to match
               // the fake's /dev/parport0. The line with "->" is a process waiting for the lock,
               // so only 4242 is reported, with its name from its comm file.
               m.files["/proc/locks"] += "2: FLOCK  ADVISORY  WRITE 4242 00:05:100 0 EOF\n"
                                         "3: -> FLOCK  ADVISORY  WRITE 4343 00:05:100 0 EOF\n";
               m.addFile("/proc/4242/comm", "lptpanel\n");
               m.files[std::string(sysctl) + "/parport0/devices/active"] = "ppdev0\n";
           })
        << 0U << P::UsedByOtherCopy << Id::OtherCopy << Mark::Failed
        << "lptpanel (PID 4242) держит /dev/parport0"
        << "Закройте lptpanel (PID 4242) или: kill 4242" << std::optional(Id::OtherCopy);
    QTest::newRow("another copy on the raw registers")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.files["/proc/self/status"] = "CapEff:\t0000000000020000\n";
               // 00:1a:77 has to match the raw path's lock file, not a device node. A holder of
               // that file is reported as holding the registers 0x378–0x37A.
               m.files["/proc/locks"] += "2: FLOCK  ADVISORY  WRITE 99 00:1a:77 0 EOF\n";
               m.addFile("/proc/99/comm", "lptctl\n");
           })
        << 0U << P::UsedByOtherCopy << Id::OtherCopy << Mark::Failed
        << "lptctl (PID 99) держит регистры 0x378–0x37A"
        << "Закройте lptctl (PID 99) или: kill 99" << std::optional(Id::OtherCopy);
    // The content is removed but a status is added, which stands for a /proc/locks that exists and
    // has no lines: nobody holds a lock, and the check passes. The next row removes the content
    // without adding a status, and there the answer is unknown and the check is skipped.
    QTest::newRow("no lock held at all: /proc/locks empty")
        << Change([](FakeMachine& m) {
               m.files.erase("/proc/locks");
               m.addStatus("/proc/locks", {S_IFREG | 0444, 0, 0, 0, 4, 4026531842});
           })
        << 0U << P::None << Id::OtherCopy << Mark::Passed
        << "ни одна копия lptpanel или lptctl не держит порт" << noFix << none;
    QTest::newRow("locks unknown")
        << Change([](FakeMachine& m) { m.files.erase("/proc/locks"); }) << 0U << P::None
        << Id::OtherCopy << Mark::Skipped << "нет сведений (/proc/locks)" << noFix << none;

    // The probe.
    QTest::newRow("probe passed") << healthy << 0U << P::None << Id::Probe << Mark::Passed
                                  << "/dev/parport0 открыт и прошёл проверку" << noFix << none;
    // The machine is healthy, so no earlier check accounts for the refusal. Probe then takes it
    // over, with the plain hint for the problem as its text, so a failed start is not left without
    // a blocking check.
    QTest::newRow("a reason none of the checks sees")
        << healthy << 0U << P::PermissionDenied << Id::Probe << Mark::Failed
        << QString::fromStdString(portHint(0, {P::PermissionDenied})) << noFix
        << std::optional(Id::Probe);
}

// Each check's passing and failing case, and the check that then blocks the port: the first
// failed one that accounts for what taking the port gave.
void PortDiagnosisTest::checks() {
    QFETCH(Change, change);
    QFETCH(unsigned, portNumber);
    QFETCH(PortProblem, problem);
    QFETCH(Id, check);
    QFETCH(Mark, mark);
    QFETCH(QString, seen);
    QFETCH(QString, fix);
    QFETCH(std::optional<Id>, blocking);

    FakeMachine machine = healthyMachine();
    change(machine);
    // The fake system lives only inside diagnose, but the calls are logged in the machine, which
    // is why the loop below can still go through them. The empty second part leaves the probe's
    // verdict at its default.
    const PortDiagnosis diagnosis = diagnose(machine, portNumber, {{problem}, {}});
    const PortCheck& found = checkOf(diagnosis, check);
    // QCOMPARE leaves the function at the first mismatch, so a wrong text here hides a wrong mark,
    // fix or blocking check further down.
    QCOMPARE(str(found.seen), seen);
    QCOMPARE(found.mark, mark);
    QCOMPARE(str(found.fix), fix);
    QCOMPARE(blockingOf(diagnosis), blocking);
    // Usability follows from the outcome and not from the marks: the row with lp registered has a
    // failed check and a usable port.
    QCOMPARE(diagnosis.usable(), problem == P::None);
    // Nothing reached a port, and nothing was opened: the checks only look.
    for (const QString& call : machine.log)
        QVERIFY2(!call.startsWith("open") && !call.startsWith("ioctl") &&
                     !call.startsWith("ioperm") && !call.startsWith("flock"),
                 qPrintable(call));
}

void PortDiagnosisTest::everyCheckInOrder() {
    FakeMachine machine = healthyMachine();
    // The default outcome carries no problem. On the healthy machine a check may be passed or
    // skipped, as the one for PCI cards is, but none may fail.
    const PortDiagnosis diagnosis = diagnose(machine, 0, {});
    QList<Id> order;
    for (const PortCheck& check : diagnosis.checks) {
        order << check.id;
        QVERIFY2(check.mark != Mark::Failed, checkKey(check.id).data());
    }
    // The order is part of the behaviour: blocking() picks the first failed check that accounts
    // for the problem, so moving one would change which fix the user sees.
    QCOMPARE(order,
             (QList<Id>{Id::Modules, Id::Ports, Id::Device, Id::Group, Id::Holder, Id::PciCards,
                        Id::UsbPrinters, Id::RawRights, Id::Lockdown, Id::OtherCopy, Id::Probe}));
    QVERIFY(!diagnosis.blocking());
}

// The window's start-up check on a port taken over the fake ppdev device.
void PortDiagnosisTest::probeOutcome() {
    FakeMachine machine = healthyMachine();
    FakePortSystem system(machine);
    {
        // Port 0 is taken through the fake ppdev node, so the outcome must be usable and not
        // marked raw. The log then shows that the probe really wrote to the data register.
        const PortOutcome passed = probeAcquired(acquirePort(RawRights::CallingThread, system, 0));
        QVERIFY(passed.usable());
        QVERIFY(!passed.raw);
        QVERIFY(machine.log.contains("PPWDATA 0x00")); // the probe writes as the window's start
    }

    {
        // Taken, then every register access fails.
        const AcquiredPort acquired = acquirePort(RawRights::CallingThread, system, 0);
        // The error is set only after the port was taken, so that acquirePort succeeds and the
        // probe alone meets EIO.
        machine.registerError = EIO;
        const PortOutcome dead = probeAcquired(acquired);
        QCOMPARE(dead.verdict, (Verdict{Verdict::Reason::StoppedAnswering, EIO}));
        // The survey finds nothing wrong with this machine, so the dead port can only be explained
        // by Probe.
        const PortDiagnosis diagnosis = diagnosePort(surveyPorts(system), 0, dead);
        QCOMPARE(blockingOf(diagnosis), std::optional(Id::Probe));
        // Cleared before the block ends, so the acquired port is destroyed with its registers
        // answering again.
        machine.registerError = 0;
    }

    machine.openError["/dev/parport0"] = EACCES;
    const PortOutcome refused = probeAcquired(acquirePort(RawRights::CallingThread, system, 0));
    QCOMPARE(refused.acquisition.problem, P::PermissionDenied);
}

// Each row pairs an acquisition failure with a verdict. The failures leave out the port number,
// which the test fills in from its own column.
void PortDiagnosisTest::hintNamesTheFirstBlockingProblem_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<unsigned>("portNumber");
    QTest::addColumn<PortAcquisitionFailure>("failure");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<QString>("hint");

    const QString doctor = "Все проверки по порядку: lptctl doctor";
    // The error number adds a line with the system's error text between the fix and the doctor
    // line. The next row has the number 0 and no such line.
    QTest::newRow("outside the group, with the system's error")
        << Change([](FakeMachine& m) {
               m.identity.sessionGroups = {userId};
               m.userGroups["user"] = {userId};
           })
        << 0U << PortAcquisitionFailure{P::PermissionDenied, EACCES}
        << Verdict{Verdict::Reason::ProbeFailed, 0}
        << "Группа: user не в группе lp.\nИсправить: sudo adduser user lp, затем выйдите из "
           "сеанса и войдите снова\n" +
               str(texts::HintOsError) + QString::fromStdString(systemErrorText(EACCES)) + "\n" +
               doctor;
    // The doctor command gets --port 1 here, while for port 0 the option is left out.
    QTest::newRow("another port: doctor for that port")
        << Change([](FakeMachine& m) {
               registerPort(m, 1, "632\t0", "-1", "lp");
               m.addStatus("/dev/parport1", node(0660, 0, lpGroup, nodeInode + 1));
           })
        << 1U << PortAcquisitionFailure{P::HeldByOtherProgram, 0}
        << Verdict{Verdict::Reason::ProbeFailed, 0}
        << "Кто держит порт: занят драйвером принтера lp (идёт печать).\nИсправить: sudo modprobe "
           "-r lp\nВсе проверки по порядку: lptctl doctor --port 1";
    // An empty failure means the port was taken, so the verdict speaks: the hint has the probe's
    // text and the doctor line, without a check's name or a fix.
    QTest::newRow("taken, then failed the probe: the probe's own words")
        << Change([](FakeMachine&) {}) << 0U << PortAcquisitionFailure{}
        << Verdict{Verdict::Reason::ProbeFailed, 0} << str(texts::HintProbeFailed) + "\n" + doctor;
}

// The window says what doctor would: the first blocking check, its fix, and doctor for the rest.
void PortDiagnosisTest::hintNamesTheFirstBlockingProblem() {
    QFETCH(Change, change);
    QFETCH(unsigned, portNumber);
    QFETCH(PortAcquisitionFailure, failure);
    QFETCH(Verdict, verdict);
    QFETCH(QString, hint);

    FakeMachine machine = healthyMachine();
    change(machine);
    // QFETCH made a local copy, so writing the port number does not touch the row's data.
    failure.portNumber = portNumber;
    FakePortSystem system(machine);
    // surveyedHint makes the survey itself, while diagnosedHint works from a finished diagnosis.
    // Both must give the same text, or the window and doctor would advise different things.
    QCOMPARE(str(surveyedHint(failure, verdict, system)), hint);
    QCOMPARE(str(diagnosedHint(diagnosePort(surveyPorts(system), portNumber, {failure, verdict}))),
             hint);
}

void PortDiagnosisTest::windowHintSurveysOnlyWhenTheStartFailed() {
    FakeMachine machine = healthyMachine();
    FakePortSystem system(machine);
    // The port was taken and stopped answering later, so there is no acquisition failure to
    // explain. The empty log proves that not even one file was read.
    surveyedHint({}, {Verdict::Reason::StoppedAnswering, ENODEV}, system);
    QCOMPARE(machine.log, QStringList());
    // Now taking the port failed, and the read of /proc/modules shows that the survey ran.
    surveyedHint({P::NoPort, ENOENT}, {Verdict::Reason::ProbeFailed, 0}, system);
    QVERIFY(machine.log.contains("read /proc/modules"));
}

// The rows are matched against one file, device fd:01 and inode 100. A line counts only if it is a
// FLOCK entry, is not a waiter and agrees in both device and inode.
void PortDiagnosisTest::lockHolders_data() {
    QTest::addColumn<QString>("locks");
    QTest::addColumn<QList<int>>("pids");

    QTest::newRow("one flock") << "1: FLOCK  ADVISORY  WRITE 4242 fd:01:100 0 EOF\n"
                               << QList<int>{4242};
    QTest::newRow("a waiter is no holder") << "1: FLOCK  ADVISORY  WRITE 4242 fd:01:100 0 EOF\n"
                                              "1: -> FLOCK  ADVISORY  WRITE 4343 fd:01:100 0 EOF\n"
                                           << QList<int>{4242};
    QTest::newRow("a POSIX lock is not ours") << "1: POSIX  ADVISORY  WRITE 4242 fd:01:100 0 EOF\n"
                                              << QList<int>{};
    QTest::newRow("another file") << "1: FLOCK  ADVISORY  WRITE 4242 fd:01:101 0 EOF\n"
                                  << QList<int>{};
    QTest::newRow("another device, same inode")
        << "1: FLOCK  ADVISORY  WRITE 4242 fd:02:100 0 EOF\n"
        << QList<int>{};
    // Read locks are shared, so one file can have several holders, and all of them are returned in
    // the order of the lines.
    QTest::newRow("two holders of a shared lock") << "1: FLOCK  ADVISORY  READ 10 fd:01:100 0 EOF\n"
                                                     "2: FLOCK  ADVISORY  READ 11 fd:01:100 0 EOF\n"
                                                  << QList<int>{10, 11};
    // One line ends after its first word and the other has no numeric PID. Both are skipped
    // without an error.
    QTest::newRow("garbage") << "FLOCK\n1: FLOCK ADVISORY WRITE x fd:01:100 0 EOF\n"
                             << QList<int>{};
}

void PortDiagnosisTest::lockHolders() {
    QFETCH(QString, locks);
    QFETCH(QList<int>, pids);
    // /proc/locks prints the device numbers in hexadecimal and the inode in decimal, so 0xfd, 0x01
    // and 100 correspond to "fd:01:100".
    const FileStatus file{S_IFREG, 0, 0, 0xfd, 0x01, 100};
    const std::vector<int> found = flockHolders(locks.toStdString(), file);
    QCOMPARE(QList<int>(found.begin(), found.end()), pids);
}

void PortDiagnosisTest::fileCapabilities_data() {
    QTest::addColumn<QByteArray>("attribute");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("rawio");
    QTest::addColumn<bool>("effective");

    const auto bytes = [](const std::string& text) { return QByteArray::fromStdString(text); };
    QTest::newRow("none") << QByteArray() << false << false << false;
    QTest::newRow("cap_sys_rawio+ep") << bytes(rawioCapability(true)) << true << true << true;
    QTest::newRow("cap_sys_rawio+p") << bytes(rawioCapability(false)) << true << true << false;
    std::string other = rawioCapability(true);
    // Clearing byte 6 removes bit 17. Bit 10 lies in byte 4 + 10 / 8 = 5 with the value 1 << 2 =
    // 4. The effective flag stays set, so the row expects effective without rawio.
    other[6] = 0;
    other[5] = 4; // bit 10: CAP_NET_BIND_SERVICE
    QTest::newRow("another capability") << bytes(other) << true << false << true;
    // The explicit length is needed because the literal contains zero bytes and would otherwise
    // end at the first. Only the header is there, with a valid revision and flag but no masks, so
    // the attribute counts as absent and its flag is ignored.
    QTest::newRow("cut short") << QByteArray("\x01\x00\x00\x02", 4) << false << false << false;
}

void PortDiagnosisTest::fileCapabilities() {
    QFETCH(QByteArray, attribute);
    QFETCH(bool, present);
    QFETCH(bool, rawio);
    QFETCH(bool, effective);
    const FileCapability capability = parseFileCapability(attribute.toStdString());
    QCOMPARE(capability.present, present);
    QCOMPARE(capability.rawio, rawio);
    QCOMPARE(capability.effective, effective);
}

void PortDiagnosisTest::hardwareBehindAPort_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("bus");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("ids");
    QTest::addColumn<QString>("driver");

    QTest::newRow("a motherboard port")
        << Change([](FakeMachine&) {}) << int(BusDevice::Bus::None) << ""
        << "0000:0000"
        << "";
    // The link under /sys/bus/parport is removed, so the card must be found through the class
    // directory's "device" link, whose last component is the PCI address. The ids are read from
    // the files there, written with 0x, and the driver from the link's last component.
    QTest::newRow("an older kernel's class link to the card") << Change([](FakeMachine& m) {
        m.links.erase("/sys/bus/parport/devices/parport0");
        m.addLink("/sys/class/parport/parport0", "");
        m.addLink("/sys/class/parport/parport0/device", "../../../0000:05:01.0");
        m.addFile("/sys/bus/pci/devices/0000:05:01.0/vendor", "0x9710\n");
        m.addFile("/sys/bus/pci/devices/0000:05:01.0/device", "0x9865\n");
        m.addLink("/sys/bus/pci/devices/0000:05:01.0/driver", "../parport_serial");
    }) << int(BusDevice::Bus::Pci) << "0000:05:01.0"
                                                              << "9710:9865"
                                                              << "parport_serial";
    // The path also runs through 0000:00:14.0, a PCI device, but the USB part nearer to the port
    // is what counts. 1-2:1.0 is an interface of the device 1-2: the ids are in the device's
    // directory, the driver link in the interface's.
    QTest::newRow("a USB adapter that is a parallel port (uss720)") << Change([](FakeMachine& m) {
        m.links["/sys/bus/parport/devices/parport0"] =
            "../../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/parport0";
        m.addFile("/sys/bus/usb/devices/1-2/idVendor", "1293\n");
        m.addFile("/sys/bus/usb/devices/1-2/idProduct", "0002\n");
        m.addLink("/sys/bus/usb/devices/1-2:1.0/driver", "../uss720");
    }) << int(BusDevice::Bus::Usb) << "1-2"
                                                                    << "1293:0002"
                                                                    << "uss720";
}

void PortDiagnosisTest::hardwareBehindAPort() {
    QFETCH(Change, change);
    QFETCH(int, bus);
    QFETCH(QString, address);
    QFETCH(QString, ids);
    QFETCH(QString, driver);

    FakeMachine machine = healthyMachine();
    change(machine);
    FakePortSystem system(machine);
    const PortSurvey survey = surveyPorts(system);
    // Guards the next line, which dereferences the pointer. The reference taken there points into
    // the survey, so the survey has to stay alive to the end of the test.
    QVERIFY(survey.port(0));
    const BusDevice& hardware = survey.port(0)->hardware;
    QCOMPARE(int(hardware.bus), bus);
    QCOMPARE(str(hardware.address), address);
    // Padding to four digits makes the numbers match the usual notation: 0x0002 becomes "0002",
    // and a port with no known device gives "0000:0000".
    QCOMPARE(QString::asprintf("%04x:%04x", hardware.vendor, hardware.product), ids);
    QCOMPARE(str(hardware.driver), driver);
}

// Starts without a GUI application, so the tests need no display. The generated .moc has to be
// included after the class because its Q_OBJECT stands in this source file and not in a header.
QTEST_GUILESS_MAIN(PortDiagnosisTest)
#include "tst_port_diagnosis.moc"
