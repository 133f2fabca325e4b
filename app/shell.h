#pragma once

#include "panel.h"
#include "port_access.h"
#include "port_problem.h"

#include <QString>
#include <QUrl>
#include <string_view>

// Hands the URL to the desktop's opener (xdg-open), started as a process of its own without
// the port rights of this one. The error box, with `notOpened`, the reason and where the file
// is, when the opener cannot be started or ends with a failure.
void openExternally(const QUrl& url, std::string_view notOpened);
void openHelpDocument();
void openMakerPage();
// The error box, with the program's caption as its title.
void showError(const QString& message);

// Loads Qt's own Russian texts (standard buttons, context menus) into the running application,
// whatever the locale; false when they are not installed.
bool loadTranslations();

// Names the application, loads the translations and takes the caption for the error box.
// runApplication does it; tests call it on their own application object.
void prepareApplication(std::string_view caption);

// Creates the application object and the window over this port, and runs the message loop.
// Without a display it prints one line and returns 1 before the application object exists.
int runApplication(int argc, char** argv, PortAccess& port, PortAcquisitionFailure acquisition,
                   std::string_view caption, PortReacquirer reacquirePort = {});
