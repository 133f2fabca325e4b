#pragma once

#include "panel.h"
#include "port_access.h"
#include "port_problem.h"

#include <QString>
#include <QUrl>
#include <string_view>

// The maker's web page, opened by a click on the picture.
inline constexpr char MakerPageUrl[] = "https://lumvek.example/";

// Hands the URL to the desktop's opener (xdg-open), started as a process of its own without
// the port rights of this one.
void openExternally(const QUrl& url);
void openHelpDocument();
void openMakerPage();
void showError(const QString& message);

// Creates the application object and the window over this port, and runs the message loop.
int runApplication(int argc, char** argv, PortAccess& port, PortAcquisitionFailure acquisition,
                   std::string_view caption, PortReacquirer reacquirePort = {});
