#include "shell.h"

#include "detached_start.h"
#include "display_check.h"
#include "form.h"
#include "pages.h"
#include "port_acquisition.h"
#include "port_diagnosis.h"
#include "texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QTranslator>
#include <QUrl>
#include <cstdio>
#include <cstdlib>

namespace {

// The error box's title: the caption of the running program.
QString errorCaption = qtText(texts::Caption);

QStringList ownPageDirectories() {
    return pageDirectories(QCoreApplication::applicationDirPath());
}

} // namespace

// QDesktopServices would start the opener with this process's port rights, which survive
// exec; the opener and whatever it starts get none.
void openExternally(const QUrl& url) {
    const QByteArray target =
        url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    // Looked up here: a first use in the new process would take the C++ runtime's guard lock.
    PortSystem& system = realPortSystem();
    if (!startDetached({"xdg-open", target.toStdString()},
                       [&system] { releasePortRights(system); }))
        showError(qtText(texts::OpenerFailed));
}

// The document's name is taken against the current directory at the moment of the click.
void openHelpDocument() {
    if (const QUrl url = helpDocumentUrl(QDir::current(), ownPageDirectories()); !url.isEmpty())
        openExternally(url);
}

// The maker has no page that loads; the program's own about page stands in for it.
void openMakerPage() {
    if (const QUrl url = aboutPageUrl(ownPageDirectories()); !url.isEmpty())
        openExternally(url);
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
        std::fprintf(stderr, "no graphical display: %s\n", noDisplay.c_str());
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
