#pragma once

#include "port_acquisition.h"
#include "port_diagnosis.h"
#include "realtime.h"
#include "record_writer.h"
#include "timing.h"

#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

// Exit statuses of lptctl. A port that cannot be had gives the status of its reason.
namespace exit_status {
inline constexpr int Ok = 0;
inline constexpr int Failure = 1;  // output could not be written, privileges not given up
inline constexpr int BadUsage = 2; // unknown command or option, a bad value: nothing written
inline constexpr int NoPort = 3;
inline constexpr int PermissionDenied = 4;
inline constexpr int UsedByOtherCopy = 5;
inline constexpr int HeldByOtherProgram = 6;
inline constexpr int RawAccessRefused = 7;
inline constexpr int KernelLockdown = 8;
inline constexpr int OwnedByDriver = 9;
inline constexpr int StoppedAnswering = 10;   // the port was taken, then an access failed
inline constexpr int PrinterOnlyAdapter = 11; // a USB printer adapter, no parallel port
inline constexpr int DeviceFailed = 12;       // a call on the existing ppdev device failed
inline constexpr int RawLockUnusable = 13;    // no ppdev, and the raw registers' lock is unfit
} // namespace exit_status

int exitStatusFor(PortProblem problem);
// The same for taking the port and checking it as the window's start does: a port that was
// taken and failed the check is no parallel port; one whose access failed, stopped answering.
int exitStatusFor(const PortOutcome& outcome);

// Everything lptctl reaches outside itself.
struct CliEnvironment {
    std::function<AcquiredPort(unsigned portNumber)> acquire;
    std::function<bool()> dropPrivileges; // also becomes the sudo or pkexec caller first
    Timing& timing;
    const std::atomic<bool>& stop; // raised by SIGINT, SIGTERM and SIGHUP
    std::ostream& out;
    std::ostream& err;
    // Prefix of /sys, /proc, /dev and /run for `ports`, `doctor` and --port's look-ups; empty
    // on a real run.
    std::string root;
    PortSystem& system = realPortSystem();           // where those read what the kernel tells
    RealtimeSystem& realtime = realRealtimeSystem(); // for --realtime
    int input = 0;                                   // where `run` reads its lines without --input
    // The descriptor behind `out` (-1: none known): a reader that has gone is noticed on it
    // also while nothing is written.
    int output = -1;
    RecordWriter::Bound recordBound{}; // what the records waiting for the output may take
};

// Every message lptctl prints about itself goes through here: "lptctl: " and one line on the
// error output, with what it quotes of the input escaped (printableText), whole also when the
// record writer's thread says something at the same time.
void reportError(CliEnvironment& env, std::string_view message);

// A closed output (its reader has gone: EPIPE) ends every verb as a stop does, with status 0;
// any other failed write is status 1, said with its reason.
bool outputClosed(int error);
// "не удалось записать вывод: REASON."
std::string outputFailedText(int error);

// Flushes the output; Failure, said once with the reason, when it could not be written (a
// closed output is no failure).
int finishOutput(CliEnvironment& env);

// For a verb that holds the port without writing to its output (set --hold, pulse): once the
// output's reader has gone, a stop. Nothing when no descriptor is known.
std::unique_ptr<RecordWriter> watchOutput(CliEnvironment& env);
