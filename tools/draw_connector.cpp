// Draws the DB-25 connector picture shown beside the pin indicators, once at its size and once
// at twice its size for screens of device-pixel ratio 2.
// Usage: draw-connector <output.jpg>   (writes output.jpg and output@2x.jpg)

#include "line_map.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRadialGradient>
#include <QRectF>
#include <QString>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// Width and Height are in drawing units, which equal pixels at ratio 1; the double picture is 368
// by 700 pixels.
constexpr int Width = 184;
constexpr int Height = 350;
constexpr int JpegQuality = 92;

enum class Kind { Data, Control, Status, Ground };

struct Pin {
    QString name;
    Kind kind;
};

// What the window's line map wires to connector pin `number` (1-25); the rest is ground.
Pin pinAt(int number) {
    // The first entry for the pin decides; a pin without an entry falls through to ground.
    for (const Line& line : LineMap) {
        if (line.pin != number)
            continue;
        // The length is passed along, so the field needs no terminating zero.
        const QString name =
            QString::fromLatin1(line.field.data(), static_cast<qsizetype>(line.field.size()));
        switch (line.reg) {
        case Register::Data:
            return {name, Kind::Data};
        case Register::Control:
            return {name, Kind::Control};
        case Register::Status:
            return {name, Kind::Status};
        }
    }
    return {QStringLiteral("GND"), Kind::Ground};
}

QColor colourOf(Kind kind) {
    switch (kind) {
    case Kind::Data:
        return QColor(0xE0, 0x00, 0x00);
    case Kind::Control:
        return QColor(0x1A, 0x8A, 0x1A);
    case Kind::Status:
        return QColor(0xC8, 0x70, 0x00);
    case Kind::Ground:
        return QColor(0x76, 0x76, 0x76);
    }
    // Reached only by a value outside the enumerators. Leaving out a default case lets the
    // compiler point at a Kind that has no colour yet.
    return Qt::black;
}

// Geometry: the wide row (pins 1-13) is the left column, pin 1 at the top.
constexpr double LeftX = 79.0;
constexpr double RightX = 105.0;
constexpr double FirstPinY = 60.0;
// With a radius of 8, neighbouring circles in a column stay 4 units apart, or 2.2 once their
// 1.8-wide outlines are drawn.
constexpr double Pitch = 20.0;
constexpr double PinRadius = 8.0;

// The right column is shifted down by half a pitch, so its pins sit between those on the left: pin
// 14 at y 70 lies between pin 1 at 60 and pin 2 at 80, and pin 25 ends at 290.
QPointF pinCentre(int number) {
    if (number <= 13)
        return {LeftX, FirstPinY + (number - 1) * Pitch};
    return {RightX, FirstPinY + Pitch / 2 + (number - 14) * Pitch};
}

QFont sansFont(int pixelSize, QFont::Weight weight = QFont::Normal) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setStyleHint(QFont::SansSerif);
    // A size in pixels rather than points keeps the text independent of the screen's resolution;
    // the painter's scale enlarges it for the double picture.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

// A closed polygon whose corners are rounded off by quadratic curves.
QPainterPath roundedPolygon(const QList<QPointF>& corners, double radius) {
    QPainterPath path;
    const qsizetype n = corners.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Adding n before the modulo keeps the index from going negative at the first corner.
        const QPointF prev = corners[(i + n - 1) % n];
        const QPointF cur = corners[i];
        const QPointF next = corners[(i + 1) % n];
        const QPointF toPrev = prev - cur;
        const QPointF toNext = next - cur;
        const double lenPrev = std::hypot(toPrev.x(), toPrev.y());
        const double lenNext = std::hypot(toNext.x(), toNext.y());
        // The curve starts and ends `radius` away from the corner, measured along each edge. For
        // the shell's corner (65, 46), whose previous corner is (65, 314), radius 6 gives the
        // start (65, 52). Neighbouring corners must differ, since the edge length is a divisor,
        // and an edge shorter than two radii would make the curves overlap.
        const QPointF a = cur + toPrev * (radius / lenPrev);
        const QPointF b = cur + toNext * (radius / lenNext);
        if (i == 0)
            path.moveTo(a);
        else
            path.lineTo(a);
        // The corner itself is only the control point, so the outline bends towards it without
        // touching it.
        path.quadTo(cur, b);
    }
    // Supplies the last straight edge, from the end of the final curve back to the first start
    // point.
    path.closeSubpath();
    return path;
}

void drawTitle(QPainter& p) {
    p.setFont(sansFont(11, QFont::Bold));
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawText(QRectF(0, 3, Width, 16), Qt::AlignCenter, QStringLiteral("LPT (DB-25)"));
}

void drawScrewHole(QPainter& p, QPointF centre) {
    QRadialGradient nut(centre, 6.5);
    nut.setColorAt(0.0, QColor(0xE4, 0xE6, 0xE9));
    nut.setColorAt(1.0, QColor(0x9C, 0xA1, 0xA8));
    p.setPen(QPen(QColor(0x70, 0x75, 0x7C), 1.0));
    p.setBrush(nut);
    p.drawEllipse(centre, 6.5, 6.5);
    p.setBrush(QColor(0x45, 0x48, 0x4D));
    p.setPen(Qt::NoPen);
    p.drawEllipse(centre, 3.0, 3.0);
}

void drawShell(QPainter& p) {
    // Mounting plate with the two screw posts.
    const QRectF plate(57.5, 24.5, 69, 308);
    QLinearGradient metal(plate.topLeft(), plate.topRight());
    metal.setColorAt(0.0, QColor(0xB4, 0xB8, 0xBE));
    metal.setColorAt(0.5, QColor(0xD6, 0xD9, 0xDD));
    metal.setColorAt(1.0, QColor(0xAA, 0xAE, 0xB4));
    // The plate's edges lie on half units, so a 1-wide outline fills whole pixels at ratio 1.
    p.setPen(QPen(QColor(0x7C, 0x80, 0x87), 1.0));
    p.setBrush(metal);
    p.drawRoundedRect(plate, 4, 4);
    // Both holes are on the plate's middle line, x 92, which is also midway between the pin
    // columns, and each is 10.5 units from its end of the plate.
    drawScrewHole(p, {92, 35});
    drawScrewHole(p, {92, 322});

    // D-shaped shell: the left side (13 pins) is longer than the right one.
    const double top = FirstPinY - 14;
    // Twelve pitches lead from pin 1 to pin 13, so the shell runs from y 46 to 314 and leaves 6
    // units beyond the outer circles.
    const double bottom = FirstPinY + 12 * Pitch + 14;
    // Shortens the right side by this much at each end, to y 55 to 305, which still clears pins 14
    // and 25 by 7 units.
    const double slant = 9;
    const QList<QPointF> outer{{LeftX - 14, top},
                               {RightX + 14, top + slant},
                               {RightX + 14, bottom - slant},
                               {LeftX - 14, bottom}};
    QLinearGradient rim(QPointF(LeftX - 14, 0), QPointF(RightX + 14, 0));
    rim.setColorAt(0.0, QColor(0x8E, 0x93, 0x9A));
    rim.setColorAt(1.0, QColor(0xC2, 0xC6, 0xCB));
    p.setPen(QPen(QColor(0x5E, 0x62, 0x68), 1.0));
    p.setBrush(rim);
    p.drawPath(roundedPolygon(outer, 6));

    // Set slightly inside the outer shape, so a narrow strip of the rim stays visible around the
    // dark face.
    const QList<QPointF> inner{{LeftX - 11.5, top + 2.5},
                               {RightX + 11.5, top + slant + 2},
                               {RightX + 11.5, bottom - slant - 2},
                               {LeftX - 11.5, bottom - 2.5}};
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x31, 0x36));
    p.drawPath(roundedPolygon(inner, 5));
}

// Has to run after drawShell(), whose filled shapes would otherwise cover the circles.
void drawPins(QPainter& p) {
    const QFont numberFont = sansFont(8, QFont::Bold);
    const QFont nameFont = sansFont(9, QFont::Bold);
    for (int number = 1; number <= 25; ++number) {
        const Pin pin = pinAt(number);
        const QColor colour = colourOf(pin.kind);
        const QPointF c = pinCentre(number);

        p.setPen(QPen(colour, 1.8));
        p.setBrush(QColor(0xF6, 0xF6, 0xF4));
        p.drawEllipse(c, PinRadius, PinRadius);

        p.setFont(numberFont);
        p.setPen(QColor(0x20, 0x20, 0x20));
        p.drawText(QRectF(c.x() - PinRadius, c.y() - PinRadius, 2 * PinRadius, 2 * PinRadius),
                   Qt::AlignCenter, QString::number(number));

        // Names sit outside the plate, level with their pin.
        p.setFont(nameFont);
        p.setPen(colour);
        // Both text boxes stop 3.5 units short of the plate, which spans x 57.5 to 126.5: the left
        // one ends at 54 and the right one starts at 130.
        if (number <= 13)
            p.drawText(QRectF(0, c.y() - 7, 54, 14), Qt::AlignRight | Qt::AlignVCenter, pin.name);
        else
            p.drawText(QRectF(130, c.y() - 7, Width - 130, 14), Qt::AlignLeft | Qt::AlignVCenter,
                       pin.name);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    // The platform is chosen when the application object is built, so the variable must be set
    // before that. Offscreen lets the tool run without a display, and a value already set by the
    // caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // Checked after the application object exists, because Qt takes its own options out of argc
    // and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.jpg>\n", argv[0]);
        return 2;
    }

    const QString plainPath = QString::fromLocal8Bit(argv[1]);
    QString doublePath = plainPath;
    doublePath.insert(plainPath.endsWith(QLatin1String(".jpg")) ? plainPath.size() - 4
                                                                 : plainPath.size(),
                      QLatin1String("@2x"));
    for (const auto& [ratio, path] : {std::pair{1, plainPath}, std::pair{2, doublePath}}) {
        QImage image(Width * ratio, Height * ratio, QImage::Format_RGB32);
        image.fill(QColor(0xF2, 0xF1, 0xEE));
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&image);
            // Lets the drawing functions use the same 184 by 350 units for both pictures.
            p.scale(ratio, ratio);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            drawTitle(p);
            drawShell(p);
            drawPins(p);
        }
        // The format is named explicitly, so it does not depend on the path's suffix. If the
        // second picture fails, the first is already written.
        if (!image.save(path, "JPG", JpegQuality)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(path));
            return 1;
        }
    }
    return 0;
}
