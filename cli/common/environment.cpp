#include "environment.h"

#include "cli_texts.h"
#include "printable_text.h"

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
    env.err << cli_texts::Prefix << printableText(message) << std::endl;
}

int finishOutput(CliEnvironment& env) {
    if (env.out.flush())
        return exit_status::Ok;
    reportError(env, cli_texts::OutputFailed);
    return exit_status::Failure;
}
