#include "shell.h"

#include "detached_start.h"
#include "form.h"
#include "port_acquisition.h"
#include "texts.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QUrl>

// QDesktopServices would start the opener with this process's port rights, which survive
// exec; the opener and whatever it starts get none.
void openExternally(const QUrl& url) {
    const QByteArray target =
        url.isLocalFile() ? QFile::encodeName(url.toLocalFile()) : url.toEncoded();
    startDetached({"xdg-open", target.toStdString()}, [] { releasePortRights(); });
}

// The document's name is taken against the current directory at the moment of the click.
void openHelpDocument() {
    openExternally(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(qtText(texts::HelpDocument))));
}

void openMakerPage() {
    openExternally(QUrl(QString::fromLatin1(MakerPageUrl)));
}

void showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok);
    box.exec();
}

int runApplication(int argc, char** argv, PortAccess& port, PortAcquisitionFailure acquisition,
                   std::string_view caption, PortReacquirer reacquirePort) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lptpanel"));
    QApplication::setApplicationDisplayName(qtText(caption));
    QGuiApplication::setDesktopFileName(QStringLiteral("lptpanel"));

    FormHooks hooks{.openHelpDocument = openHelpDocument,
                    .openMakerPage = openMakerPage,
                    .quit = [] { QCoreApplication::quit(); },
                    .reportError = showError};
    TFrm Frm(port, {.acquisition = acquisition,
                    .caption = qtText(caption),
                    .hooks = std::move(hooks),
                    .reacquirePort = std::move(reacquirePort)});
    Frm.show();
    return QApplication::exec();
}
