#include "shell.h"

#include "form.h"
#include "texts.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

// The document's name is taken against the current directory at the moment of the click.
void openHelpDocument() {
    QDesktopServices::openUrl(
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(qtText(texts::HelpDocument))));
}

void openMakerPage() {
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(MakerPageUrl)));
}

void showError(const QString& message) {
    QMessageBox box(QMessageBox::Critical, QGuiApplication::applicationDisplayName(), message,
                    QMessageBox::Ok);
    box.exec();
}

int runApplication(int argc, char** argv, PortAccess& port, PortAcquisitionFailure acquisition,
                   std::string_view caption) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("lptpanel"));
    QApplication::setApplicationDisplayName(qtText(caption));
    QGuiApplication::setDesktopFileName(QStringLiteral("lptpanel"));

    FormHooks hooks{.openHelpDocument = openHelpDocument,
                    .openMakerPage = openMakerPage,
                    .quit = [] { QCoreApplication::quit(); },
                    .reportError = showError};
    TFrm Frm(port,
             {.acquisition = acquisition, .caption = qtText(caption), .hooks = std::move(hooks)});
    Frm.show();
    return QApplication::exec();
}
