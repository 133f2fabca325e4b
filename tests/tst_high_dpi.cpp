// The window on a screen of device-pixel ratio 2 (QT_SCALE_FACTOR=2, as on a 4K monitor).
#include "form.h"
#include "recording_port.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <cstdlib>

namespace {

// The mean difference per colour channel over the area both images cover, 0 to 255.
double meanDifference(const QImage& a, const QImage& b) {
    const int width = std::min(a.width(), b.width());
    const int height = std::min(a.height(), b.height());
    double sum = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    }
    // Three channels per pixel make up the divisor: black against white gives 255, and a
    // difference of 3 in one channel of every pixel gives 1. An empty common area would give 0/0,
    // a NaN, which fails both comparisons of the test instead of passing as no difference.
    return sum / (3.0 * width * height);
}

} // namespace

class HighDpiTest : public QObject {
    Q_OBJECT

private slots:
    void pictureIsDrawnAtTheScreensRatio();
};

void HighDpiTest::pictureIsDrawnAtTheScreensRatio() {
    auto port = passingPort();
    TFrm frm(port, {});
    frm.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(frm.devicePixelRatioF(), 2.0);

    QWidget* picture = frm.component(QStringLiteral("Image1"));
    const QImage shown = picture->grab().toImage();
    // The grabbed image is measured in device pixels and the widget in logical ones, so ratio 2
    // doubles both sides.
    QCOMPARE(shown.size(), picture->size() * 2);

    const QImage doubleSize(QStringLiteral(LPTPANEL_SOURCE_DIR "/resources/connector@2x.jpg"));
    const QImage plain(QStringLiteral(LPTPANEL_SOURCE_DIR "/resources/connector.jpg"));
    QVERIFY(!doubleSize.isNull() && !plain.isNull());
    QCOMPARE(doubleSize.size(), plain.size() * 2);
    const QImage blownUp = plain.scaled(plain.size() * 2, Qt::IgnoreAspectRatio,
                                        Qt::SmoothTransformation);

    // The double-size drawing, pixel for pixel; the plain one scaled up is visibly another.
    const double fromSharp = meanDifference(shown, doubleSize);
    const double fromBlownUp = meanDifference(shown, blownUp);
    QVERIFY2(fromSharp < 1.0, qPrintable(QString::number(fromSharp)));
    // The margin grows with the sharp result: 0.5 there asks for more than 2.5 here.
    QVERIFY2(fromBlownUp > 3.0 * fromSharp + 1.0, qPrintable(QString::number(fromBlownUp)));
}

int main(int argc, char** argv) {
    // Qt reads the factor while the application object is being built, so it has to be in the
    // environment before that; QTEST_MAIN would leave no place for it.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    HighDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_high_dpi.moc"
