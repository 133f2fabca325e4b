/*
 * Checks the text that portHint and systemErrorText produce, by comparing strings or looking for
 * fragments in them. A table function whose name ends in _data fills rows, and Qt Test runs the
 * slot of the same name once per row, where QFETCH takes the columns by their names. The expected
 * Russian fragments are written out here, so rewording a hint means changing these rows as well.
 * One test compiles a locale into a temporary directory and points the process at it through the
 * environment, which it must undo before it ends.
 */
#include "port_hints.h"
#include "texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>

// Table columns carry their values through Qt's meta-type system, so the types used as columns are
// declared to it. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(PortProblem)
Q_DECLARE_METATYPE(PpdevCall)
Q_DECLARE_METATYPE(LockFault)

namespace {

// Fills the first two fields of the state and leaves the rest at their defaults. Tests that need a
// failed call or a lock fault build the state themselves. An osError of 0 means that there is no
// system error to report.
QString hintFor(unsigned portNumber, PortProblem problem, int osError = 0) {
    return QString::fromStdString(portHint(portNumber, {problem, osError}));
}

} // namespace

class TestPortHints : public QObject {
    Q_OBJECT

private slots:
    void namesTheDeviceTried_data();
    void namesTheDeviceTried();
    void firstPortIsTheWindows();
    void failedCallIsNamed_data();
    void failedCallIsNamed();
    void unfitLockIsNamed_data();
    void unfitLockIsNamed();
    void stoppedAnsweringGivesTheSystemError();
    void systemErrorWithoutTranslation_data();
    void systemErrorWithoutTranslation();
    void systemErrorInRussian();
};

void TestPortHints::namesTheDeviceTried_data() {
    QTest::addColumn<unsigned>("portNumber");
    QTest::addColumn<PortProblem>("problem");
    QTest::addColumn<QString>("device"); // the device the hint names; empty: none
    QTest::addColumn<bool>("rawRange");  // whether it speaks of 0x378-0x37A

    using P = PortProblem;
    QTest::newRow("first port missing") << 0U << P::NoPort << "/dev/parport0" << true;
    QTest::newRow("second port missing: no raw path")
        << 1U << P::NoPort << "/dev/parport1" << false;
    // A number of two digits shows that it is written whole: the pattern takes all the digits, so
    // a hint that said /dev/parport1 would not match /dev/parport10.
    QTest::newRow("tenth port missing") << 10U << P::NoPort << "/dev/parport10" << false;
    QTest::newRow("first port, group lp") << 0U << P::PermissionDenied << "/dev/parport0" << false;
    QTest::newRow("third port, group lp") << 2U << P::PermissionDenied << "/dev/parport2" << false;
    QTest::newRow("second port, another copy") << 1U << P::UsedByOtherCopy << "" << false;
    QTest::newRow("second port, another program") << 1U << P::HeldByOtherProgram << "" << false;
    QTest::newRow("raw access refused") << 0U << P::RawAccessRefused << "/dev/parport0" << true;
    // Unlike the two rows around it, this hint must leave the raw registers out although it is
    // about port 0.
    QTest::newRow("locked-down kernel") << 0U << P::KernelLockdown << "/dev/parport0" << false;
    QTest::newRow("range owned by a driver") << 0U << P::OwnedByDriver << "/dev/parport0" << true;
    QTest::newRow("first port, only a USB printer adapter")
        << 0U << P::PrinterOnlyAdapter << "" << false;
    QTest::newRow("second port, only a USB printer adapter")
        << 1U << P::PrinterOnlyAdapter << "" << false;
    // A problem of None still has to give a hint, since the test refuses an empty one for any row.
    QTest::newRow("second port taken, probe failed") << 1U << P::None << "" << false;
    QTest::newRow("second port, a call on it failed")
        << 1U << P::DeviceFailed << "/dev/parport1" << false;
    QTest::newRow("raw registers' lock unfit")
        << 0U << P::RawLockUnusable << "/dev/parport0" << true;
}

// A hint names no other ppdev device than the one tried, and the raw registers only where the
// first port's raw path was tried.
void TestPortHints::namesTheDeviceTried() {
    QFETCH(unsigned, portNumber);
    QFETCH(PortProblem, problem);
    QFETCH(QString, device);
    QFETCH(bool, rawRange);

    const QString hint = hintFor(portNumber, problem);
    QVERIFY(!hint.isEmpty());
    // A pair of braces left in the text would be a placeholder that got no value.
    QVERIFY2(!hint.contains("{}"), qPrintable(hint));
    const QRegularExpression anyDevice(R"(/dev/parport\d+)");
    QStringList named;
    // Collects every mention in order, repeats included. A hint that names the right device twice
    // therefore fails just like one that names a wrong device.
    for (const QRegularExpressionMatch& match : anyDevice.globalMatch(hint))
        named << match.captured();
    // Where no device is expected the list itself must be empty, not a list that holds one empty
    // string.
    QCOMPARE(named, device.isEmpty() ? QStringList() : QStringList{device});
    QCOMPARE(hint.contains("0x378"), rawRange);
}

// The overload without a port number must give the same text as port 0, here for four problems
// with EPERM as the system error.
void TestPortHints::firstPortIsTheWindows() {
    for (const PortProblem problem : {PortProblem::NoPort, PortProblem::PermissionDenied,
                                      PortProblem::OwnedByDriver, PortProblem::PrinterOnlyAdapter})
        QCOMPARE(portHint({problem, EPERM}), portHint(0, {problem, EPERM}));
    QVERIFY(hintFor(0, PortProblem::PrinterOnlyAdapter).contains("usblp"));
    QVERIFY(hintFor(0, PortProblem::PrinterOnlyAdapter).contains("PCIe"));
}

// An existing device whose open, lock or ioctl fails is no missing port: the hint says which
// call failed on which device, and why.
void TestPortHints::failedCallIsNamed_data() {
    // The expected names include their parentheses, so that the word «open» elsewhere in a hint
    // cannot satisfy the check.
    QTest::addColumn<PpdevCall>("call");
    QTest::addColumn<QString>("named");
    QTest::newRow("open") << PpdevCall::Open << "(open)";
    QTest::newRow("flock") << PpdevCall::Lock << "(flock)";
    QTest::newRow("PPEXCL") << PpdevCall::Exclusive << "(ioctl PPEXCL)";
    QTest::newRow("PPCLAIM") << PpdevCall::Claim << "(ioctl PPCLAIM)";
    QTest::newRow("PPWCONTROL") << PpdevCall::Control << "(ioctl PPWCONTROL)";
}

void TestPortHints::failedCallIsNamed() {
    QFETCH(PpdevCall, call);
    QFETCH(QString, named);
    // Port 2 is used so that a hint which fell back to the first port would fail the check of its
    // opening words.
    const QString hint = QString::fromStdString(
        portHint(2, {.problem = PortProblem::DeviceFailed, .osError = EIO, .failedCall = call}));
    QVERIFY2(hint.startsWith("Устройство /dev/parport2 есть"), qPrintable(hint));
    QVERIFY2(hint.contains(named), qPrintable(hint));
    QVERIFY(!hint.contains("не найден"));
    QVERIFY(!hint.contains("нет устройства"));
    // The system's reason must be the last thing in the hint, on a line of its own.
    QVERIFY(hint.endsWith("\n" + QString::fromStdString(systemErrorNote(EIO))));
}

// Whatever is wrong with the raw registers' lock, the hint names the lock and what is wrong,
// and how to mend it: never that the port is missing.
void TestPortHints::unfitLockIsNamed_data() {
    // An errno goes with the Failed row alone; the other faults concern what the lock or its
    // directory is, so their osError is 0.
    QTest::addColumn<LockFault>("fault");
    QTest::addColumn<int>("osError");
    QTest::addColumn<QString>("what"); // a word that says what is wrong
    QTest::newRow("missing") << LockFault::Missing << 0 << "нет замка";
    QTest::newRow("directory unsafe") << LockFault::UnsafeDirectory << 0 << "каталог /run/lptpanel";
    QTest::newRow("symbolic link") << LockFault::Symlink << 0 << "символьная ссылка";
    QTest::newRow("FIFO") << LockFault::Fifo << 0 << "именованный канал (FIFO)";
    // The dash and the comma tie the word to the lock itself, because «каталог» also occurs where
    // the hint speaks of the directory around it.
    QTest::newRow("directory") << LockFault::Directory << 0 << "— каталог,";
    QTest::newRow("socket") << LockFault::Socket << 0 << "сокет";
    QTest::newRow("device") << LockFault::Device << 0 << "файл устройства";
    QTest::newRow("another user's") << LockFault::UnsafeFile << 0 << "другому пользователю";
    QTest::newRow("open fails") << LockFault::Failed << EACCES << "не удалось открыть";
}

void TestPortHints::unfitLockIsNamed() {
    QFETCH(LockFault, fault);
    QFETCH(int, osError);
    QFETCH(QString, what);
    const QString hint = QString::fromStdString(portHint(
        0, {.problem = PortProblem::RawLockUnusable, .osError = osError, .lockFault = fault}));
    QVERIFY2(hint.contains("/run/lptpanel/0x378.lock"), qPrintable(hint));
    QVERIFY2(hint.contains(what), qPrintable(hint));
    QVERIFY2(!hint.contains("{}"), qPrintable(hint));
    QVERIFY(!hint.contains("не найден"));
    // EACCES is the one errno in the table, so its note must appear exactly in the row whose
    // osError is not 0.
    QCOMPARE(hint.contains(QString::fromStdString(systemErrorNote(EACCES))), osError != 0);
    // Every fault but a failed call says how to mend it.
    QCOMPARE(hint.contains("sudo "), fault != LockFault::Failed);
}

void TestPortHints::stoppedAnsweringGivesTheSystemError() {
    // The problem stays at its default here, so the text has to come from the verdict given as the
    // third argument.
    const std::string hint = portHint(3, {}, {Verdict::Reason::StoppedAnswering, EIO});
    QCOMPARE(hint, std::string(texts::HintStoppedAnswering) + "\n" +
                       std::string(texts::HintOsError) + systemErrorText(EIO));
    // Without an error there is no system line at all.
    QVERIFY(!QString::fromStdString(portHint(0, {PortProblem::NoPort, 0})).contains('\n'));
}

void TestPortHints::systemErrorWithoutTranslation_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no such locale") << ENOSYS << "xx_XX.UTF-8"
                                    << "ENOSYS: Function not implemented";
    QTest::newRow("the C locale") << EIO << "C"
                                  << "EIO: Input/output error";
    // A number that is no errno has no name to put in front, so the text stands without a prefix.
    QTest::newRow("not an errno") << 100000 << "C"
                                  << "Unknown error 100000";
}

// The English text keeps the errno's name in front, so that it can be looked up.
void TestPortHints::systemErrorWithoutTranslation() {
    QFETCH(int, error);
    QFETCH(QString, locale);
    QFETCH(QString, expected);
    QCOMPARE(QString::fromStdString(systemErrorText(error, locale.toUtf8().constData())), expected);
}

// The C library's own Russian text, from a Russian locale compiled for the test alone (the
// locale source comes with Debian's locales, the translations with libc-l10n).
void TestPortHints::systemErrorInRussian() {
    QTemporaryDir locales;
    QProcess compile;
    // The output name is a path with slashes, which makes localedef write into that directory and
    // not into the system's locale archive.
    compile.start("localedef", {"-i", "ru_RU", "-f", "UTF-8", locales.filePath("ru_RU.UTF-8")});
    // This is also false when localedef cannot be started, so the test fails where the tool is not
    // installed.
    QVERIFY(compile.waitForFinished(60000));
    QVERIFY2(compile.exitCode() == 0, compile.readAllStandardError().constData());
    // The C library looks for locales under LOCPATH, so it must be set before systemErrorText
    // loads one.
    setenv("LOCPATH", locales.path().toLocal8Bit().constData(), 1);
    const std::string text = systemErrorText(ENOSYS);
    // Unset before the comparison, because a failing QCOMPARE returns at once and would leave the
    // variable set for whatever runs later in this process.
    unsetenv("LOCPATH");
    QCOMPARE(QString::fromStdString(text), "Функция не реализована");
}

// Creates a QCoreApplication without any GUI. The .moc include below is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPortHints)
#include "tst_port_hints.moc"
