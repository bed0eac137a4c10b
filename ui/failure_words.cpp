#include "ui/failure_words.h"

#include "coordinator/download_coordinator.h"
#include "system/translate.h"

namespace {

// The statuses a user may know by their meaning; any other is named by its number alone.
const char* StatusWords(int status) {
    switch (status) {
        case 401:
        case 403:
            return QT_TRANSLATE_NOOP("Plumwick", "The server refused to hand out the file.");
        case 404:
        case 410:
            return QT_TRANSLATE_NOOP("Plumwick", "The file is not on the server.");
        default:
            return status >= 500 ? QT_TRANSLATE_NOOP("Plumwick", "The server has a problem.")
                                 : nullptr;
    }
}

const char* CauseWords(FailureCause cause) {
    switch (cause) {
        case FailureCause::None:
            return nullptr;
        case FailureCause::Network:
            return QT_TRANSLATE_NOOP(
                "Plumwick",
                "The server could not be reached, or the connection kept breaking. Check the "
                "network connection.");
        case FailureCause::ServerAnswer:
            return QT_TRANSLATE_NOOP("Plumwick", "The server did not send the file.");
        case FailureCause::NotAFile:
            return QT_TRANSLATE_NOOP("Plumwick", "The server's answer was not the file.");
        case FailureCause::TooLarge:
            return QT_TRANSLATE_NOOP("Plumwick", "The file was larger than the list allows.");
        case FailureCause::HashMismatch:
            return QT_TRANSLATE_NOOP(
                "Plumwick", "The file that arrived is not the one the list names; it was removed.");
        case FailureCause::NoRoom:
            return QT_TRANSLATE_NOOP("Plumwick", "There is not enough free room on the disk.");
        case FailureCause::FileError:
            return QT_TRANSLATE_NOOP("Plumwick", "The file could not be written to the disk.");
        case FailureCause::NoFolder:
            return QT_TRANSLATE_NOOP("Plumwick",
                                     "The download could not start: there is no usable folder "
                                     "for temporary files.");
        case FailureCause::Stopped:
            return QT_TRANSLATE_NOOP("Plumwick", "The download was stopped.");
    }
    return QT_TRANSLATE_NOOP("Plumwick", "The download failed.");
}

}  // namespace

std::string FailureWords(const TransferOutcome& outcome) {
    const char* cause = CauseWords(outcome.cause);
    if (cause == nullptr) {
        return {};
    }
    if (outcome.cause != FailureCause::ServerAnswer || outcome.httpStatus <= 0) {
        return Translated(cause);
    }
    const char* known = StatusWords(outcome.httpStatus);
    return std::string(Translated(known != nullptr ? known : cause)) + " " +
           Substituted(Translated(QT_TRANSLATE_NOOP("Plumwick", "(HTTP status %1)")),
                       {std::to_string(outcome.httpStatus)});
}
