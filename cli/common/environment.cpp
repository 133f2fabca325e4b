/*
 * Turns how a port was had, how a verb ended and how the output fared into exit statuses and
 * messages on the error output. The two status mappings chain: an outcome is judged by its
 * acquisition first and by its verdict after that. Errors pass through one locked function, and a
 * closed output counts as a normal end throughout.
 */
#include "environment.h"

#include "cli_texts.h"
#include "fill_text.h"
#include "port_hints.h"
#include "printable_text.h"

#include <cerrno>
#include <mutex>
#include <ostream>

int exitStatusFor(PortProblem problem) {
    switch (problem) {
    case PortProblem::None:
        return exit_status::Ok;
    case PortProblem::NoPort:
        return exit_status::NoPort;
    case PortProblem::PermissionDenied:
        return exit_status::PermissionDenied;
    case PortProblem::UsedByOtherCopy:
        return exit_status::UsedByOtherCopy;
    case PortProblem::HeldByOtherProgram:
        return exit_status::HeldByOtherProgram;
    case PortProblem::RawAccessRefused:
        return exit_status::RawAccessRefused;
    case PortProblem::KernelLockdown:
        return exit_status::KernelLockdown;
    case PortProblem::OwnedByDriver:
        return exit_status::OwnedByDriver;
    case PortProblem::PrinterOnlyAdapter:
        return exit_status::PrinterOnlyAdapter;
    case PortProblem::DeviceFailed:
        return exit_status::DeviceFailed;
    case PortProblem::RawLockUnusable:
        return exit_status::RawLockUnusable;
    }
    return exit_status::Failure; // not a PortProblem at all
}

int exitStatusFor(const PortOutcome& outcome) {
    // The verdict counts only for a port that was taken, so an acquisition problem decides first.
    if (outcome.acquisition.problem != PortProblem::None)
        return exitStatusFor(outcome.acquisition.problem);
    switch (outcome.verdict.reason) {
    case Verdict::Reason::Passed:
        return exit_status::Ok;
    case Verdict::Reason::ProbeFailed:
        return exit_status::NoPort;
    case Verdict::Reason::StoppedAnswering:
        return exit_status::StoppedAnswering;
    }
    return exit_status::Failure;
}

void reportError(CliEnvironment& env, std::string_view message) {
    // One mutex shared by all callers in the process, whichever environment they pass, keeps two
    // threads' lines from mixing.
    static std::mutex oneAtATime;
    const std::lock_guard lock(oneAtATime);
    env.err << cli_texts::Prefix << printableText(message) << std::endl;
}

bool outputClosed(int error) {
    return error == EPIPE;
}

std::string outputFailedText(int error) {
    return fillText(cli_texts::OutputFailedBecause, {systemErrorText(error)});
}

int finishOutput(CliEnvironment& env) {
    // The errno of the write that failed, whether in the flush or before it.
    if (env.out.flush() || outputClosed(errno))
        return exit_status::Ok;
    // An errno of 0 would give a reason that reads like success, so EIO stands in for it.
    reportError(env, outputFailedText(errno != 0 ? errno : EIO));
    return exit_status::Failure;
}

std::unique_ptr<RecordWriter> watchOutput(CliEnvironment& env) {
    // Callers must expect null here: without a descriptor there is nothing to watch.
    if (env.output < 0)
        return nullptr;
    RecordWriter::Hooks hooks;
    hooks.ended = [](int) { stopAsASignalWould(); };
    return std::make_unique<RecordWriter>(nullptr, env.output, env.recordBound, std::move(hooks));
}
