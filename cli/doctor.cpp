/*
 * Checks one chosen port and reports, as text or JSON, whether it can be used and what blocks it.
 * doctorVerb() makes the command, and runLptctl() hands it the port choice through runOnChoice(),
 * because takesPortItself() is true. diagnose() surveys the system, acquires and probes the port,
 * gives up privileges and has diagnosePort() combine the findings. The printers only read the
 * finished PortDiagnosis; the exit status is settled before them because the JSON carries it too.
 */
#include "cli_texts.h"
#include "fill_text.h"
#include "port_diagnosis.h"
#include "port_survey.h"
#include "report_text.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <ostream>

namespace {

constexpr std::string_view indent = "    ";

std::string deviceOf(const PortChoice& choice) {
    return choice.kind == PortChoice::Kind::Parport ? ppdevPath(choice.number) : choice.device;
}

void printText(const PortDiagnosis& diagnosis, const std::string& device, std::ostream& out) {
    out << fillText(cli_texts::DoctorPort, {device}) << '\n';
    // A failed check need not block: with nothing blocking, one failure is enough to pick the
    // "usable with notes" ending over the plain one.
    bool anyFailed = false;
    for (const PortCheck& check : diagnosis.checks) {
        anyFailed = anyFailed || check.mark == PortCheck::Mark::Failed;
        out << markSign(check.mark) << ' ' << checkTitle(check.id) << ':';
        // Several things seen, one a line.
        if (check.seen.find('\n') == std::string::npos) {
            out << ' ' << check.seen << '\n';
        } else {
            std::string_view rest = check.seen;
            out << '\n';
            // "a\nb" gives two indented lines. A newline at the very end leaves `rest` empty, so
            // no blank line follows.
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                out << indent << rest.substr(0, end) << '\n';
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
            }
        }
        if (!check.fix.empty())
            out << indent << cli_texts::DoctorFix << check.fix << '\n';
    }
    const PortCheck* blocking = diagnosis.blocking();
    if (!blocking)
        out << fillText(anyFailed ? cli_texts::DoctorUsableWithNotes : cli_texts::DoctorUsable,
                        {device});
    else if (blocking->id == PortCheck::Id::Probe)
        out << fillText(cli_texts::DoctorBlockedByProbe, {device});
    else
        out << fillText(cli_texts::DoctorBlocked,
                        {device, std::string(checkTitle(blocking->id)), blocking->seen});
    out << '\n';
}

std::string jsonOrNull(const std::string& text) {
    return text.empty() ? std::string("null") : jsonString(text);
}

// `status` is the diagnosis's own; if finishOutput() fails afterwards, the process exits with that
// status instead.
void printJson(const PortDiagnosis& diagnosis, const std::string& device, int status,
               std::ostream& out) {
    const PortCheck* blocking = diagnosis.blocking();
    out << R"({"port":)" << jsonString(device) << R"(,"usable":)"
        << (diagnosis.usable() ? "true" : "false") << R"(,"exit_status":)" << status
        << R"(,"first_blocking":)"
        << (blocking ? jsonString(checkKey(blocking->id)) : std::string("null"))
        << R"(,"checks":[)";
    bool first = true;
    for (const PortCheck& check : diagnosis.checks) {
        out << (first ? "" : ",") << R"({"check":)" << jsonString(checkKey(check.id))
            << R"(,"title":)" << jsonString(checkTitle(check.id)) << R"(,"verdict":)"
            << jsonString(markKey(check.mark)) << R"(,"seen":)" << jsonString(check.seen)
            << R"(,"fix":)" << jsonOrNull(check.fix) << '}';
        first = false;
    }
    out << "]}\n";
}

// What the machine says first, then the port taken and checked as the window's start does,
// both with whatever rights the start had; the report once they are given up.
int diagnose(const PortChoice& choice, bool json, CliEnvironment& env) {
    if (choice.kind == PortChoice::Kind::Simulated) {
        reportError(env, std::string(cli_texts::DoctorSimulated) +
                             std::string(cli_texts::NothingWritten));
        env.err << cli_texts::SeeHelp << '\n';
        return exit_status::BadUsage;
    }
    // Taken before acquire(), so the survey does not reflect this program's own claim on the port.
    const PortSurvey survey = surveyPorts(env.system, env.root);
    PortOutcome outcome;
    if (choice.kind == PortChoice::Kind::UsbPrinter) {
        // A printer node is never acquired. The problem is set by hand so that diagnosePort() and
        // exitStatusFor() get an outcome as for any other port.
        outcome.acquisition.problem = PortProblem::PrinterOnlyAdapter;
    } else {
        const AcquiredPort acquired = env.acquire(choice.number);
        // A stop can cut the wait for the port short, and the failure would then tell of the
        // interruption, not of the port. So it ends here without a report.
        if (env.stop.load())
            return exit_status::Ok;
        outcome = probeAcquired(acquired);
    }
    outcome.acquisition.portNumber = choice.number;
    // When this fails, nothing has been written to env.out yet, so no half report is left behind.
    if (!env.dropPrivileges()) {
        reportError(env, cli_texts::PrivilegesKept);
        return exit_status::Failure;
    }

    const PortDiagnosis diagnosis = diagnosePort(survey, choice.number, outcome);
    // Usable decides, not the marks: a port with failed checks that do not block still exits with
    // Ok.
    const int status = diagnosis.usable() ? exit_status::Ok : exitStatusFor(outcome);
    const std::string device = deviceOf(choice);
    if (json)
        printJson(diagnosis, device, status, env.out);
    else
        printText(diagnosis, device, env.out);
    // A failed write outranks the diagnosis, so a script does not take a lost report for a result.
    const int written = finishOutput(env);
    return written != exit_status::Ok ? written : status;
}

class DoctorVerb final : public Verb {
public:
    explicit DoctorVerb(CLI::App& app)
        : Verb(app, "doctor", cli_texts::DoctorCommand) {
        m_app.add_flag("--json", m_json, std::string(cli_texts::DoctorJsonOption));
        m_app.footer(std::string(cli_texts::DoctorFooter));
    }
    bool takesPortItself() const override { return true; }
    // runLptctl() does not come here: it calls runOnChoice() for a verb that takes the port
    // itself.
    int run(CommandPort&, CliEnvironment&) override { return exit_status::Failure; }
    int runOnChoice(const PortChoice& choice, CliEnvironment& env) override {
        return diagnose(choice, m_json, env);
    }

private:
    bool m_json = false;
};

} // namespace

std::unique_ptr<Verb> doctorVerb(CLI::App& app) {
    return std::make_unique<DoctorVerb>(app);
}
