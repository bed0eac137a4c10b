#include "transfer/testthread.h"

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

#include "catalogue/game_list.h"
#include "system/files.h"
#include "system/inet.h"
#include "system/report.h"
#include "system/sha256.h"
#include "system/text.h"
#include "transfer/download.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"

namespace {

// The most taken from the internet layer at once: whole chunks, written with one call.
constexpr UINT kSpanSize = 512 * 1024;

// Text as one line of plain characters: control and non-ASCII bytes are shown escaped.
std::string Printable(const std::string& url) {
    return HexEscape(url, IsPrintableAscii);
}

void ReportFailure(const std::string& url, const std::string& reason, int attempts) {
    ReportLine(Printable(WithoutUserInfo(url)) + ": failed after " + std::to_string(attempts) +
               (attempts == 1 ? " attempt: " : " attempts: ") + Printable(reason));
}

// A whole file an earlier run left under the target's name, with the list's hash.
bool IsWholeAlready(const TransferJob& job) {
    if (job.sha256.empty()) {
        return false;
    }
    CSha256 hash;
    return hash.AddFile(job.target.c_str(), &g_stopRequested) >= 0 &&
           hash.FinishHex() == job.sha256;
}

std::string AnswerLine(const CHttpFile& remote, DWORD status) {
    std::string phrase;
    remote.QueryInfo(HTTP_QUERY_STATUS_TEXT, phrase);
    return "HTTP " + std::to_string(status) + (phrase.empty() ? "" : " ") + phrase;
}

// How an answer with this status ends the attempt before its body, if it does.
std::optional<AttemptEnd> RefuseStatus(const CHttpFile& remote, DWORD status, bool askedRange,
                                       const std::string& answer) {
    const int code = static_cast<int>(status);
    if (IsPassingStatus(status)) {
        AttemptEnd end = AttemptEnd::Passing(answer, FailureCause::ServerAnswer, code);
        end.retryAfterSeconds = remote.GetRetryAfterSeconds();
        return end;
    }
    if (status == 416 && askedRange) {
        return std::nullopt;
    }
    // An error page, an empty answer or a piece of something is no installer and no list.
    if (status < 200 || status > 299) {
        return AttemptEnd::ForGood(FailureCause::ServerAnswer, answer, code);
    }
    if (status == 204) {
        return AttemptEnd::ForGood(FailureCause::NotAFile, answer + ", which has no file");
    }
    if (status == 206 && !askedRange) {
        return AttemptEnd::ForGood(FailureCause::NotAFile,
                                   answer + " to a request for the whole file");
    }
    return std::nullopt;
}

}  // namespace

testthread::testthread(HWND notifyWindow, TransferJob job, TransferOptions options)
    : m_notifyWindow(notifyWindow), m_job(std::move(job)), m_options(std::move(options)) {
    m_bAutoDelete = TRUE;
}

testthread::~testthread() = default;

BOOL testthread::InitInstance() {
    return TRUE;
}

int testthread::ExitInstance() {
    return CWinThread::ExitInstance();
}

int testthread::Run() {
    TransferOutcome outcome = TransferOutcome::Failed(FailureCause::NoFolder);
    if (!m_job.target.empty() && !m_job.part.empty()) {
        if (!m_job.signatureTarget.empty()) {
            // One left by an earlier run would speak for a list it was not made for.
            DeleteFileA(m_job.signatureTarget.c_str());
        }
        outcome = IsWholeAlready(m_job) ? TransferOutcome::Completed()
                                        : TransferFile(m_job, m_notifyWindow);
        if (outcome.IsCompleted() && !m_job.signatureUrl.empty()) {
            FetchListSignature();
        }
    } else {
        ReportLine(Printable(WithoutUserInfo(m_job.url)) +
                   ": not tried: no usable temporary directory for its file");
    }
    PostTransferDone(m_notifyWindow, m_job.index, outcome);
    return ExitInstance();
}

void testthread::FetchListSignature() {
    if (m_job.signatureTarget.empty()) {
        return;
    }
    TransferJob signature;
    signature.index = LIST_INDEX;
    signature.url = m_job.signatureUrl;
    signature.target = m_job.signatureTarget;
    signature.part = PartFileName(m_job.signatureTarget);
    signature.maxBytes = kMaxListSignatureBytes;
    // The bar shows the list alone. A list without its signature is refused when it is checked,
    // so a failure here fails nothing by itself.
    TransferFile(signature, nullptr);
}

TransferOutcome testthread::TransferFile(const TransferJob& job, HWND progressWindow) {
    CDownload download(job, progressWindow);
    download.FindResumablePart();
    CRetryPolicy policy(m_options.retry, CRetryPolicy::Clock::now());
    CInternetSession session;
    session.SetOptions(m_options.internet);
    // An installer is kept as published, so its bytes match its hash and a cut one resumes; the
    // list and its signature are decoded within their bounds.
    session.SetDecodeBodies(job.index == LIST_INDEX);
    session.SetStopFlag(&g_stopRequested);
    AttemptEnd end = AttemptEnd::Stopped();
    int attempts = 1;
    for (;; ++attempts) {
        end = TryOnce(session, download, job.url);
        if (end.IsCompleted() || !end.passing || g_stopRequested.load()) {
            break;
        }
        const std::uint64_t gained = download.TakeGain();
        if (end.atOnce) {
            continue;  // it asks for something else now
        }
        const CRetryPolicy::Next next = policy.AfterPassingFailure(
            gained, end.retryAfterSeconds, CurrentNetworkReach(), CRetryPolicy::Clock::now());
        if (!next.again) {
            break;
        }
        if (next.waitMs == 0) {
            continue;
        }
        PostTransferWaiting(progressWindow, job.index, static_cast<int>(next.waitMs));
        const RetryWaitEnd waited = WaitBeforeRetry(next.waitMs);
        PostTransferWaiting(progressWindow, job.index, 0);
        if (waited == RetryWaitEnd::Stopped) {
            break;
        }
    }
    if (g_stopRequested.load()) {
        end = AttemptEnd::Stopped();  // what the user asked for: nothing to report
    } else if (!end.IsCompleted()) {
        ReportFailure(job.url, end.reason, attempts);
    }
    if (!end.IsCompleted()) {
        download.KeepOrDiscard(end.outcome.cause);
    }
    return end.outcome;
}

AttemptEnd testthread::TryOnce(CInternetSession& session, CDownload& download,
                               const std::string& url) {
    const std::optional<ByteRange> range = download.NextRange();
    // The layer holds the body to what the file may still take, so a body that decodes to far
    // more than it carries ends there, in bounded memory.
    session.SetBodyLimit(download.BodyRoom());
    try {
        std::unique_ptr<CHttpFile> remote =
            session.OpenURL(url.c_str(), 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY,
                            range ? &*range : nullptr);
        if (g_stopRequested.load()) {
            return AttemptEnd::Stopped();  // before any file is made
        }
        DWORD status = 0;
        remote->QueryInfoStatusCode(status);
        const std::string answer = AnswerLine(*remote, status);
        if (std::optional<AttemptEnd> refused =
                RefuseStatus(*remote, status, range.has_value(), answer)) {
            return *refused;
        }
        if (status == 416) {
            return download.AcceptRangeNotSatisfiable(*remote, answer);
        }
        std::optional<AttemptEnd> taken = status == 206
                                              ? download.AcceptPartialContent(*remote, answer)
                                              : download.AcceptWholeResource(*remote, answer);
        if (taken) {
            return *taken;
        }
        // The body straight from the layer's buffer; a bound passed or a stop ends it there.
        std::optional<AttemptEnd> cut;
        remote->ReadBody(CDownload::kChunkBytes, kSpanSize, [&](const char* data, UINT got) {
            cut = download.Write(data, got);
            return !cut;
        });
        if (cut) {
            return *cut;
        }
        AttemptEnd end = download.FinishBody(*remote, answer);
        remote->Close();
        return end;
    } catch (const CInternetException& failure) {
        return AttemptEnd::Of(failure);
    } catch (const CFileException& failure) {
        return AttemptEnd::ForGood(FailureCause::FileError, failure.What());
    }
}
