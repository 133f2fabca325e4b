// Ports as users name them: numbers, devices, addresses as Windows writes them, LPT1…LPT4.
#include "port_name.h"

#include <QTest>

using Bases = QList<qulonglong>; // by port number; 0: a port whose base is not told
using Names = QMap<int, unsigned>;

namespace {

// Builds the kernel's list from bases alone: the position in the list becomes the port number and
// part of the name. {0, 0xD010} gives parport0 with no base set and parport1 at 0xD010. Numbers
// run from 0 without gaps, so a list with a missing number cannot be made this way.
std::vector<RegisteredPort> portsAt(const Bases& bases) {
    std::vector<RegisteredPort> ports;
    for (qsizetype number = 0; number < bases.size(); ++number) {
        RegisteredPort port;
        port.number = static_cast<unsigned>(number);
        port.name = "parport" + std::to_string(number);
        // A base of 0 is not stored: the field keeps its default, which is how a port without a
        // known base is represented.
        if (bases[number] != 0)
            port.base = static_cast<unsigned long>(bases[number]);
        ports.push_back(port);
    }
    return ports;
}

// Most name rows use this pair: parport0 at 0x378 and parport1 at 0xD010.
const Bases motherboardAndCard{0x378, 0xD010};

} // namespace

// Tests two functions over the same made-up lists. resolvePortName receives the list as a callback
// and turns a user's text into a device or a refusal; lptNames receives the list itself and deals
// out the LPT numbers on which names such as LPT2 depend.
class PortNameTest : public QObject {
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void kernelAskedOnlyForAddressesAndLptNames();
    void lptNamesByRule_data();
    void lptNamesByRule();
};

void PortNameTest::names_data() {
    // A row has one of three outcomes: a device and no refusal, a refusal and no device, or
    // neither when the text does not have the form of a port name at all.
    QTest::addColumn<Bases>("ports");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("device");  // what it names; empty: nothing
    QTest::addColumn<QString>("refusal"); // why it names nothing, when it has a port name's form

    // The tail of a refusal, joined directly to the first sentence, hence the leading space. Bases
    // are printed in lower-case hexadecimal however the user typed them.
    const QString listed = " Порты ядра: parport0 (0x378, LPT1), parport1 (0xd010, LPT2). "
                           "Что с портами: lptctl doctor.";
    const QString noneListed = " Ядро не зарегистрировало ни одного параллельного порта. Что с "
                               "портами: lptctl doctor.";
    const Bases card = motherboardAndCard;
    QTest::newRow("a number") << card << "1"
                              << "/dev/parport1"
                              << "";
    // Plain decimal text up to 255 is a port number and is taken without checking that such a port
    // is registered; from 256 on it is an address.
    QTest::newRow("the largest number") << card << "255"
                                        << "/dev/parport255"
                                        << "";
    QTest::newRow("a device") << card << "/dev/parport1"
                              << "/dev/parport1"
                              << "";
    // The limit of 255 applies to bare numbers and not to a device path, which is passed through
    // as written.
    QTest::newRow("a device of a large number") << card << "/dev/parport300"
                                                << "/dev/parport300"
                                                << "";
    QTest::newRow("the simulated port") << card << "sim"
                                        << "sim"
                                        << "";
    QTest::newRow("a USB printer adapter") << card << "/dev/usb/lp0"
                                           << "/dev/usb/lp0"
                                           << "";

    QTest::newRow("0x378") << card << "0x378"
                           << "/dev/parport0"
                           << "";
    QTest::newRow("0X378") << card << "0X378"
                           << "/dev/parport0"
                           << "";
    QTest::newRow("378h") << card << "378h"
                          << "/dev/parport0"
                          << "";
    QTest::newRow("378H") << card << "378H"
                          << "/dev/parport0"
                          << "";
    // 888 is above 255, so it is read as an address: 3 × 256 + 7 × 16 + 8 = 888, which is 0x378.
    QTest::newRow("888 in decimal") << card << "888"
                                    << "/dev/parport0"
                                    << "";
    QTest::newRow("a PCIe card's 0xD010") << card << "0xD010"
                                          << "/dev/parport1"
                                          << "";
    QTest::newRow("the same in lower case") << card << "0xd010"
                                            << "/dev/parport1"
                                            << "";
    // 13 × 4096 + 16 = 53264, the decimal form of 0xD010.
    QTest::newRow("the same in decimal") << card << "53264"
                                         << "/dev/parport1"
                                         << "";
    QTest::newRow("D010h") << card << "D010h"
                           << "/dev/parport1"
                           << "";

    QTest::newRow("LPT1") << card << "LPT1"
                          << "/dev/parport0"
                          << "";
    QTest::newRow("lpt2, any case") << card << "lpt2"
                                    << "/dev/parport1"
                                    << "";
    QTest::newRow("LPT3 not there") << card << "LPT3"
                                    << ""
                                    << "порта LPT3 нет." + listed;
    QTest::newRow("an address with no port") << card << "0x2F8"
                                             << ""
                                             << "по адресу 0x2f8 нет параллельного порта." + listed;
    // The first value past the port numbers: it is looked up as 0x100, and the refusal shows it in
    // that form.
    QTest::newRow("256: an address, not a port number")
        << card << "256"
        << ""
        << "по адресу 0x100 нет параллельного порта." + listed;

    // With an empty list 0x378 still leads to parport0, because the first port can be driven
    // through its registers without a kernel driver. Other addresses have no such way and are
    // refused below.
    QTest::newRow("nothing registered: 0x378 is the raw path") << Bases{} << "0x378"
                                                               << "/dev/parport0"
                                                               << "";
    QTest::newRow("nothing registered: LPT1 is port 0") << Bases{} << "LPT1"
                                                        << "/dev/parport0"
                                                        << "";
    QTest::newRow("nothing registered: LPT2") << Bases{} << "LPT2"
                                              << ""
                                              << "порта LPT2 нет." + noneListed;
    QTest::newRow("nothing registered: another address")
        << Bases{} << "0xd010"
        << ""
        << "по адресу 0xd010 нет параллельного порта." + noneListed;
    // Once a port is registered the list decides: parport0 sits at 0xD010 here, so 0x378 must not
    // fall back to it.
    QTest::newRow("port 0 elsewhere: 0x378 is no port")
        << Bases{0xD010} << "0x378"
        << ""
        << "по адресу 0x378 нет параллельного порта. Порты ядра: parport0 (0xd010, LPT1). Что "
           "с портами: lptctl doctor.";

    // Near misses that give neither a device nor a refusal: signs, prefixes and suffixes without
    // digits, digits that are not hexadecimal, and LPT numbers outside 1 to 4. Spaces around an
    // address are not trimmed.
    for (const char* word : {"first", "-1", "+1", "0x", "h", "0xZZ", "12g", "LPT", "LPT0", "LPT5",
                             "COM1", "/dev/parport", "/dev/lp0", " 0x378", "0x378 ", ""})
        QTest::newRow(qPrintable(QStringLiteral("not a port: «%1»").arg(word)))
            << card << word << ""
            << "";
}

void PortNameTest::names() {
    QFETCH(Bases, ports);
    QFETCH(QString, text);
    QFETCH(QString, device);
    QFETCH(QString, refusal);

    // The list is built only if the resolver calls back, so the callback may hold ports by
    // reference: it is used within this call.
    const PortLookup lookup = resolvePortName(text.toStdString(), [&] { return portsAt(ports); });
    // The choice may be absent, so it is tested before its device is read; an absent choice is
    // compared as an empty string.
    QCOMPARE(lookup.choice ? QString::fromStdString(lookup.choice->device) : QString(), device);
    QCOMPARE(QString::fromStdString(lookup.refusal), refusal);
}

// Only an address or LPTn needs the kernel's list; a number or a device is what it says.
void PortNameTest::kernelAskedOnlyForAddressesAndLptNames() {
    int asked = 0;
    // Counts its own calls through the captured reference, so the resolver's requests can be
    // checked from outside.
    const PortList ports = [&] {
        ++asked;
        return portsAt(motherboardAndCard);
    };
    // The last text is no port name, and rejecting it must not cost a request to the kernel
    // either.
    for (const char* text : {"0", "/dev/parport1", "sim", "/dev/usb/lp1", "first"})
        resolvePortName(text, ports);
    QCOMPARE(asked, 0);
    resolvePortName("LPT1", ports);
    resolvePortName("0x378", ports);
    // One request per lookup: the list is neither asked for twice nor kept from the first call for
    // the second.
    QCOMPARE(asked, 2);
}

// Names maps the LPT number to the kernel's port number, so {2, 0} means that LPT2 is parport0.
void PortNameTest::lptNamesByRule_data() {
    QTest::addColumn<Bases>("ports");
    QTest::addColumn<Names>("names");

    QTest::newRow("the motherboard's port and a PCIe card")
        << motherboardAndCard << Names{{1, 0}, {2, 1}};
    // The legacy addresses rank 0x378, 0x278, 0x3BC, which is not their numeric order; cards
    // follow them.
    QTest::newRow("the three legacy addresses and a card")
        << Bases{0x378, 0x278, 0x3BC, 0xD010} << Names{{1, 0}, {2, 1}, {3, 2}, {4, 3}};
    QTest::newRow("0x378 is LPT1 whatever its number")
        << Bases{0xD010, 0x378} << Names{{1, 1}, {2, 0}};
    // By address rank, LPT1 is parport1 (0x378), LPT2 is parport2 (0x278) and LPT3 is parport0
    // (0x3BC).
    QTest::newRow("the legacy addresses out of order")
        << Bases{0x3BC, 0x378, 0x278} << Names{{1, 1}, {2, 2}, {3, 0}};
    // Names are dealt out without gaps, so 0x278 takes LPT1 when 0x378 is absent.
    QTest::newRow("a lone port at 0x278 is LPT1") << Bases{0x278} << Names{{1, 0}};
    QTest::newRow("only cards, by number")
        << Bases{0xD010, 0xD020, 0xE000} << Names{{1, 0}, {2, 1}, {3, 2}};
    // A port without a known base keeps its turn by number among the ports that are not at legacy
    // addresses.
    QTest::newRow("a base not told") << Bases{0, 0xD010} << Names{{1, 0}, {2, 1}};
    // The names end at LPT4, so parport4 at 0xD040 gets none.
    QTest::newRow("five ports, four names")
        << Bases{0x378, 0xD010, 0xD020, 0xD030, 0xD040} << Names{{1, 0}, {2, 1}, {3, 2}, {4, 3}};
    // LPT1 exists even with an empty list, which is what lets resolvePortName accept it in that
    // case.
    QTest::newRow("none registered: LPT1 is port 0") << Bases{} << Names{{1, 0}};
}

void PortNameTest::lptNamesByRule() {
    QFETCH(Bases, ports);
    QFETCH(Names, names);
    const std::map<int, unsigned> given = lptNames(portsAt(ports));
    // Whole maps are compared, so a surplus name fails the test as well as a wrong or missing one.
    QCOMPARE(Names(given), names);
}

QTEST_GUILESS_MAIN(PortNameTest)
#include "tst_port_name.moc"
