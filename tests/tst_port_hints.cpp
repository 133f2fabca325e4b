#include "port_hints.h"
#include "texts.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstdlib>
#include <cstring>

Q_DECLARE_METATYPE(PortProblem)

namespace {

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
    QTest::newRow("tenth port missing") << 10U << P::NoPort << "/dev/parport10" << false;
    QTest::newRow("first port, group lp") << 0U << P::PermissionDenied << "/dev/parport0" << false;
    QTest::newRow("third port, group lp") << 2U << P::PermissionDenied << "/dev/parport2" << false;
    QTest::newRow("second port, another copy") << 1U << P::UsedByOtherCopy << "" << false;
    QTest::newRow("second port, another program") << 1U << P::HeldByOtherProgram << "" << false;
    QTest::newRow("raw access refused") << 0U << P::RawAccessRefused << "/dev/parport0" << true;
    QTest::newRow("locked-down kernel") << 0U << P::KernelLockdown << "/dev/parport0" << false;
    QTest::newRow("range owned by a driver") << 0U << P::OwnedByDriver << "/dev/parport0" << true;
    QTest::newRow("first port, only a USB printer adapter")
        << 0U << P::PrinterOnlyAdapter << "" << false;
    QTest::newRow("second port, only a USB printer adapter")
        << 1U << P::PrinterOnlyAdapter << "" << false;
    QTest::newRow("second port taken, probe failed") << 1U << P::None << "" << false;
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
    QVERIFY2(!hint.contains("{}"), qPrintable(hint));
    const QRegularExpression anyDevice(R"(/dev/parport\d+)");
    QStringList named;
    for (const QRegularExpressionMatch& match : anyDevice.globalMatch(hint))
        named << match.captured();
    QCOMPARE(named, device.isEmpty() ? QStringList() : QStringList{device});
    QCOMPARE(hint.contains("0x378"), rawRange);
}

void TestPortHints::firstPortIsTheWindows() {
    for (const PortProblem problem : {PortProblem::NoPort, PortProblem::PermissionDenied,
                                      PortProblem::OwnedByDriver, PortProblem::PrinterOnlyAdapter})
        QCOMPARE(portHint({problem, EPERM}), portHint(0, {problem, EPERM}));
    QVERIFY(hintFor(0, PortProblem::PrinterOnlyAdapter).contains("usblp"));
    QVERIFY(hintFor(0, PortProblem::PrinterOnlyAdapter).contains("PCIe"));
}

void TestPortHints::stoppedAnsweringGivesTheSystemError() {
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
    compile.start("localedef", {"-i", "ru_RU", "-f", "UTF-8", locales.filePath("ru_RU.UTF-8")});
    QVERIFY(compile.waitForFinished(60000));
    QVERIFY2(compile.exitCode() == 0, compile.readAllStandardError().constData());
    setenv("LOCPATH", locales.path().toLocal8Bit().constData(), 1);
    const std::string text = systemErrorText(ENOSYS);
    unsetenv("LOCPATH");
    QCOMPARE(QString::fromStdString(text), "Функция не реализована");
}

QTEST_GUILESS_MAIN(TestPortHints)
#include "tst_port_hints.moc"
