// `lptctl doctor`, `lptctl ports` and the --port forms over the fake system: what they print,
// the exit status of the first blocking problem, and that they change nothing on the machine.
#include "environment.h"
#include "fake_parport_tree.h"
#include "fake_port_system.h"
#include "fake_timing.h"
#include "lptctl.h"
#include "texts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <sstream>

using Change = std::function<void(FakeMachine&)>;
// A table column can hold a function once its type is known to Qt's metatype system;
// addColumn<Change> and QFETCH below rely on it. The macro specialises a Qt template, so it has to
// stand outside the unnamed namespace and before the first use.
Q_DECLARE_METATYPE(Change)

namespace {

// What one invocation leaves behind. The two streams are kept apart because the tests tell a
// report from a refusal by them: a report leaves err empty, a refusal leaves out empty.
struct Run {
    int status = -1;
    QString out;
    QString err;
};

// lptctl over the fake machine, as main() puts it together.
struct Bench {
    // Tests alter this before run(). The system made there works on this same object, so its log
    // can be read after the run to see what was done to the machine.
    FakeMachine machine = healthyMachine();
    std::atomic<bool> stop{false};
    FakeTiming timing;
    // Stays empty until a command asks for a port, which keeps "never asked" apart from "asked for
    // port 0".
    std::optional<unsigned> acquired;
    int drops = 0;
    // The answer of the fake privilege drop; false plays a drop that failed, after which the
    // command must not go on to print its report.
    bool dropSucceeds = true;
    bool probeRightsAtDrop = false; // whether the port was still held when privileges went
    // An errno, or 0 for registers that keep working. It takes effect after the claim, so the port
    // is taken normally and then fails.
    int registerErrorOnceClaimed = 0;

    // Runs one command line against the machine and collects its status and output. Words are
    // split at spaces, so an argument can't contain one. The members acquired and drops are not
    // reset here, which is why a test that needs a second, independent run makes a second Bench.
    Run run(const QString& args) {
        FakePortSystem system(machine);
        std::ostringstream out;
        std::ostringstream err;
        // The members are filled by position, so this list must follow the order in
        // CliEnvironment. The lambdas hold references to this stack frame, so env must not be used
        // after run() returns.
        CliEnvironment env{[&](unsigned number) {
                               acquired = number;
                               // The real acquirePort() runs here over the fake system, so the
                               // choice between paths to the port and the reasons for a refusal
                               // are the program's own and not the test's.
                               AcquiredPort port =
                                   acquirePort(RawRights::CallingThread, system, number);
                               // Set after acquirePort() has returned. Set earlier, the error
                               // could already show while the port is being taken, and the test
                               // would see a refused port instead of one that stopped answering.
                               if (registerErrorOnceClaimed)
                                   machine.registerError = registerErrorOnceClaimed;
                               return port;
                           },
                           [&] {
                               ++drops;
                               // Sampled inside the callback because the order is what counts:
                               // after the run nothing would tell whether a descriptor was closed
                               // before or after the drop.
                               probeRightsAtDrop = !machine.openFds.empty();
                               return dropSucceeds;
                           },
                           timing,
                           stop,
                           out,
                           err,
                           {},
                           system};
        // The first word is the program's name, as in argv. "doctor --port LPT2" thus becomes four
        // words: lptctl, doctor, --port, LPT2.
        std::vector<std::string> line{"lptctl"};
        for (const QString& word : args.split(' ', Qt::SkipEmptyParts))
            line.push_back(word.toStdString());
        Run result;
        result.status = runLptctl(line, env);
        result.out = QString::fromStdString(out.str());
        result.err = QString::fromStdString(err.str());
        return result;
    }
};

// The session's groups, the account's groups and the refusal to open the node are set together, so
// that they describe one machine: a user who was never added to the group. Changing one alone
// would give the survey and the open contradicting answers.
void outsideTheGroup(FakeMachine& m) {
    m.identity.sessionGroups = {userId};
    m.userGroups["user"] = {userId};
    m.openError["/dev/parport0"] = EACCES;
}

// Trimming comes first because the output ends with a newline, and splitting it as it is would
// give an empty last piece. For empty text the result is an empty string.
QString lastLine(const QString& text) {
    return text.trimmed().split('\n').last();
}

} // namespace

// QTest calls the private slots in turn; a slot ending in _data fills the table for the test of
// the same name, which then runs once per row. Each test builds its own Bench, so nothing carries
// over between tests or rows.
class LptctlDoctorTest : public QObject {
    Q_OBJECT

private slots:
    void healthyReport();
    void firstBlockingProblem_data();
    void firstBlockingProblem();
    void json();
    void probesBeforeGivingUpPrivileges();
    void simulatedPortHasNothingToCheck();
    void portForms_data();
    void portForms();
    void portsShowWhatHoldsEach();
    void portsJson();
};

// The whole text is compared, so a changed word, mark or order of checks shows up here. Other
// tests look at single lines.
void LptctlDoctorTest::healthyReport() {
    Bench bench;
    const Run run = bench.run("doctor");
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(run.err, QString());
    // Eleven checks and then the verdict, in the same order as the keys in json(). A dash marks a
    // check that doesn't count for this machine; json() sees the PCI one as "skipped". The ECP
    // address is the base plus 0x400: 0x378 gives 0x778.
    QCOMPARE(run.out, "Порт /dev/parport0:\n"
                      "✓ Модули ядра: загружены: parport, parport_pc, ppdev\n"
                      "✓ Порты ядра: parport0: 0x378, ECP 0x778, IRQ 7, режимы "
                      "PCSPP,TRISTATE,COMPAT,EPP,ECP\n"
                      "✓ Устройство: /dev/parport0: владелец root, группа lp, права 0660\n"
                      "✓ Группа: user в группе lp\n"
                      "✓ Кто держит порт: свободен\n"
                      "– Платы PCI: плат с параллельным портом (класс 0x0701) нет\n"
                      "– USB-адаптеры принтера: нет\n"
                      "– Право на прямой доступ: не нужно: есть /dev/parport0; у этого процесса "
                      "CAP_SYS_RAWIO: нет; /usr/bin/lptctl: нет; /usr/bin/lptpanel: нет\n"
                      "✓ Блокировка ядра: нет (none)\n"
                      "✓ Другая копия: ни одна копия lptpanel или lptctl не держит порт\n"
                      "✓ Проверка порта: /dev/parport0 открыт и прошёл проверку\n"
                      "Итог: /dev/parport0 можно использовать.\n");
}

// Each row starts from the healthy machine, breaks something and names the status, the last line
// and one line with a remedy. The remedy is matched as a whole line, so its four leading spaces
// belong to the expected text.
void LptctlDoctorTest::firstBlockingProblem_data() {
    QTest::addColumn<Change>("change");
    QTest::addColumn<QString>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("verdict"); // the report's last line
    QTest::addColumn<QString>("fix");     // a line of the report; empty: none asked for

    QTest::newRow("healthy") << Change([](FakeMachine&) {}) << "doctor" << exit_status::Ok
                             << "Итог: /dev/parport0 можно использовать."
                             << "";
    // The exclusive claim alone is refused and the shared one still works, so the port stays
    // usable and the status is Ok, while the remedy is printed all the same. The row "lp printing"
    // refuses both claims and gets a blocking status.
    QTest::newRow("lp registered: usable, with a note")
        << Change([](FakeMachine& m) {
               m.addFile(std::string(sysctl) + "/parport0/devices/lp/timeslice", "200\n");
               m.exclusiveClaimError = ENXIO;
           })
        << "doctor" << exit_status::Ok
        << "Итог: /dev/parport0 можно использовать; отмеченное ✗ стоит исправить."
        << "    исправить: sudo modprobe -r lp";
    // parport_pc stays loaded and owns the registers, hence OwnedByDriver. With no module loaded
    // at all, as in a later row, the raw path is tried and its own refusal gives the status.
    QTest::newRow("no ppdev")
        << Change([](FakeMachine& m) {
               withoutPpdev(m);
               m.openError.erase("/dev/parport0");
           })
        << "doctor" << exit_status::OwnedByDriver
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Модули ядра: не "
           "загружены: ppdev."
        << "    исправить: sudo modprobe ppdev";
    // The user is in the right group, but the group has no rights on the node, so the device check
    // blocks first and the remedy is chmod rather than adduser. Mode and open error are both set
    // because the survey reads one and the open meets the other.
    QTest::newRow("device mode 0600, the user in lp")
        << Change([](FakeMachine& m) {
               m.statuses["/dev/parport0"] = node(0600);
               m.openError["/dev/parport0"] = EACCES;
           })
        << "doctor" << exit_status::PermissionDenied
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Устройство: "
           "/dev/parport0: владелец root, группа lp, права 0600; группа lp не может ни читать, "
           "ни писать."
        << "    исправить: sudo chmod g+rw /dev/parport0";
    // The status is the same as for mode 0600; only the check named in the verdict and the remedy
    // tell the two causes apart.
    QTest::newRow("a user outside the group")
        << Change(outsideTheGroup) << "doctor" << exit_status::PermissionDenied
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Группа: user не в группе "
           "lp."
        << "    исправить: sudo adduser user lp, затем выйдите из сеанса и войдите снова";
    QTest::newRow("lp printing")
        << Change([](FakeMachine& m) {
               m.files[std::string(sysctl) + "/parport0/devices/active"] = "lp\n";
               m.addFile(std::string(sysctl) + "/parport0/devices/lp/timeslice", "200\n");
               m.exclusiveClaimError = ENXIO;
               m.sharedClaimError = ENXIO;
           })
        << "doctor" << exit_status::HeldByOtherProgram
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Кто держит порт: занят "
           "драйвером принтера lp (идёт печать)."
        << "    исправить: sudo modprobe -r lp";
    // The name and number in the verdict are put together from two places: the line in /proc/locks
    // gives PID 4242, and that process's comm file gives lptpanel. The refused flock by itself
    // would not say who holds the port.
    QTest::newRow("another copy")
        << Change([](FakeMachine& m) {
               m.flockError = EWOULDBLOCK;
               m.files["/proc/locks"] += "2: FLOCK  ADVISORY  WRITE 4242 00:05:100 0 EOF\n";
               m.addFile("/proc/4242/comm", "lptpanel\n");
           })
        << "doctor" << exit_status::UsedByOtherCopy
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Другая копия: lptpanel "
           "(PID 4242) держит /dev/parport0."
        << "    исправить: Закройте lptpanel (PID 4242) или: kill 4242";
    QTest::newRow("only a USB printer adapter")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.openError.erase("/dev/parport0");
               addUsbPrinterAdapter(m);
           })
        << "doctor" << exit_status::PrinterOnlyAdapter
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — USB-адаптеры принтера: "
           "067b:2305 «IEEE-1284 Controller» (1-1, драйвер usblp, /dev/usb/lp0): только "
           "протокол принтера."
        << "    исправить: " + QString::fromUtf8(texts::FixUsbPrinter);
    // The verdict and the remedy belong to different checks here: the first cause is the missing
    // modules, while the expected line is the one that grants raw access.
    QTest::newRow("no driver at all, raw access refused")
        << Change([](FakeMachine& m) {
               withoutAnyModule(m);
               m.openError.erase("/dev/parport0");
               m.iopermError = EPERM;
           })
        << "doctor" << exit_status::RawAccessRefused
        << "Итог: /dev/parport0 использовать нельзя. Первая причина — Модули ядра: не "
           "загружены: parport_pc, ppdev."
        << "    исправить: sudo setcap cap_sys_rawio+ep /usr/bin/lptctl cap_sys_rawio+ep "
           "/usr/bin/lptpanel";
    // The card is there without a driver, so the kernel has a single port and LPT2 names none.
    // That is a usage error: the last line is looked for on stderr, and no report is expected.
    QTest::newRow("LPT2 with one port: refused before anything is taken")
        << Change([](FakeMachine& m) { addPciCard(m, false, true); }) << "doctor --port LPT2"
        << exit_status::BadUsage << "Справка: lptctl --help"
        << "";
    // A plain number gets past the lookup even when no such port is registered, so this is NoPort
    // with a full report and not BadUsage. In the remedy the first item of each list keeps
    // parport0 (0x378, 0x778, IRQ 7) and the second adds the card (0xd010, 0xd000, none).
    QTest::newRow("a PCIe card without a driver, asked for as port 1")
        << Change([](FakeMachine& m) { addPciCard(m, false, true); }) << "doctor --port 1"
        << exit_status::NoPort
        << "Итог: /dev/parport1 использовать нельзя. Первая причина — Платы PCI: 0000:03:00.0 "
           "(1c00:3050): без драйвера."
        << "    исправить: sudo modprobe -r ppdev parport_pc && sudo modprobe parport_pc "
           "io=0x378,0xd010 io_hi=0x778,0xd000 irq=7,none && sudo modprobe ppdev";
    // The kernel gives addresses in decimal with a tab between them: 53264 is 0xD010 and 53248 is
    // 0xD000. IRQ -1 is printed as absent. The second node gets an inode of its own, so the two
    // devices can be told apart.
    QTest::newRow("a PCIe card's port by its address")
        << Change([](FakeMachine& m) {
               addPciCard(m, true, true);
               registerPort(m, 1, "53264\t53248", "-1");
               m.addStatus("/dev/parport1", node(0660, 0, lpGroup, nodeInode + 1));
               m.openError["/dev/parport1"] = 0;
           })
        << "doctor --port 0xD010" << exit_status::Ok << "Итог: /dev/parport1 можно использовать."
        << "    parport1: 0xd010, ECP 0xd000, IRQ нет, режимы PCSPP,TRISTATE,COMPAT,EPP,ECP";
    // The marker in the arguments is for the test and not an option of lptctl. The survey finds
    // nothing wrong, so the verdict names no first cause and no remedy is expected.
    QTest::newRow("taken, then every access fails")
        << Change([](FakeMachine&) {}) << "doctor --registers-die" << exit_status::StoppedAnswering
        << "Итог: /dev/parport0 использовать нельзя."
        << "";
}

// The report ends with the first blocking problem, and the exit status is that problem's, as
// any other command would give for it.
void LptctlDoctorTest::firstBlockingProblem() {
    QFETCH(Change, change);
    QFETCH(QString, args);
    QFETCH(int, status);
    QFETCH(QString, verdict);
    QFETCH(QString, fix);

    Bench bench;
    change(bench.machine);
    // The marker is removed together with the space before it, so lptctl sees plain "doctor". It
    // turns into an EIO that starts once the port has been taken.
    if (args.contains("--registers-die")) {
        args.remove(" --registers-die");
        bench.registerErrorOnceClaimed = EIO;
    }
    const Run run = bench.run(args);
    QCOMPARE(run.status, status);
    QCOMPARE(lastLine(status == exit_status::BadUsage ? run.err : run.out), verdict);
    // Splitting into lines and looking for an equal one is stricter than searching the text: a
    // remedy with something added before or after it would not pass.
    if (!fix.isEmpty())
        QVERIFY2(run.out.split('\n').contains(fix), qPrintable(run.out));
    // It changes nothing but what the probe writes, as the window's start does: data low.
    for (const QString& call : bench.machine.log)
        QVERIFY2(!call.startsWith("PPWDATA") || call == "PPWDATA 0x00", qPrintable(call));
    // Privileges are given up exactly once even when the port can't be used, and a problem found
    // is part of the report, so stderr stays empty. A usage error speaks on stderr and is left out
    // of these two checks.
    if (status != exit_status::BadUsage) {
        QCOMPARE(bench.drops, 1);
        QCOMPARE(run.err, QString());
    }
}

void LptctlDoctorTest::json() {
    Bench bench;
    outsideTheGroup(bench.machine);
    const Run run = bench.run("doctor --json");
    QCOMPARE(run.status, exit_status::PermissionDenied);
    QJsonParseError error{};
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    // A single newline in the output: the JSON is not spread over several lines, as an indented
    // document would be.
    QCOMPARE(run.out.count('\n'), 1);
    QCOMPARE(report["port"].toString(), "/dev/parport0");
    // The default is true on purpose: if the key were missing, the comparison with false would
    // fail instead of passing by accident.
    QCOMPARE(report["usable"].toBool(true), false);
    QCOMPARE(report["exit_status"].toInt(), exit_status::PermissionDenied);
    QCOMPARE(report["first_blocking"].toString(), "group");
    const QJsonArray checks = report["checks"].toArray();
    QStringList keys;
    for (const auto& check : checks)
        keys << check.toObject()["check"].toString();
    // The order matters as well as the set, since the checks below are picked by index: 0 is
    // modules, 3 is group, 5 is pci.
    QCOMPARE(keys, (QStringList{"modules", "ports", "device", "group", "holder", "pci", "usb",
                                "rawio", "lockdown", "copy", "probe"}));
    const QJsonObject group = checks[3].toObject();
    QCOMPARE(group["verdict"].toString(), "problem");
    QCOMPARE(group["title"].toString(), "Группа");
    QCOMPARE(group["seen"].toString(), "user не в группе lp");
    QCOMPARE(group["fix"].toString(),
             "sudo adduser user lp, затем выйдите из сеанса и войдите снова");
    QVERIFY(checks[0].toObject()["fix"].isNull());
    QCOMPARE(checks[5].toObject()["verdict"].toString(), "skipped");

    Bench healthy;
    const QJsonObject ok =
        QJsonDocument::fromJson(healthy.run("doctor --json").out.toUtf8()).object();
    QCOMPARE(ok["usable"].toBool(), true);
    // On a const object a missing key reads as undefined, which isNull() does not accept, so the
    // key must be present with the value null.
    QVERIFY(ok["first_blocking"].isNull());
}

// The survey and the probe see the machine as the start did; the report is written once the
// privileges are given up, and with none kept, not at all.
void LptctlDoctorTest::probesBeforeGivingUpPrivileges() {
    Bench bench;
    QCOMPARE(bench.run("doctor").status, exit_status::Ok);
    // Without --port the command takes port 0. Comparing with an optional also fails if no port
    // was asked for at all.
    QCOMPARE(bench.acquired, std::optional<unsigned>(0));
    QCOMPARE(bench.drops, 1);
    QVERIFY(!bench.probeRightsAtDrop); // the port was let go before

    Bench kept;
    // With a failed drop the run ends in Failure. The empty stdout shows that the report is not
    // written before the result of the drop is known.
    kept.dropSucceeds = false;
    const Run run = kept.run("doctor");
    QCOMPARE(run.status, exit_status::Failure);
    QCOMPARE(run.out, QString());
    QVERIFY(run.err.contains("не удалось отказаться от привилегий"));
}

// The simulated port has no modules, node or group to look at, so doctor refuses it as a usage
// error, and the empty acquired shows that this happens before a port is asked for.
void LptctlDoctorTest::simulatedPortHasNothingToCheck() {
    Bench bench;
    const Run run = bench.run("doctor --port sim");
    QCOMPARE(run.status, exit_status::BadUsage);
    QCOMPARE(run.out, QString());
    QVERIFY(run.err.startsWith("lptctl: doctor проверяет порт машины"));
    QVERIFY(!bench.acquired);
}

// The machine has parport0 at 0x378 and parport1 at 0xD010. LPT names count from 1 and ports from
// 0, so LPT1 is port 0 and "lpt2", in small letters, is port 1. "1" is a port number, while
// "53264" is the address 0xD010 in decimal.
void LptctlDoctorTest::portForms_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("acquired"); // -1: refused before the port is taken
    QTest::addColumn<QString>("err");

    QTest::newRow("a number") << "1" << 1 << "";
    QTest::newRow("the motherboard's address") << "0x378" << 0 << "";
    QTest::newRow("Windows' hex") << "378h" << 0 << "";
    QTest::newRow("a PCIe card's address") << "0xD010" << 1 << "";
    QTest::newRow("the same in decimal") << "53264" << 1 << "";
    QTest::newRow("LPT1") << "LPT1" << 0 << "";
    QTest::newRow("LPT2") << "lpt2" << 1 << "";
    QTest::newRow("an address with no port")
        << "0x2f8" << -1
        << "lptctl: по адресу 0x2f8 нет параллельного порта. Порты ядра: parport0 (0x378, LPT1), "
           "parport1 (0xd010, LPT2). Что с портами: lptctl doctor. Ничего не записано.\n"
           "Справка: lptctl --help\n";
    QTest::newRow("LPT3 not there")
        << "LPT3" << -1
        << "lptctl: порта LPT3 нет. Порты ядра: parport0 (0x378, LPT1), parport1 (0xd010, LPT2). "
           "Что с портами: lptctl doctor. Ничего не записано.\nСправка: lptctl --help\n";
    // LPT5 lies outside LPT1…LPT4, so the message explains the accepted forms. LPT3 above has a
    // valid form but no port behind it, and gets the list of existing ports instead.
    QTest::newRow("no port at all")
        << "LPT5" << -1
        << "lptctl: «LPT5» — не порт (номер N, /dev/parportN, адрес вроде 0x378, LPT1…LPT4 или "
           "sim). Ничего не записано.\nСправка: lptctl --help\n";
}

// Every verb takes the port as users name it, looked up before anything is opened.
void LptctlDoctorTest::portForms() {
    QFETCH(QString, port);
    QFETCH(int, acquired);
    QFETCH(QString, err);

    Bench bench;
    registerPort(bench.machine, 1, "53264\t0", "-1");
    bench.machine.addStatus("/dev/parport1", node(0660, 0, lpGroup, nodeInode + 1));
    bench.machine.openError["/dev/parport1"] = 0;
    const Run run = bench.run("--port " + port + " read");
    QCOMPARE(bench.acquired ? int(*bench.acquired) : -1, acquired);
    QCOMPARE(run.status, acquired < 0 ? exit_status::BadUsage : exit_status::Ok);
    QCOMPARE(run.err, err);
    // A refused name must leave no entry in the machine's log that begins with "open": the lookup
    // goes by what the kernel lists, without touching a device.
    if (acquired < 0)
        QVERIFY(bench.machine.log.filter(QRegularExpression("^open")).isEmpty());
}

// Each port with its LPT name, device, addresses, IRQ, modes, holder, whether this user may
// open it and the card behind it; the USB printer adapters after them.
void LptctlDoctorTest::portsShowWhatHoldsEach() {
    Bench bench;
    FakeMachine& m = bench.machine;
    // The kernel knows the holder just as ppdev0. The process behind it comes from the lock line
    // and the comm file set next, and the two show together as "ppdev0 lptpanel (PID 4242)".
    m.files[std::string(sysctl) + "/parport0/devices/active"] = "ppdev0\n";
    m.addFile(std::string(sysctl) + "/parport0/devices/ppdev0/timeslice", "200\n");
    m.files["/proc/locks"] += "2: FLOCK  ADVISORY  WRITE 4242 00:05:100 0 EOF\n";
    m.addFile("/proc/4242/comm", "lptpanel\n");
    addPciCard(m, true, true);
    registerPort(m, 1, "53264\t53248", "-1");
    m.addStatus("/dev/parport1", node(0660, 0, lpGroup, nodeInode + 1));
    // An access error rather than an open error: the listing tells whether the user may open the
    // node without opening it, and at the end of the test no port has been acquired.
    m.accessError["/dev/parport1"] = EACCES;
    addUsbPrinterAdapter(m);

    const Run run = bench.run("ports");
    QCOMPARE(run.status, exit_status::Ok);
    QCOMPARE(run.out,
             "parport0  LPT1  /dev/parport0  адрес 0x378 ECP 0x778  IRQ 7  режимы "
             "PCSPP,TRISTATE,COMPAT,EPP,ECP  занят: ppdev0 lptpanel (PID 4242)  устройства: "
             "ppdev0  открыть можно\n"
             "parport1  LPT2  /dev/parport1  адрес 0xd010 ECP 0xd000  IRQ нет  режимы "
             "PCSPP,TRISTATE,COMPAT,EPP,ECP  свободен  открыть нельзя (EACCES)  PCI 0000:03:00.0 "
             "1c00:3050 parport_pc\n"
             "lp0  /dev/usb/lp0  printer-only: USB-адаптер принтера, драйвер usblp даёт только "
             "печать, не линии  USB 1-1 067b:2305 usblp\n");
    QVERIFY(!bench.acquired);
}

void LptctlDoctorTest::portsJson() {
    Bench bench;
    addPciCard(bench.machine, true, true);
    // The port is registered without a device node, unlike in the test above. What can't be known
    // without a node, such as can_open, is then null and not false. The second address is 0 and
    // the IRQ is -1, which becomes null.
    registerPort(bench.machine, 1, "53264\t0", "-1");
    addUsbPrinterAdapter(bench.machine);
    const Run run = bench.run("ports --json");
    QCOMPARE(run.status, exit_status::Ok);
    QJsonParseError error{};
    const QJsonObject list = QJsonDocument::fromJson(run.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    const QJsonArray ports = list["ports"].toArray();
    // The USB printer adapter is not counted here: it has no lines to drive and comes in a list of
    // its own, usb_printers.
    QCOMPARE(ports.size(), 2);
    const QJsonObject first = ports[0].toObject();
    QCOMPARE(first["name"].toString(), "parport0");
    QCOMPARE(first["lpt"].toString(), "LPT1");
    QCOMPARE(first["device"].toString(), "/dev/parport0");
    // Addresses are JSON numbers, not hex text as in the plain listing, while the card's vendor
    // stays a string of hex digits.
    QCOMPARE(first["base"].toInt(), 0x378);
    QCOMPARE(first["ecp_base"].toInt(), 0x778);
    QCOMPARE(first["irq"].toInt(), 7);
    QCOMPARE(first["modes"].toArray().first().toString(), "PCSPP");
    QCOMPARE(first["active"].toString(), "none");
    QCOMPARE(first["can_open"].toBool(), true);
    QVERIFY(first["hardware"].isNull());
    const QJsonObject card = ports[1].toObject();
    QVERIFY(card["device"].isNull()); // no ppdev node for it
    QVERIFY(card["irq"].isNull());
    QVERIFY(card["can_open"].isNull());
    QCOMPARE(card["hardware"]["bus"].toString(), "pci");
    QCOMPARE(card["hardware"]["vendor"].toString(), "1c00");
    QCOMPARE(card["hardware"]["driver"].toString(), "parport_pc");
    const QJsonObject adapter = list["usb_printers"].toArray().first().toObject();
    QCOMPARE(adapter["device"].toString(), "/dev/usb/lp0");
    QCOMPARE(adapter["usb"]["name"].toString(), "IEEE-1284 Controller");
}

// A core application without a GUI is enough for these tests. The class carries Q_OBJECT inside a
// .cpp file, so the moc output has to be included after its definition.
QTEST_GUILESS_MAIN(LptctlDoctorTest)
#include "tst_lptctl_doctor.moc"
