// Renders the demo window on the offscreen platform, with a few lines switched on, to a PNG.
#include "form.h"
#include "simulated_port.h"
#include "texts.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdio>

// Clicks five line widgets in a window backed by a simulated port with a loopback plug, then saves
// a grab of it; exit status is 2 for wrong usage, 1 if the window never activates or saving fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    // Must precede QApplication, whose constructor picks the platform plugin; a non-empty value
    // from the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    SimulatedPort port;
    port.attach(std::make_shared<LoopbackPlug>());
    const QString caption =
        QString::fromStdString(std::string(texts::Caption) + std::string(texts::DemoCaptionSuffix));
    TFrm frm(port, {.acquisition = {}, .caption = caption, .hooks = {}});
    frm.show();
    if (!QTest::qWaitForWindowActive(&frm))
        return 1;

    for (const char* name : {"Data0", "Data2", "Data3", "Data7", "Control1"})
        QTest::mouseClick(frm.component(QString::fromLatin1(name)), Qt::LeftButton);
    // Runs the event loop, so timers and repaints happen before the grab.
    QTest::qWait(100); // a few polls
    return frm.grab().save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
