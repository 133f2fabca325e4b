#include "port_hints.h"

#include "fill_text.h"
#include "parport_list.h"
#include "texts.h"

#include <clocale>
#include <cstring>
#include <string_view>

namespace {

// strerror_l with a locale made here, so the program's own locale settings do not matter.
std::string errorTextIn(int error, const char* localeName) {
    // The message catalogue's text is converted to the locale's character set: UTF-8 only if
    // the character type comes with it.
    const locale_t locale = ::newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, localeName, nullptr);
    if (locale == nullptr)
        return {};
    std::string text = ::strerror_l(error, locale);
    ::freelocale(locale);
    return text;
}

} // namespace

std::string systemErrorText(int error, const char* localeName) {
    const std::string english = errorTextIn(error, "C");
    std::string native = errorTextIn(error, localeName);
    // Without the C library's translations the locale gives the English text back.
    if (!native.empty() && native != english)
        return native;
    const char* name = ::strerrorname_np(error);
    return name ? std::string(name) + ": " + english : english;
}

// Without a port every access fails, so then the hint says why there is none.
std::string portHint(unsigned portNumber, PortAcquisitionFailure acquisition, Verdict verdict) {
    std::string_view reason;
    int osError = acquisition.osError;
    switch (acquisition.problem) {
    case PortProblem::None:
        if (verdict.reason != Verdict::Reason::StoppedAnswering)
            return std::string(texts::HintProbeFailed);
        reason = texts::HintStoppedAnswering;
        osError = verdict.osError;
        break;
    case PortProblem::NoPort:
        reason = portNumber == 0 ? texts::HintNoPort : texts::HintNoOtherPort;
        break;
    case PortProblem::PermissionDenied:
        reason = texts::HintPermissionDenied;
        break;
    case PortProblem::UsedByOtherCopy:
        reason = texts::HintUsedByOtherCopy;
        break;
    case PortProblem::HeldByOtherProgram:
        reason = texts::HintHeldByOtherProgram;
        break;
    case PortProblem::RawAccessRefused:
        reason = texts::HintRawAccessRefused;
        break;
    case PortProblem::KernelLockdown:
        reason = texts::HintKernelLockdown;
        break;
    case PortProblem::OwnedByDriver:
        reason = texts::HintOwnedByDriver;
        break;
    case PortProblem::PrinterOnlyAdapter:
        reason = texts::HintPrinterOnlyAdapter;
        break;
    }
    std::string hint = fillText(reason, {ppdevPath(portNumber)});
    if (osError != 0)
        hint += "\n" + std::string(texts::HintOsError) + systemErrorText(osError);
    return hint;
}
