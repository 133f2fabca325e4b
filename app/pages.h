#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QDir;

// The program's own pages, installed with it.
inline constexpr char HelpPage[] = "help.html";
inline constexpr char AboutPage[] = "about.html";

// Where the program's own pages may stand, in the order they are tried: installed beside the
// program's bin directory, then in the build tree the program was built in.
QStringList pageDirectories(const QString& programDirectory);

// "Lumvek Help.doc" in the current directory while it is there, else the program's own help
// page from the first directory that has it. Empty when neither exists.
QUrl helpDocumentUrl(const QDir& current, const QStringList& directories);

// The program's about page from the first directory that has it; empty when none has.
QUrl aboutPageUrl(const QStringList& directories);
