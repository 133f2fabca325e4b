// The titles as the window system gets them: runs on the xcb platform under xvfb-run.
#include "form.h"
#include "message_box_watch.h"
#include "qt_text.h"
#include "recording_port.h"
#include "shell.h"
#include "texts.h"
#include "x11_properties.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

namespace {

// The title a window manager shows: the window's _NET_WM_NAME.
QString shownTitle(const QWidget& window) {
    return x11::text(window, "_NET_WM_NAME");
}

} // namespace

class WindowTitlesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void titlesAsShown_data();
    void titlesAsShown();
};

void WindowTitlesTest::initTestCase() {
    // The titles are read back from an X server, so this has to hold first: on another platform
    // connection() returns null and shownTitle() yields "(no reply)". A failure here keeps the
    // data rows from running.
    QCOMPARE(QGuiApplication::platformName(), "xcb");
    QVERIFY(x11::connection());
}

void WindowTitlesTest::cleanupTestCase() {
    // The last row called prepareApplication() with the demo caption, so the program's own caption
    // is passed again here.
    prepareApplication(texts::Caption);
}

void WindowTitlesTest::titlesAsShown_data() {
    QTest::addColumn<QString>("caption");
    QTest::newRow("program") << qtText(texts::Caption);
    QTest::newRow("demo") << qtText(texts::Caption) + qtText(texts::DemoCaptionSuffix);
}

void WindowTitlesTest::titlesAsShown() {
    QFETCH(QString, caption);
    prepareApplication(caption.toStdString());

    auto port = passingPort();
    FormHooks hooks;
    hooks.reportError = showError;
    TFrm frm(port, {.acquisition = {}, .caption = caption, .hooks = hooks});
    frm.show();
    // The property is read only once the window is exposed, not straight after show().
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(shownTitle(frm), caption);

    MessageBoxWatch exit;
    QString exitTitle;
    // The answer is set up before the click that opens the box, and the callback reads the title
    // from the box itself.
    exit.answerWith(QMessageBox::No, [&](QMessageBox& box) { exitTitle = shownTitle(box); });
    QTest::mouseClick(qobject_cast<QPushButton*>(frm.component("btnClose")), Qt::LeftButton);
    QVERIFY(exit.seen);
    QCOMPARE(exitTitle, qtText(texts::ExitCaption));
    QCOMPARE(exit.buttons, (QStringList{"Да", "Нет"}));

    MessageBoxWatch error;
    QString errorTitle;
    error.answerWith(QMessageBox::Ok, [&](QMessageBox& box) { errorTitle = shownTitle(box); });
    showError(QStringLiteral("status register unreadable"));
    QVERIFY(error.seen);
    // showError() receives only the message, yet its box has to carry the row's caption, while the
    // exit title is the same in both rows.
    QCOMPARE(errorTitle, caption);
}

QTEST_MAIN(WindowTitlesTest)
#include "tst_window_titles.moc"
