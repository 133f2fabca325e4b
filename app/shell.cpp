#include "shell.h"

#include "detached_start.h"
#include "display_check.h"
#include "form.h"
#include "pages.h"
#include "port_acquisition.h"
#include "port_diagnosis.h"
#include "qt_text.h"
#include "texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The error box's title: the caption of the running program.
QString errorCaption = qtText(texts::Caption);

QStringList ownPageDirectories() {
    return pageDirectories(QCoreApplication::applicationDirPath());
}

void reportNotOpened(std::string_view notOpened, const QString& reason, const QUrl& url) {
    const QString place = url.isLocalFile() ? url.toLocalFile() : url.toString();
    showError(qtText(notOpened) + QLatin1Char('\n') + reason + QLatin1Char('\n') +
              qtText(texts::OpenByHand).arg(place));
}

// The opener runs on its own; its end, when it comes, is read here. xdg-open ends as soon as it
// handed the file on, or with a failure when nothing on the desktop opens it.
void watchOpener(int ended, std::string_view notOpened, const QUrl& url) {
    auto* notifier =
        new QSocketNotifier(ended, QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [=] {
        notifier->setEnabled(false);
        int status = 0;
        const bool told = ::read(ended, &status, sizeof status) == ssize_t(sizeof status);
        ::close(ended);
        notifier->deleteLater();
        if (told && WIFEXITED(status) && WEXITSTATUS(status) != 0)
            reportNotOpened(notOpened, qtText(texts::OpenerGaveUp).arg(WEXITSTATUS(status)), url);
    });
}

} // namespace

// QDesktopServices would start the opener with this process's port rights, which survive
// exec; the opener and whatever it starts get none.
void openExternally(const QUrl& url, std::string_view notOpened) {
    const QByteArray target =
        url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    // Looked up here: a first use in the new process would take the C++ runtime's guard lock.
    PortSystem& system = realPortSystem();
    int ended = -1;
    if (startDetached(
            {"xdg-open", target.toStdString()}, [&system] { releasePortRights(system); }, &ended))
        watchOpener(ended, notOpened, url);
    else
        reportNotOpened(notOpened, qtText(texts::OpenerFailed), url);
}

// The document's name is taken against the current directory at the moment of the click.
void openHelpDocument() {
    if (const QUrl url = helpDocumentUrl(QDir::current(), ownPageDirectories()); !url.isEmpty())
        openExternally(url, texts::HelpNotOpened);
}

// The maker has no page that loads; the program's own about page stands in for it.
void openMakerPage() {
    if (const QUrl url = aboutPageUrl(ownPageDirectories()); !url.isEmpty())
        openExternally(url, texts::AboutNotOpened);
}

void showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, errorCaption, message, QMessageBox::Ok);
    box.exec();
}

bool loadTranslations() {
    // Once per application object, which owns the translator.
    static QPointer<QTranslator> installed;
    if (installed)
        return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

void prepareApplication(std::string_view caption) {
    QApplication::setApplicationName(QStringLiteral("lptpanel"));
    // No display name: Qt would append it to every other window's title ("Выход — …"). On
    // Linux the task-bar entry shows the main window's own caption.
    // The installed desktop entry's name: a Wayland compositor finds the icon through it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.lptpanel.lptpanel"));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    if (!loadTranslations())
        std::fputs("lptpanel: Qt's Russian translations (qt6-translations-l10n) are missing\n",
                   stderr);
    errorCaption = qtText(caption);
}

int runApplication(int argc, char** argv, PortAccess& port, PortAcquisitionFailure acquisition,
                   std::string_view caption, PortReacquirer reacquirePort) {
    const std::string noDisplay = missingDisplay(
        {argv, static_cast<std::size_t>(argc)}, [](const char* name) { return std::getenv(name); });
    if (!noDisplay.empty()) {
        const std::string_view program = argc > 0 && argv[0] ? argv[0] : "lptpanel";
        const std::string line = std::string(program.substr(program.rfind('/') + 1)) + ": " +
                                 std::string(texts::NoDisplay) + noDisplay + ".\n";
        std::fputs(line.c_str(), stderr);
        return 1;
    }

    QApplication app(argc, argv);
    prepareApplication(caption);

    FormHooks hooks{.openHelpDocument = openHelpDocument,
                    .openMakerPage = openMakerPage,
                    .quit = [] { QCoreApplication::quit(); },
                    .reportError = showError};
    TFrm Frm(port, {.acquisition = acquisition,
                    .caption = qtText(caption),
                    .hooks = std::move(hooks),
                    .reacquirePort = std::move(reacquirePort),
                    .explainPort = [](const PortAcquisitionFailure& failure, Verdict verdict) {
                        return surveyedHint(failure, verdict);
                    }});
    Frm.show();
    return QApplication::exec();
}
