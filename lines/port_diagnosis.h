#pragma once

#include "device_class.h"
#include "port_acquisition.h"
#include "port_problem.h"
#include "port_survey.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What taking the chosen port and the start-up check gave: the acquisition's failure, or else
// the probe's verdict.
struct PortOutcome {
    PortAcquisitionFailure acquisition;
    Verdict verdict;
    bool raw = false; // the port was the raw registers, not a ppdev device

    bool usable() const { return acquisition.problem == PortProblem::None && verdict.passed(); }
};

// One check of the port, as a person would make it.
struct PortCheck {
    enum class Id {
        Modules,     // parport, parport_pc, ppdev loaded
        Ports,       // the ports the kernel registered, their addresses, IRQ and modes
        Device,      // /dev/parportN, its owner, group and mode
        Group,       // the caller in that group, and already in this session
        Holder,      // who has claimed the port; the printer driver lp registered on it
        PciCards,    // PCI parallel cards without a parport driver
        UsbPrinters, // USB printer adapters, which give no lines
        RawRights,   // CAP_SYS_RAWIO of the process, the file capability of the programs
        Lockdown,    // the kernel's lockdown, which refuses raw access
        OtherCopy,   // another lptpanel or lptctl holding the port's lock
        Probe,       // the port taken and checked as the window's start does
    };
    enum class Mark { Passed, Failed, Skipped }; // ✓ ✗ –

    Id id = Id::Probe;
    Mark mark = Mark::Skipped;
    std::string seen = {};
    std::string fix = {}; // the one command or step, empty when there is nothing to do
    // The failures of the acquisition this check accounts for when it fails.
    std::vector<PortProblem> explains = {};
};

struct PortDiagnosis {
    unsigned portNumber = 0;
    std::vector<PortCheck> checks; // in the order above
    PortOutcome outcome;
    // The check that keeps the port from being used: the first failed one that accounts for
    // the outcome, else the probe itself. Nothing when the port can be used.
    std::optional<std::size_t> firstBlocking;

    bool usable() const { return outcome.usable(); }
    const PortCheck* blocking() const { return firstBlocking ? &checks[*firstBlocking] : nullptr; }
};

// Judges what the survey saw, for port `portNumber`, against what taking it gave.
PortDiagnosis diagnosePort(const PortSurvey& survey, unsigned portNumber,
                           const PortOutcome& outcome);

// Runs the window's start-up check on an acquired port and gives back what it found. The
// check sets the data and control lines low, as the window's start does.
PortOutcome probeAcquired(const AcquiredPort& acquired);

std::string_view checkTitle(PortCheck::Id id);
// A name for scripts: "modules", "group", "probe".
std::string_view checkKey(PortCheck::Id id);
std::string_view markSign(PortCheck::Mark mark); // ✓ ✗ –
std::string_view markKey(PortCheck::Mark mark);  // "ok", "problem", "skipped"

// "lptctl doctor", with --port for any port but the first.
std::string doctorCommand(unsigned portNumber);

// The window's hint for a port it could not use: the first blocking problem and its fix, as
// `lptctl doctor` names them, and that doctor makes every check.
std::string diagnosedHint(const PortDiagnosis& diagnosis);

// diagnosedHint for the window, which has taken the port already: surveys the machine through
// `system` and judges it against the start's outcome.
std::string surveyedHint(const PortAcquisitionFailure& acquisition, Verdict verdict,
                         PortSystem& system = realPortSystem());
