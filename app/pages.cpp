/*
 * Turns a page name into a file URL by testing candidate paths on disk in order; an empty URL
 * means nothing was found, and the callers in the shell then open nothing.
 */
#include "pages.h"

#include "qt_text.h"
#include "texts.h"

#include <QDir>
#include <QFileInfo>

namespace {

QUrl firstPage(const QStringList& directories, const char* name) {
    for (const QString& directory : directories) {
        const QFileInfo page(QDir(directory), QString::fromLatin1(name));
        if (page.isFile())
            return QUrl::fromLocalFile(page.absoluteFilePath());
    }
    return {};
}

} // namespace

QStringList pageDirectories(const QString& programDirectory) {
    const QDir program(programDirectory);
    // filePath leaves an absolute path as it is, so each macro may be absolute or relative to
    // programDirectory; cleanPath folds "..", so /usr/bin/../share becomes /usr/share.
    return {QDir::cleanPath(program.filePath(QStringLiteral(LPTPANEL_INSTALLED_PAGES))),
            QDir::cleanPath(program.filePath(QStringLiteral(LPTPANEL_BUILD_TREE_PAGES)))};
}

QUrl helpDocumentUrl(const QDir& current, const QStringList& directories) {
    const QFileInfo document(current, qtText(texts::HelpDocument));
    if (document.isFile())
        return QUrl::fromLocalFile(document.absoluteFilePath());
    return firstPage(directories, HelpPage);
}

QUrl aboutPageUrl(const QStringList& directories) {
    return firstPage(directories, AboutPage);
}
