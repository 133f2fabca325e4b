/*
 * Checks what surrounds the window: Russian message boxes, opening the help and about pages, the
 * search for a display, and the demo's answers on its command line. Qt Test runs the private slots
 * in the order declared, a slot ending in _data filling the rows its namesake fetches. Tests that
 * expect a box arm a MessageBoxWatch first, since showError returns only after the box is closed.
 * The last tests run the demo as a child process and judge it by exit code and output. The caption
 * and PATH belong to the whole process, so a test that changes them sets them back.
 */
#include "command_line_texts.h"
#include "display_check.h"
#include "fill_text.h"
#include "form.h"
#include "message_box_watch.h"
#include "pages.h"
#include "port_hints.h"
#include "qt_text.h"
#include "recording_port.h"
#include "shell.h"
#include "texts.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

// A directory tree made of the files named, each holding its own path.
class Tree {
public:
    // The parent directories are made first because QFile::open creates none. A name such as
    // "cwd/Lumvek Help.doc/inside" thus also yields a directory called "Lumvek Help.doc", which
    // one lookup row depends on.
    explicit Tree(const QStringList& files) {
        for (const QString& file : files) {
            const QString path = m_root.filePath(file);
            QDir().mkpath(QFileInfo(path).path());
            QFile out(path);
            if (out.open(QIODevice::WriteOnly))
                out.write(file.toUtf8());
        }
    }
    QString path(const QString& name) const { return m_root.filePath(name); }
    // An empty name gives an empty URL, the value the lookups return when they find nothing, so a
    // row can state "nothing" as an empty string.
    QUrl url(const QString& name) const {
        return name.isEmpty() ? QUrl() : QUrl::fromLocalFile(path(name));
    }

private:
    // Removes the directory and its files when the Tree goes, so paths taken from it are good only
    // during its life.
    QTemporaryDir m_root;
};

// The order is the search order: the lookup rows expect a page under "installed" to win over the
// same page under "build".
const QStringList Places = {"installed", "build"};

QStringList placesIn(const Tree& tree) {
    QStringList directories;
    for (const QString& place : Places)
        directories << tree.path(place);
    return directories;
}

// Finds ASCII letters only, which is enough to tell an untranslated entry: "Paste" gives true,
// "Вставить" false.
bool hasLatinLetter(const QString& text) {
    for (const QChar c : text)
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return true;
    return false;
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void exitQuestionSpeaksRussian_data();
    void exitQuestionSpeaksRussian();
    void errorBoxCarriesTheCaptionOnce();
    void openerThatCannotOpenShowsTheErrorBox_data();
    void openerThatCannotOpenShowsTheErrorBox();
    void messageBoxWatchEndsItsWait_data();
    void messageBoxWatchEndsItsWait();
    void entryMenusSpeakRussian_data();
    void entryMenusSpeakRussian();
    void helpDocumentLookup_data();
    void helpDocumentLookup();
    void aboutPageLookup_data();
    void aboutPageLookup();
    void pagesStandBesideTheProgram();
    void buildTreeHoldsThePages();
    void helpPinMapFollowsTheLineMap();
    void missingDisplay_data();
    void missingDisplay();
    void startWithoutDisplay_data();
    void startWithoutDisplay();
    void demoAnswersItsCommandLine_data();
    void demoAnswersItsCommandLine();
    void demoSaysWhyTheTraceIsNotWritten_data();
    void demoSaysWhyTheTraceIsNotWritten();
    void demoSaysWhenStopSignalsCannotBeCaught();
};

// Runs once before the first test, so the tests after it can count on the plain caption.
void ShellTest::initTestCase() {
    // The tests run under LC_ALL=C.UTF-8: Russian has to come without the locale's help.
    prepareApplication(texts::Caption);
}

// The standard button is stored as int because QFETCH must name the very type given to addColumn;
// the test casts it back.
void ShellTest::exitQuestionSpeaksRussian_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("quits");
    QTest::newRow("Нет") << int(QMessageBox::No) << 0;
    QTest::newRow("Да") << int(QMessageBox::Yes) << 1;
}

void ShellTest::exitQuestionSpeaksRussian() {
    QFETCH(int, answer);
    QFETCH(int, quits);

    // Declared before the window and so destroyed after it.
    auto port = passingPort();
    int quit = 0;
    FormHooks hooks;
    // Counting the calls stands in for leaving the application, which would end the test run, and
    // would also show a second call.
    hooks.quit = [&quit] { ++quit; };
    TFrm frm(port, {.acquisition = {}, .caption = {}, .hooks = hooks});
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));

    MessageBoxWatch box;
    QString defaultButton;
    // Armed before the click, because the checks follow the click directly: by the time mouseClick
    // returns the box has been opened and answered. The default button is read in the callback,
    // while the box still exists, and loses the "&" that marks its shortcut letter.
    box.answerWith(QMessageBox::StandardButton(answer), [&](QMessageBox& shown) {
        defaultButton = shown.defaultButton()->text().remove(QLatin1Char('&'));
    });
    QTest::mouseClick(qobject_cast<QPushButton*>(frm.component("btnClose")), Qt::LeftButton);
    QVERIFY(box.seen);
    QCOMPARE(box.title, qtText(texts::ExitCaption));
    QCOMPARE(box.buttons, (QStringList{"Да", "Нет"}));
    QCOMPARE(defaultButton, "Да");
    // "Да" has to call the hook exactly once, "Нет" not at all, although both close the box.
    QCOMPARE(quit, quits);
}

void ShellTest::errorBoxCarriesTheCaptionOnce() {
    MessageBoxWatch box;
    box.answerWith(QMessageBox::Ok);
    showError(QStringLiteral("status register unreadable"));
    QVERIFY(box.seen);
    QCOMPARE(box.title, qtText(texts::Caption));
    // Qt's Russian keeps "OK" as it is; what matters is that it comes from the translation.
    QCOMPARE(box.buttons, QStringList{QCoreApplication::translate("QPlatformTheme", "OK")});
    // The line above ties the button to the translation; this one fixes the word itself, so a
    // changed translation would show here.
    QCOMPARE(box.buttons, QStringList{"OK"});

    // With another caption set, the same call must show that one, which proves the title is taken
    // from the application and not fixed in showError.
    prepareApplication(std::string(texts::Caption) + std::string(texts::DemoCaptionSuffix));
    MessageBoxWatch demo;
    demo.answerWith(QMessageBox::Ok);
    showError(QStringLiteral("status register unreadable"));
    QCOMPARE(demo.title, qtText(texts::Caption) + qtText(texts::DemoCaptionSuffix));
    // Later tests compare box titles with the plain caption.
    prepareApplication(texts::Caption);
}

void ShellTest::openerThatCannotOpenShowsTheErrorBox_data() {
    // The script standing in for xdg-open, "%1" its directory; empty: none. The shell's own
    // commands only: PATH holds nothing else.
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("said");   // the box's first line; empty: no box
    QTest::addColumn<QString>("reason"); // a part of the box's second line
    const QString help = "Не удалось открыть справку.";
    const QString about = "Не удалось открыть страницу «О программе».";
    // In the script "$1" is the page handed to xdg-open. It complains on stderr and ends with code
    // 3, the number expected in the box.
    const QString noMethod = "echo \"xdg-open: no method available for opening '$1'\" >&2; exit 3";
    QTest::newRow("no xdg-open in PATH, ?") << ""
                                            << "BitBtn2" << help << "Не удалось запустить xdg-open";
    QTest::newRow("no xdg-open in PATH, picture")
        << ""
        << "Image1" << about << "Не удалось запустить xdg-open";
    QTest::newRow("xdg-open finds no method, ?")
        << noMethod << "BitBtn2" << help << "xdg-open завершилась с кодом 3";
    QTest::newRow("xdg-open finds no method, picture")
        << noMethod << "Image1" << about << "xdg-open завершилась с кодом 3";
    // This script leaves its argument in a file, from which the test learns which page was asked
    // for.
    QTest::newRow("xdg-open opens it: no box") << "echo \"$1\" > '%1/opened'"
                                               << "BitBtn2"
                                               << ""
                                               << "";
}

// The window, not only stderr, says that the page could not be opened and where it is.
void ShellTest::openerThatCannotOpenShowsTheErrorBox() {
    QFETCH(QString, opener);
    QFETCH(QString, clicked);
    QFETCH(QString, said);
    QFETCH(QString, reason);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    if (!opener.isEmpty()) {
        QFile script(bin.filePath("xdg-open"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Only a script with "%1" goes through arg(), which warns when there is no place to fill.
        // For a directory /tmp/x, '%1/opened' becomes '/tmp/x/opened'.
        const QString body = opener.contains("%1") ? opener.arg(bin.path()) : opener;
        script.write(("#!/bin/sh\n" + body + "\n").toUtf8());
        // Closing writes out the buffered text, and Linux refuses to execute a file that is still
        // open for writing.
        script.close();
        // A newly created file has no execute permission, and without it the script could not be
        // started.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::ExeOwner));
    }
    const QStringList pages = pageDirectories(QCoreApplication::applicationDirPath());
    // The page expected is found by the same lookups the tests further down check on trees of
    // their own, starting from the directory of the test program.
    const QUrl page =
        clicked == "Image1" ? aboutPageUrl(pages) : helpDocumentUrl(QDir::current(), pages);
    // Without a page on disk the path comparisons below would have nothing to compare, so the
    // build must have made the pages already.
    QVERIFY2(page.isLocalFile(), qPrintable(page.toString()));

    auto port = passingPort();
    // The real openers and the real error box are wired in, so the click goes the whole way from
    // the window to xdg-open and back to the box.
    FormHooks hooks{.openHelpDocument = openHelpDocument,
                    .openMakerPage = openMakerPage,
                    .quit = {},
                    .reportError = showError};
    TFrm frm(port, {.acquisition = {}, .caption = {}, .hooks = hooks});
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));

    // PATH is replaced only after the window is up, and set back as soon as the wait is over,
    // before the checks that may leave the function.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toLocal8Bit());
    // A row that expects no box has to sit out the full patience, so it gets a short one; the
    // others normally end as soon as the box appears.
    MessageBoxWatch box(said.isEmpty() ? std::chrono::milliseconds(300)
                                       : MessageBoxWatch::DefaultPatience);
    box.answerWith(QMessageBox::Ok);
    QTest::mouseClick(frm.component(clicked), Qt::LeftButton);
    // The box may come after the click has returned, since the outcome is known only when xdg-open
    // ends. Twice the default patience lets the watch give up by itself before this limit is
    // reached.
    QTRY_VERIFY_WITH_TIMEOUT(box.seen || box.gaveUp, 2 * MessageBoxWatch::DefaultPatience.count());
    qputenv("PATH", path);

    if (said.isEmpty()) {
        QVERIFY(!box.seen);
        QFile opened(bin.filePath("opened"));
        // The shell creates the file before echo fills it, so existing is not enough: the size
        // must also be above zero.
        QTRY_VERIFY(opened.exists() && opened.size() > 0);
        QVERIFY(opened.open(QIODevice::ReadOnly));
        // echo ends its output with a newline, which trimmed() takes off before the paths are
        // compared.
        QCOMPARE(QString::fromLocal8Bit(opened.readAll()).trimmed(), page.toLocalFile());
        return;
    }
    QVERIFY(box.seen);
    QCOMPARE(box.title, qtText(texts::Caption));
    QCOMPARE(box.icon, QMessageBox::Critical);
    // Three lines are expected: what failed, why, and the file to open by hand. Of the second only
    // the beginning is compared, as the opener's complaint may add to it.
    const QStringList lines = box.text.split('\n');
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], said);
    QVERIFY2(lines[1].startsWith(reason), qPrintable(lines[1]));
    QCOMPARE(lines[2], "Файл: " + page.toLocalFile() + " — его можно открыть в браузере вручную.");
}

void ShellTest::messageBoxWatchEndsItsWait_data() {
    QTest::addColumn<QString>("event");
    QTest::newRow("watcher gone before the box opens") << "gone";
    QTest::newRow("the box lacks the answer's button") << "no button";
    QTest::newRow("no box opens") << "no box";
}

// The watcher the window and shell tests rely on: it neither outlives itself, nor crashes on a
// box without the answer, nor waits for ever.
void ShellTest::messageBoxWatchEndsItsWait() {
    QFETCH(QString, event);

    // The first watch is destroyed while its answer is still pending. The box opened afterwards
    // must be answered by the second watch alone, and a leftover callback of the first would touch
    // a dead object.
    if (event == "gone") {
        auto gone = std::make_unique<MessageBoxWatch>();
        gone->answerWith(QMessageBox::Ok);
        gone.reset();
        MessageBoxWatch live;
        live.answerWith(QMessageBox::Ok);
        showError(QStringLiteral("status register unreadable"));
        QVERIFY(live.seen);
        QVERIFY(live.answered);
    } else if (event == "no button") {
        MessageBoxWatch box;
        // The error box offers only OK, so Cancel cannot be pressed. The watch has to close the
        // box all the same, or showError would never return; seen without answered tells the two
        // outcomes apart.
        box.answerWith(QMessageBox::Cancel);
        showError(QStringLiteral("status register unreadable")); // returns: the box was closed
        QVERIFY(box.seen);
        QVERIFY(!box.answered);
    } else {
        // Short patience keeps the row quick: after 50 ms without a box the watch must report
        // gaveUp and leave seen false.
        MessageBoxWatch none(std::chrono::milliseconds(50));
        none.answerWith(QMessageBox::Ok);
        QTRY_VERIFY(none.gaveUp);
        QVERIFY(!none.seen);
    }
}

void ShellTest::entryMenusSpeakRussian_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Edit1") << "Edit1";
    QTest::newRow("Edit2") << "Edit2";
}

// The menu a right click on an entry field opens, as the field builds it.
void ShellTest::entryMenusSpeakRussian() {
    QFETCH(QString, name);

    auto port = passingPort();
    TFrm frm(port, {});
    frm.show();
    QVERIFY(QTest::qWaitForWindowActive(&frm));
    auto* field = qobject_cast<QLineEdit*>(frm.component(name));
    field->setFocus();
    // The event carries both the position within the field and the same point on the screen; the
    // centre of the field serves for both.
    QContextMenuEvent click(QContextMenuEvent::Mouse, field->rect().center(),
                            field->mapToGlobal(field->rect().center()));
    QApplication::sendEvent(field, &click);
    // The menu is recognised as the active popup, and polling allows for its appearing after
    // sendEvent has returned.
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());

    QStringList texts;
    // An entry may carry its shortcut after a tab, as in "Вставить\tCtrl+V". Only the part before
    // the tab is kept, since the Latin letters of "Ctrl" would fail the check below.
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            texts << action->text().section(QLatin1Char('\t'), 0, 0).remove(QLatin1Char('&'));
    // The texts are copied by now, so the menu can go before the checks; a failing check then
    // leaves no popup open for the next row.
    menu->close();
    // These two entries show that a translated menu was read at all: the loop below would pass on
    // an empty list.
    QVERIFY(texts.contains("Вставить"));
    QVERIFY(texts.contains("Выделить всё"));
    for (const QString& text : texts)
        QVERIFY2(!text.isEmpty() && !hasLatinLetter(text), qPrintable(text));
}

// The order these rows fix is the document in the current directory, then help.html in the
// installed place, then in the build tree.
void ShellTest::helpDocumentLookup_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("opened"); // empty: nothing
    QTest::newRow("document in the current directory first")
        << QStringList{"cwd/Lumvek Help.doc", "installed/help.html", "build/help.html"}
        << "cwd/Lumvek Help.doc";
    QTest::newRow("installed help without the document")
        << QStringList{"cwd/other.doc", "installed/help.html", "build/help.html"}
        << "installed/help.html";
    QTest::newRow("build tree's help when none is installed")
        << QStringList{"build/help.html", "installed/about.html"} << "build/help.html";
    // Tree makes "Lumvek Help.doc" a directory here, so a lookup that asked merely whether the
    // name exists would stop at it.
    QTest::newRow("a directory of that name is no document")
        << QStringList{"cwd/Lumvek Help.doc/inside", "installed/help.html"}
        << "installed/help.html";
    // The current directory is searched for the document alone; a help.html lying there does not
    // count.
    QTest::newRow("nothing anywhere") << QStringList{"cwd/help.html"} << QString();
}

void ShellTest::helpDocumentLookup() {
    QFETCH(QStringList, files);
    QFETCH(QString, opened);

    // The extra file makes "cwd" exist in rows that put nothing there, so the lookup starts from a
    // real directory.
    const Tree tree(files + QStringList{"cwd/.keep"});
    QCOMPARE(helpDocumentUrl(QDir(tree.path("cwd")), placesIn(tree)), tree.url(opened));
}

void ShellTest::aboutPageLookup_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("opened");
    QTest::newRow("installed first")
        << QStringList{"installed/about.html", "build/about.html"} << "installed/about.html";
    QTest::newRow("build tree's page") << QStringList{"build/about.html"} << "build/about.html";
    // A help page in the right place must not pass for the about page.
    QTest::newRow("nothing anywhere") << QStringList{"installed/help.html"} << QString();
}

void ShellTest::aboutPageLookup() {
    QFETCH(QStringList, files);
    QFETCH(QString, opened);

    const Tree tree(files);
    QCOMPARE(aboutPageUrl(placesIn(tree)), tree.url(opened));
}

void ShellTest::pagesStandBesideTheProgram() {
    // The first entry is share beside bin, the layout of an installed program; the second is share
    // under the program's own directory, as in a build tree. The lookups take the first hit, so
    // the installed pages win.
    QCOMPARE(pageDirectories("/usr/bin"),
             (QStringList{"/usr/share/lptpanel/help", "/usr/bin/share/lptpanel/help"}));
}

// The program started from the build tree finds its pages there.
void ShellTest::buildTreeHoldsThePages() {
    const QStringList directories = pageDirectories(QStringLiteral(LPTPANEL_BUILD_DIR));
    // The build directory also serves as the current one. The file name is checked because a
    // document lying there would be found first and hide a missing help page.
    const QUrl help = helpDocumentUrl(QDir(QStringLiteral(LPTPANEL_BUILD_DIR)), directories);
    QVERIFY2(help.fileName() == QLatin1String(HelpPage), qPrintable(help.toString()));
    const QUrl about = aboutPageUrl(directories);
    QVERIFY2(about.isLocalFile(), qPrintable(about.toString()));

    QFile page(about.toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    // The version must stand in a table cell of its own, so the same digits elsewhere in the page
    // do not satisfy the check.
    QVERIFY(text.contains(QStringLiteral("<td>%1</td>").arg(LPTPANEL_VERSION)));
    // A placeholder of the form @NAME@ left unfilled would show up as "@". The page may therefore
    // hold no such sign for any other purpose.
    QVERIFY(!text.contains(QLatin1Char('@')));
}

void ShellTest::helpPinMapFollowsTheLineMap() {
    QFile page(helpDocumentUrl(QDir(QStringLiteral(LPTPANEL_BUILD_DIR)),
                               pageDirectories(QStringLiteral(LPTPANEL_BUILD_DIR)))
                   .toLocalFile());
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(page.readAll());
    for (const Line& line : LineMap) {
        const QString field = qtText(line.field);
        // A table row is the field, a cell of free text, and the pin. "[^<]*" cannot run past the
        // end of its cell, so the number captured belongs to the same row as the field.
        const QRegularExpression row("<td>" + field + "</td><td>[^<]*</td><td>(\\d+)</td>");
        const QRegularExpressionMatch match = row.match(text);
        QVERIFY2(match.hasMatch(), qPrintable(field));
        QCOMPARE(match.captured(1).toInt(), line.pin);
    }
}

void ShellTest::missingDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment"); // NAME=value
    QTest::addColumn<QString>("reason");          // empty: a display is there
    const QString neither = "не задана ни переменная DISPLAY, ни WAYLAND_DISPLAY";
    QTest::newRow("nothing set") << QStringList{} << QStringList{} << neither;
    // A variable set to nothing counts as not set.
    QTest::newRow("empty DISPLAY") << QStringList{} << QStringList{"DISPLAY="} << neither;
    QTest::newRow("X11 session") << QStringList{} << QStringList{"DISPLAY=:0"} << QString();
    QTest::newRow("Wayland session")
        << QStringList{} << QStringList{"WAYLAND_DISPLAY=wayland-0"} << QString();
    QTest::newRow("offscreen in the environment")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=offscreen"} << QString();
    // The options after the colon are no part of the platform's name: this is vnc, which needs no
    // display of the session.
    QTest::newRow("vnc with options")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << QString();
    QTest::newRow("-platform offscreen")
        << QStringList{"-platform", "offscreen"} << QStringList{} << QString();
    QTest::newRow("--platform offscreen")
        << QStringList{"--platform", "offscreen"} << QStringList{} << QString();
    // Once xcb is named, a Wayland display is of no use to it, and the reason names only the
    // variable that platform needs.
    QTest::newRow("xcb without DISPLAY")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=wayland-0"}
        << "не задана переменная DISPLAY (платформа xcb)";
    QTest::newRow("xcb with -display")
        << QStringList{"-display", ":1"} << QStringList{"QT_QPA_PLATFORM=xcb"} << QString();
    // The command line wins over the environment, which on its own would have let the program
    // start.
    QTest::newRow("-platform xcb overrides offscreen")
        << QStringList{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"}
        << "не задана переменная DISPLAY (платформа xcb)";
    QTest::newRow("wayland without WAYLAND_DISPLAY")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"}
        << "не задана переменная WAYLAND_DISPLAY (платформа wayland)";
    // One usable platform in the list is enough: wayland has no display here, but xcb has.
    QTest::newRow("list falls back to xcb")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=:0"} << QString();
    // When no platform of the list can be used, the reasons are given in the list's order, joined
    // by "; ".
    QTest::newRow("list with nothing to show on")
        << QStringList{} << QStringList{"QT_QPA_PLATFORM=wayland-egl;xcb"}
        << "не задана переменная WAYLAND_DISPLAY (платформа wayland-egl); "
           "не задана переменная DISPLAY (платформа xcb)";
    QTest::newRow("program's own argument is no option")
        << QStringList{"platform", "offscreen"} << QStringList{} << neither;
}

void ShellTest::missingDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, reason);

    // Owns the bytes argv points to, the program's name first as in main. It is filled completely
    // before a pointer is taken and outlives the call.
    std::vector<QByteArray> storage{"lptpanel"};
    for (const QString& argument : arguments)
        storage.push_back(argument.toUtf8());
    std::vector<char*> argv;
    argv.reserve(storage.size() + 1);
    for (QByteArray& argument : storage)
        argv.push_back(argument.data());
    // Ends the array with a null pointer as main's argv does; the size passed below leaves it out.
    argv.push_back(nullptr);
    std::map<std::string, std::string> variables;
    // The name ends at the first "=" and the value keeps the rest:
    // "QT_QPA_PLATFORM=vnc:size=800x600" gives the value "vnc:size=800x600".
    for (const QString& variable : environment)
        variables[variable.section('=', 0, 0).toStdString()] =
            variable.section('=', 1).toStdString();

    // The leading "::" picks the free function, as inside the class the name means this test. The
    // lambda answers like getenv: null for a variable not listed, an empty string for "DISPLAY=".
    // Its pointers stay good because the map is not changed during the call.
    const std::string found = ::missingDisplay(
        {argv.data(), argv.size() - 1}, [&variables](const char* name) -> const char* {
            const auto it = variables.find(name);
            return it == variables.end() ? nullptr : it->second.c_str();
        });
    QCOMPARE(QString::fromStdString(found), reason);
}

void ShellTest::startWithoutDisplay_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("reason");
    QTest::newRow("empty environment")
        << QStringList{} << QStringList{} << "не задана ни переменная DISPLAY, ни WAYLAND_DISPLAY";
    QTest::newRow("-platform xcb over offscreen")
        << QStringList{"-platform", "xcb"} << QStringList{"QT_QPA_PLATFORM=offscreen"}
        << "не задана переменная DISPLAY (платформа xcb)";
}

// The demo goes the same way as the program, over a simulated port.
void ShellTest::startWithoutDisplay() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, environment);
    QFETCH(QString, reason);

    QProcess demo;
    demo.setEnvironment(environment);
    demo.start(QStringLiteral(LPTPANEL_DEMO), arguments);
    QVERIFY(demo.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    // The whole of stderr is compared, so a message from Qt's own failed start would be noticed:
    // the demo has to find out about the display first.
    QCOMPARE(QString::fromUtf8(demo.readAllStandardError()),
             "lptpanel-demo: нет графического экрана: " + reason + ".\n");
    QCOMPARE(demo.readAllStandardOutput(), QByteArray());
}

void ShellTest::demoAnswersItsCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("out"); // lines the output holds
    QTest::addColumn<QString>("err");     // the complaint; empty: none
    // Compared as whole lines, so the indentation and the column of the descriptions count too.
    const QStringList help{"Параметры:", "  -h, --help             Показать эту справку и выйти.",
                           "  -v, --version          Показать версию программы и выйти."};
    QTest::newRow("--help") << QStringList{"--help"} << 0 << help << "";
    QTest::newRow("-h") << QStringList{"-h"} << 0 << help << "";
    QTest::newRow("--version") << QStringList{"--version"} << 0
                               << QStringList{"lptpanel-demo " LPTPANEL_VERSION} << "";
    // The complaint is about the unknown option, so its value "1" is not reported as an extra
    // argument. Errors in the command line end with status 2, a missing display with 1.
    QTest::newRow("the window's --port is none of the demo's")
        << QStringList{"--port", "1"} << 2 << QStringList{} << "Неизвестный параметр «port».";
    QTest::newRow("--trace-status without its file")
        << QStringList{"--trace-status"} << 2 << QStringList{}
        << "Отсутствует значение после «--trace-status».";
    QTest::newRow("an argument") << QStringList{"sim"} << 2 << QStringList{}
                                 << "Лишний аргумент «sim».";
}

// As lptpanel answers, and without a display: none of these opens the window.
void ShellTest::demoAnswersItsCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QStringList, out);
    QFETCH(QString, err);

    QProcess demo;
    demo.setEnvironment({});
    demo.start(QStringLiteral(LPTPANEL_DEMO), arguments);
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), status);
    const QString shown = QString::fromUtf8(demo.readAllStandardOutput());
    const QStringList lines = shown.split('\n');
    // Only the lines listed must be there, which leaves the rest of the help text free to change.
    for (const QString& line : out)
        QVERIFY2(lines.contains(line), qPrintable(shown));
    // A refused command line leaves stdout empty; the complaint belongs on stderr.
    if (out.isEmpty())
        QCOMPARE(shown, QString());
    // The heading marks the help rows. The demo has to list its own option and not the window's
    // --port, which it refuses.
    if (out.contains("Параметры:")) {
        QVERIFY2(shown.contains("--trace-status <ФАЙЛ>"), qPrintable(shown));
        QVERIFY2(!shown.contains("--port"), qPrintable(shown));
    }
    const QString complaint = QString::fromUtf8(demo.readAllStandardError());
    if (err.isEmpty())
        QCOMPARE(complaint, QString());
    else
        QCOMPARE(complaint, "lptpanel-demo: " + err + "\nСправка: lptpanel-demo --help\n");
}

namespace {

// Whether the process has a handler of its own for SIGTERM.
bool catchesSigterm(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    // A process that has already gone has no such file. The answer is then false, and the caller's
    // polling runs into its time limit.
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hexadecimal mask in which signal n has bit n-1. SIGTERM is 15 on Linux, hence
    // bit 14: "0000000000004000" shifted right by 14 leaves 1.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}

// Adds no newline: one caller compares with a single line of stderr, the other appends the newline
// itself.
QString demoSays(std::string_view complaint) {
    return QString::fromUtf8(std::string(command_line_texts::DemoName) + ": " +
                             std::string(complaint));
}

} // namespace

void ShellTest::demoSaysWhyTheTraceIsNotWritten_data() {
    QTest::addColumn<QString>("file"); // under a fresh directory
    QTest::addColumn<int>("error");
    QTest::newRow("a missing directory") << "missing/reads.txt" << ENOENT;
    // The path is then the temporary directory itself, which exists but cannot be opened for
    // writing.
    QTest::newRow("a directory") << "." << EISDIR;
}

// The window closed by SIGTERM, the trace it cannot write is said with the system's reason.
void ShellTest::demoSaysWhyTheTraceIsNotWritten() {
    QFETCH(QString, file);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(file);
    QProcess demo;
    // This list is the child's whole environment; the offscreen platform gives it a window without
    // a display.
    demo.setEnvironment({"QT_QPA_PLATFORM=offscreen"});
    demo.start(QStringLiteral(LPTPANEL_DEMO), {"--trace-status", path});
    QVERIFY(demo.waitForStarted());
    // Before the handler is in place SIGTERM would simply kill the demo, which would count as a
    // crash and leave no complaint. terminate() sends SIGTERM on Unix, so it has to wait for this.
    QTRY_VERIFY_WITH_TIMEOUT(catchesSigterm(demo.processId()), 30000);
    demo.terminate();
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    // The window closes in an orderly way, yet the lost trace still makes the exit code 1.
    QCOMPARE(demo.exitCode(), 1);
    const QString complaint = demoSays(fillText(command_line_texts::TraceNotWritten,
                                                {path.toStdString(), systemErrorNote(error)}));
    const QString err = QString::fromUtf8(demo.readAllStandardError());
    // Other lines on stderr are allowed, but the complaint must be a whole line of its own.
    QVERIFY2(err.split('\n').contains(complaint), qPrintable(err));
}

// Without a descriptor to spare for the stop signals' pipe, the demo with --trace-status does not
// start, and says why.
void ShellTest::demoSaysWhenStopSignalsCannotBeCaught() {
#ifdef __SANITIZE_ADDRESS__
    QSKIP("the sanitizers' runtime needs descriptors of its own (a pipe to test memory with)");
#endif
    QProcess demo;
    demo.setEnvironment({"QT_QPA_PLATFORM=offscreen"});
    // Runs in the child between fork and exec, where only calls fit for a signal handler may be
    // made; fcntl and setrlimit are plain system calls.
    demo.setChildProcessModifier([] {
        // One descriptor free once the program is started: enough to load its libraries.
        int free = 0;
        // Steps over descriptors that are open and will stay open across exec, and stops at the
        // first that is closed or will be closed by exec. With 0, 1 and 2 inherited and 3 marked
        // close-on-exec, free ends at 3.
        while (::fcntl(free, F_GETFD) >= 0 && (::fcntl(free, F_GETFD) & FD_CLOEXEC) == 0)
            ++free;
        // The limit is one above the highest number allowed: free at 3 gives 4, so 3 is the one
        // left. The loader opens and closes libraries one after another and manages with it; a
        // pipe needs two and fails with EMFILE. The hard limit is lowered too, so an unprivileged
        // program cannot raise the soft one again.
        const rlimit limit{rlim_t(free + 1), rlim_t(free + 1)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    demo.start(QStringLiteral(LPTPANEL_DEMO), {"--trace-status", "reads.txt"});
    QVERIFY(demo.waitForFinished(30000));
    QCOMPARE(demo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(demo.exitCode(), 1);
    // The entire stderr is this one line, with the system's text for EMFILE as the reason.
    QCOMPARE(
        QString::fromUtf8(demo.readAllStandardError()),
        demoSays(fillText(command_line_texts::StopSignalsNotCaught, {systemErrorNote(EMFILE)})) +
            "\n");
}

// The main made here sets up the application object that the windows and boxes above need.
QTEST_MAIN(ShellTest)
#include "tst_shell.moc"
