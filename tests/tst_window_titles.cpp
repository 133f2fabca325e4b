// The titles as the window system gets them: runs on the xcb platform under xvfb-run.
#include "form.h"
#include "message_box_watch.h"
#include "recording_port.h"
#include "shell.h"
#include "texts.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(const char* name) {
    const auto cookie =
        xcb_intern_atom(connection(), 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection(), cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The title a window manager shows: the window's _NET_WM_NAME.
QString shownTitle(const QWidget& window) {
    const auto cookie = xcb_get_property(connection(), 0, static_cast<xcb_window_t>(window.winId()),
                                         atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024);
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection(), cookie, nullptr), &std::free);
    if (!reply)
        return QStringLiteral("(no reply)");
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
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
    QCOMPARE(QGuiApplication::platformName(), "xcb");
    QVERIFY(connection());
}

void WindowTitlesTest::cleanupTestCase() {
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
    QVERIFY(QTest::qWaitForWindowExposed(&frm));
    QCOMPARE(shownTitle(frm), caption);

    MessageBoxWatch exit;
    QString exitTitle;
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
    QCOMPARE(errorTitle, caption);
}

QTEST_MAIN(WindowTitlesTest)
#include "tst_window_titles.moc"
