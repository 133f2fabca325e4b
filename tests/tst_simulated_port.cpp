/*
 * Drives the simulated parallel port through its register calls and checks what comes back: kept
 * bits, pin levels, status inputs and acknowledge interrupts. Some tests use a bare port, whose
 * inputs are open, the others one with the loopback plug, which leads data lines back to status
 * inputs. Each test or row builds a fresh port, so no register value carries over.
 */
#include "ack_interrupts.h"
#include "device_class.h"
#include "loopback_plug.h"

#include <QTest>
#include <vector>

class SimulatedPortTest : public QObject {
    Q_OBJECT

private slots:
    void registersBehaveLikePpdev();
    void loopbackWiresDataToStatus_data();
    void loopbackWiresDataToStatus();
    void openInputsFloatHigh();
    void passesTheProbe();
    void interruptsOnRisingAck_data();
    void interruptsOnRisingAck();
};

void SimulatedPortTest::registersBehaveLikePpdev() {
    SimulatedPort port;
    port.Out32(drv::DataPort, 0xA5);
    QCOMPARE(port.Inp32(drv::DataPort), 0xA5);

    port.Out32(drv::ControlPort, 0xFF);
    // The pins differ from the register because control bits 0, 1 and 3 are inverted on the
    // connector: 0x0F ^ 0x0B = 0x04.
    QCOMPARE(port.Inp32(drv::ControlPort), 0x0F); // only bits 0-3 are kept
    QCOMPARE(port.controlPins(), 0x04);

    // The status register takes no writes, so it must read the same before and after one.
    const std::uint8_t status = port.Inp32(drv::StatusPort);
    port.Out32(drv::StatusPort, 0x00);
    QCOMPARE(port.Inp32(drv::StatusPort), status);
    // An address that is none of the port's registers reads as all ones.
    QCOMPARE(port.Inp32(0x3BC), 0xFF);
}

void SimulatedPortTest::loopbackWiresDataToStatus_data() {
    QTest::addColumn<int>("data");
    QTest::addColumn<int>("unusedBits");
    QTest::addColumn<int>("status");
    // D0 to D3 raise bits 3-6, which is 0x78; D4 high clears the inverted bit 7; the unused bits
    // add 0x07, giving 0x7F.
    QTest::newRow("all five high") << 0x1F << 0x07 << 0x7F;
    QTest::newRow("all low: BUSY inverted") << 0x00 << 0x07 << 0x87;
    QTest::newRow("D0 only -> bit 3") << 0x01 << 0x00 << 0x88;
    QTest::newRow("D4 only -> bit 7 clear") << 0x10 << 0x00 << 0x00;
    QTest::newRow("D5-D7 are not wired") << 0xE0 << 0x00 << 0x80;
}

void SimulatedPortTest::loopbackWiresDataToStatus() {
    QFETCH(int, data);
    QFETCH(int, unusedBits);
    QFETCH(int, status);

    // The demo's port, which lptctl --port sim shares.
    const std::unique_ptr<SimulatedPort> port = makeLoopbackPort();
    port->setUnusedStatusBits(std::uint8_t(unusedBits));
    port->Out32(drv::DataPort, std::uint8_t(data));
    QCOMPARE(int(port->Inp32(drv::StatusPort)), status);
}

void SimulatedPortTest::openInputsFloatHigh() {
    SimulatedPort port;
    port.setUnusedStatusBits(0);
    // Open inputs are high: bits 3-6 read 1, while BUSY is inverted and reads 0 in bit 7.
    QCOMPARE(port.Inp32(drv::StatusPort), 0x78);
}

void SimulatedPortTest::passesTheProbe() {
    SimulatedPort port;
    // Leaves a value behind, so that the zero data pins below must come from Create.
    port.Out32(drv::DataPort, 0x42);
    const auto device = drv::Create(port, {});
    QVERIFY(device->Ready);
    QCOMPARE(port.dataPins(), 0x00);
    QCOMPARE(port.controlPins(), 0x00);
}

// Steps: a data byte to write, or -1 to pull the plug (open inputs float high).
void SimulatedPortTest::interruptsOnRisingAck_data() {
    QTest::addColumn<std::vector<int>>("steps");
    QTest::addColumn<int>("interrupts");

    QTest::newRow("D3 rises") << std::vector<int>{0x08} << 1;
    QTest::newRow("held high: one") << std::vector<int>{0x08, 0x08, 0x0F} << 1;
    // The single interrupt is from the first rise; the fall to 0x00 adds none.
    QTest::newRow("falling: none") << std::vector<int>{0x08, 0x00, 0x00} << 1;
    // 0xF7 sets every data line but D3, the one wired to ACK.
    QTest::newRow("the other lines: none") << std::vector<int>{0x07, 0x17, 0xF7, 0x00} << 0;
    QTest::newRow("three rises") << std::vector<int>{0x08, 0x00, 0x08, 0x00, 0x08} << 3;
    QTest::newRow("the plug pulled: pin 10 floats up") << std::vector<int>{-1} << 1;
}

void SimulatedPortTest::interruptsOnRisingAck() {
    QFETCH(std::vector<int>, steps);
    QFETCH(int, interrupts);

    const std::unique_ptr<SimulatedPort> port = makeLoopbackPort();
    AckInterrupts counted(*port, true);
    // Starting to count must not itself register an interrupt.
    QCOMPARE(counted.drain().count, 0);
    for (int step : steps) {
        port->Out32(drv::ControlPort, 0x0F); // control lines have no part in it
        if (step < 0)
            port->detach();
        else
            port->Out32(drv::DataPort, static_cast<std::uint8_t>(step));
    }
    QCOMPARE(counted.drain().count, interrupts);
}

// No application object is made, as nothing here needs an event loop.
QTEST_APPLESS_MAIN(SimulatedPortTest)
#include "tst_simulated_port.moc"
