#pragma once

#include "panel.h"
#include "port_access.h"
#include "port_acquisition.h"
#include "parport_list.h"
#include "port_name.h"
#include "port_problem.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

// The two programs of the window: lptpanel over a port of the machine, lptpanel-demo over the
// simulated one.
enum class Program { Lptpanel, Demo };

// What the command line asks of the program.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Refuse };
    Action action = Action::Run;
    PortChoice port{PortChoice::Kind::Parport, 0, ppdevPath(0)};
    QString traceStatus; // the demo's --trace-status FILE; empty: none
    QString error; // for Refuse, when the fault is in our own option; Qt's parser words its own
};

QStringList commandLineArguments(int argc, char** argv);

// Reads the program's options: --help, --version, and lptpanel's --port (N, /dev/parportN,
// /dev/usb/lpN, an address, LPT1…LPT4) or the demo's --trace-status FILE. Qt's own options
// (-platform, -style, -display, ...) are let through for the application object. Needs no
// application object, so it can run before the port is taken. An address or LPTn is resolved
// through `ports`, the kernel's own when none is given.
CommandLine parseCommandLine(const QStringList& arguments, Program program = Program::Lptpanel,
                             const PortList& ports = {});

// Help and version on `out` (status 0), or the complaint about a bad option on `err` (status
// 2), for a command line that asks for no window. Needs no display.
int answerWithoutWindow(int argc, char** argv, const CommandLine& options, Program program,
                        std::ostream& out, std::ostream& err);

// The window's caption over `port`: the program's own for the first port, the device added
// after it for any other.
std::string captionFor(std::string_view caption, const PortChoice& port);

// What starting lptpanel does with the world around it; tests put fakes here.
struct Startup {
    std::function<AcquiredPort(unsigned portNumber)> acquire;
    std::function<AcquiredPort(unsigned portNumber)> reacquire; // Reset's second try, unprivileged
    std::function<bool()> leavePrivileges; // to the caller's user, then none at all
    std::function<int(int argc, char** argv, PortAccess& port, PortAcquisitionFailure failure,
                      std::string_view caption, PortReacquirer reacquirePort)>
        run;
    std::ostream& out;
    std::ostream& err;
    PortList ports = {}; // the registered ports for --port 0x378 or LPT2; the kernel's when empty
};

// lptpanel from its command line to the end of its window: the options first, and the port only
// when they are valid. Help and version go to `out` (status 0); a bad option is reported on
// `err` with status 2; neither takes the port.
int startLptpanel(int argc, char** argv, const Startup& startup);
