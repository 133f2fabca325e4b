/*
 * Turns a port that could not be used into the text shown to the user. portHint picks a template
 * by the acquisition's problem, or by the verdict when the acquisition itself succeeded, and fills
 * in the device path. Lock faults go through lockHint, whose templates take several paths, and a
 * failed device call is named by callText. A non-zero errno then adds a second line, for which
 * systemErrorText prefers the translated message.
 */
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
    // newlocale gives null when the locale is not installed. The empty string returned then makes
    // systemErrorText fall back to English.
    if (locale == nullptr)
        return {};
    // Copied into a string before freelocale, because the text strerror_l points to may not
    // outlive the locale.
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
    // Null for a number that is no known errno; the English text then stands alone, without a name
    // before it.
    const char* name = ::strerrorname_np(error);
    return name ? std::string(name) + ": " + english : english;
}

std::string systemErrorNote(int error) {
    return std::string(texts::HintOsError) + systemErrorText(error);
}

namespace {

// None shares the wording of Claim, so a failure recorded without a call still gives a complete
// sentence.
std::string_view callText(PpdevCall call) {
    switch (call) {
    case PpdevCall::Open:
        return texts::CallOpen;
    case PpdevCall::Lock:
        return texts::CallLock;
    case PpdevCall::Exclusive:
        return texts::CallExclusive;
    case PpdevCall::Control:
        return texts::CallControl;
    case PpdevCall::None:
    case PpdevCall::Claim:
        break;
    }
    return texts::CallClaim;
}

// The hint for the raw registers' lock, filled: `ppdev` is the device tried first.
std::string lockHint(LockFault fault, const std::string& ppdev) {
    // Each template below has its own argument list, with some paths given more than once, so a
    // template and its list have to change together.
    const std::string lock(raw_lock::Path);
    const std::string directory(raw_lock::Directory);
    std::string_view kind;
    switch (fault) {
    case LockFault::Missing:
        return fillText(texts::HintRawLockMissing, {ppdev, lock, directory, lock});
    case LockFault::UnsafeDirectory:
        return fillText(texts::HintRawLockUnsafeDirectory,
                        {ppdev, directory, lock, directory, directory, lock});
    case LockFault::UnsafeFile:
        return fillText(texts::HintRawLockUnsafeFile, {ppdev, lock, lock, lock});
    case LockFault::Symlink:
        kind = texts::LockIsSymlink;
        break;
    case LockFault::Fifo:
        kind = texts::LockIsFifo;
        break;
    case LockFault::Directory:
        kind = texts::LockIsDirectory;
        break;
    case LockFault::Socket:
        kind = texts::LockIsSocket;
        break;
    case LockFault::Device:
        kind = texts::LockIsDevice;
        break;
    case LockFault::None:
    case LockFault::Failed:
        return fillText(texts::HintRawLockFailed, {ppdev, lock});
    }
    // Reached with `kind` set by one of the five cases that break; the other faults have returned
    // already.
    return fillText(texts::HintRawLockNotAFile, {ppdev, lock, std::string(kind), lock, lock});
}

} // namespace

// Without a port every access fails, so then the hint says why there is none.
std::string portHint(unsigned portNumber, PortAcquisitionFailure acquisition, Verdict verdict) {
    const std::string device = ppdevPath(portNumber);
    std::string_view reason;
    int osError = acquisition.osError;
    std::string hint;
    // A case either sets `reason`, which is filled with the device path after the switch, or
    // builds `hint` itself when its template needs more than that path.
    switch (acquisition.problem) {
    case PortProblem::None:
        if (verdict.reason != Verdict::Reason::StoppedAnswering)
            return std::string(texts::HintProbeFailed);
        reason = texts::HintStoppedAnswering;
        // The acquisition succeeded here, so the errno worth showing is the one the verdict
        // carries.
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
    case PortProblem::DeviceFailed:
        hint = fillText(texts::HintDeviceFailed,
                        {device, std::string(callText(acquisition.failedCall))});
        break;
    case PortProblem::RawLockUnusable:
        hint = lockHint(acquisition.lockFault, device);
        break;
    }
    // Still empty means that the case chose only a `reason`.
    if (hint.empty())
        hint = fillText(reason, {device});
    if (osError != 0)
        hint += "\n" + systemErrorNote(osError);
    return hint;
}
