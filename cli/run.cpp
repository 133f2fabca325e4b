/*
 * Checks the options of a scripted run, opens its input and its VCD file, and hands both
 * descriptors to a RunExecutor. The work comes in two stages: parseOptions fills m_options and
 * turns away an unfit input before the port is taken, and run opens the files once the port is
 * held. If an open fails, run returns before an executor exists, so no command has been carried
 * out. After the run the descriptors opened here are closed, except that of a FIFO, and a failed
 * close of the VCD file can still change the exit status.
 */
#include "cli_texts.h"
#include "line_reader.h"
#include "option_values.h"
#include "port_hints.h"
#include "run_executor.h"
#include "verb.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace {

// A FIFO without a reader would block the open while the port is held: it is refused (ENXIO).
int openVcd(const std::string& path) {
    // O_TRUNC empties an existing file at this point, before the first command runs.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    // Non-blocking mode serves the open alone. Cleared here, it lets later writes to a slow reader
    // wait instead of failing with EAGAIN.
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Gives the reason for a refusal. Kinds without a text of their own share the device text; with no
// default label, a compiler can warn when a new kind is not handled.
std::string_view kindText(InputKind kind) {
    switch (kind) {
    case InputKind::Directory:
        return cli_texts::InputIsDirectory;
    case InputKind::Socket:
        return cli_texts::InputIsSocket;
    case InputKind::File:
    case InputKind::Fifo:
    case InputKind::Pipe:
    case InputKind::Device:
        break;
    }
    return cli_texts::InputIsDevice;
}

std::string inputFailed(const std::string& path, int error) {
    return fillText(cli_texts::InputFailed, {path, systemErrorNote(error)});
}

std::string inputRefused(const std::string& path, InputKind kind) {
    return fillText(cli_texts::InputRefused, {path, std::string(kindText(kind))});
}

// The flags write straight into m_options, while options with a text value wait in string members
// for parseOptions. run adds the FIFO path last, so m_options is complete only when the executor
// is made.
class RunVerb final : public Verb {
public:
    explicit RunVerb(CLI::App& app)
        : Verb(app, "run", cli_texts::RunCommand) {
        m_app.add_option("--format", m_format, std::string(cli_texts::RunFormatOption))
            ->type_name("jsonl|text");
        m_app.add_flag("--watch", m_options.watch, std::string(cli_texts::RunWatchOption));
        m_app.add_option("--interval", m_interval, std::string(cli_texts::RunIntervalOption))
            ->type_name("T");
        m_app.add_flag("--restore", m_options.restore, std::string(cli_texts::RestoreOption));
        // Kept for its count(), which tells an --input given with an empty value from no --input
        // at all; the path is empty in both cases.
        m_inputOption =
            m_app.add_option("--input", m_inputPath, std::string(cli_texts::InputOption))
                ->type_name("FILE");
        m_app.add_option("--vcd", m_vcdPath, std::string(cli_texts::VcdOption))->type_name("FILE");
        m_app
            .add_option("--vcd-timescale", m_vcdTimescale,
                        std::string(cli_texts::VcdTimescaleOption))
            ->type_name("1ns|10ns|100ns|1us");
        m_app.add_flag("--onset-records", m_options.onsetRecords,
                       std::string(cli_texts::OnsetRecordsOption));
        m_app.add_flag("--no-irq", m_options.noIrq, std::string(cli_texts::NoIrqOption));
        m_app.footer(std::string(cli_texts::RunFooter));
    }
    // Whether a waitedge will want it is known only once the script is read.
    bool wantsInterrupts() const override { return !m_options.noIrq; }
    std::string parseOptions() override {
        const auto format = parseRunFormat(m_format);
        const auto interval = parsePeriod(m_interval, "--interval");
        // The default is put in here and not in the member, which stays empty so that the test
        // below can tell a timescale given without --vcd.
        const auto vcdTick = parseVcdTimescale(m_vcdTimescale.empty() ? "1us" : m_vcdTimescale);
        for (const std::string* error : {&format.error, &interval.error, &vcdTick.error})
            if (!error->empty())
                return *error;
        if (!m_vcdTimescale.empty() && m_vcdPath.empty())
            return fillText(cli_texts::VcdTimescaleAlone, {"--vcd"});
        m_options.vcdTick = *vcdTick.value;
        m_options.format = *format.value;
        m_options.interval = *interval.value;
        return m_inputOption->count() > 0 ? checkInput() : std::string();
    }
    // The input and the VCD file are opened as the caller, once privileges are given up.
    int run(CommandPort& port, CliEnvironment& env) override {
        // Without --input the lines come from the descriptor of the environment, which is not
        // closed here.
        int input = env.input;
        if (m_inputOption->count() > 0) {
            InputKind kind = InputKind::File;
            input = openInput(m_inputPath, kind);
            if (input < 0) {
                // Saved at once, since building the message below may change errno.
                const int error = errno;
                // The path passed checkInput earlier but may name something else by now, so the
                // kind is judged again: one that gives no lines gets the refusal text, another the
                // system error.
                const bool refused = !givesLines(kind);
                reportError(env, (refused ? inputRefused(m_inputPath, kind)
                                          : inputFailed(m_inputPath, error)) +
                                     std::string(cli_texts::NothingWritten));
                return exit_status::BadUsage;
            }
            // A FIFO is opened again for each writer; a file or an anonymous pipe ends the run
            // at its end.
            if (kind == InputKind::Fifo)
                m_options.fifo = m_inputPath;
        }
        // Stays -1 when no VCD file was asked for; the close below tests for that.
        int vcd = -1;
        if (!m_vcdPath.empty()) {
            vcd = openVcd(m_vcdPath);
            if (vcd < 0) {
                reportError(env,
                            (errno == ENXIO ? fillText(cli_texts::VcdWithoutReader, {m_vcdPath})
                                            : fillText(cli_texts::VcdFailedBecause,
                                                       {m_vcdPath, systemErrorText(errno)})) +
                                std::string(cli_texts::NothingWritten));
                return exit_status::Failure;
            }
        }
        int status = exit_status::Ok;
        {
            // The inner block destroys the executor before the descriptors are closed, so whatever
            // its destructor still does with them finds them open.
            RunExecutor executor(port, m_options, vcd, m_vcdPath, env);
            status = executor.run(input);
        }
        // Leaves alone a descriptor that was not opened here, and that of a FIFO, which is opened
        // again for each writer, so the number held here may be out of date.
        if (m_inputOption->count() > 0 && m_options.fifo.empty())
            ::close(input);
        // close can report a write error that surfaced late. It stands before the status test so
        // that it runs whatever the status; an earlier failure keeps its own status.
        if (vcd >= 0 && ::close(vcd) != 0 && status == exit_status::Ok) {
            reportError(env,
                        fillText(cli_texts::VcdFailedBecause, {m_vcdPath, systemErrorText(errno)}));
            status = exit_status::Failure;
        }
        return status;
    }

private:
    // Before the port is taken: an input that can give no lines leaves it alone.
    std::string checkInput() const {
        if (m_inputPath.empty())
            return std::string(cli_texts::InputEmpty);
        const std::optional<InputKind> kind = inputKind(m_inputPath);
        // The message takes its reason from errno, so no other call may come between inputKind and
        // this use.
        if (!kind)
            return inputFailed(m_inputPath, errno);
        if (!givesLines(*kind))
            return inputRefused(m_inputPath, *kind);
        return {};
    }

    // The defaults are texts too, and pass through the same parsers as values from the command
    // line.
    std::string m_format = "jsonl";
    std::string m_interval = "1ms";
    std::string m_inputPath;
    const CLI::Option* m_inputOption = nullptr;
    std::string m_vcdPath;
    std::string m_vcdTimescale;
    RunOptions m_options;
};

} // namespace

std::unique_ptr<Verb> runVerb(CLI::App& app) {
    return std::make_unique<RunVerb>(app);
}
