#include "command_line.h"
#include "command_line_texts.h"
#include "fill_text.h"
#include "loopback_plug.h"
#include "port_hints.h"
#include "shell.h"
#include "standard_streams.h"
#include "status_trace.h"
#include "texts.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace {

int quitPipe[2] = {-1, -1};

void complain(const std::string& message) {
    std::cerr << command_line_texts::DemoName << ": " << message << '\n';
}

void askToQuit(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(quitPipe[1], &byte, 1);
    errno = saved;
}

// SIGTERM and SIGINT end the message loop, so the program ends as if its window were closed.
// The handler only writes to a pipe; the loop reads it.
bool quitOnTermination() {
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action = {};
    action.sa_handler = askToQuit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    // runApplication creates the application object; the notifier can only come with it.
    qAddPreRoutine([] {
        auto* notifier =
            new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
        QObject::connect(notifier, &QSocketNotifier::activated, [] { QCoreApplication::quit(); });
    });
    return true;
}

} // namespace

// The same window over a simulated port with a loopback plug: data pins 2-6 drive status
// pins 15, 13, 12, 10, 11.
//
// --trace-status FILE writes the steady-clock time (ns) of every status read to FILE, one per
// line, when the program ends. Qt leaves the option and its value for the program to read.
int main(int argc, char** argv) {
    openStandardStreams();
    const CommandLine options = parseCommandLine(commandLineArguments(argc, argv), Program::Demo);
    if (options.action != CommandLine::Action::Run)
        return answerWithoutWindow(argc, argv, options, Program::Demo, std::cout, std::cerr);

    const std::unique_ptr<SimulatedPort> loopback = makeLoopbackPort();
    SimulatedPort& port = *loopback;
    const std::string caption = std::string(texts::Caption) + std::string(texts::DemoCaptionSuffix);
    if (options.traceStatus.isEmpty())
        return runApplication(argc, argv, port, {}, caption);

    StatusTrace trace(port);
    if (!quitOnTermination()) {
        complain(fillText(command_line_texts::StopSignalsNotCaught, {systemErrorNote(errno)}));
        return 1;
    }
    const int status = runApplication(argc, argv, trace, {}, caption);
    const std::string tracePath = options.traceStatus.toLocal8Bit().toStdString();
    errno = 0;
    if (!trace.writeTo(tracePath)) {
        const int error = errno != 0 ? errno : EIO;
        complain(
            fillText(command_line_texts::TraceNotWritten, {tracePath, systemErrorNote(error)}));
        return status != 0 ? status : 1;
    }
    if (trace.dropped() > 0)
        complain(
            fillText(command_line_texts::TraceReadsDropped, {std::to_string(trace.dropped())}));
    return status;
}
