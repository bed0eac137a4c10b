#include "transfer/testthread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "catalogue/game_list.h"
#include "system/files.h"
#include "system/inet.h"
#include "system/module.h"
#include "system/sha256.h"
#include "system/sync.h"
#include "system/text.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"
#include "transfer/transfer_progress.h"
#include "transfer/transfer_state.h"

IMPLEMENT_DYNCREATE(testthread)

namespace {

constexpr UINT kChunkSize = 512;
// The most taken from the internet layer at once: whole chunks, written with one call.
constexpr UINT kSpanSize = 512 * 1024;

// Text as one line of plain characters: control and non-ASCII bytes are shown escaped.
std::string Printable(const std::string& url) {
    return HexEscape(url, IsPrintableAscii);
}

void ReportFailure(const std::string& url, const std::string& reason, int attempts) {
    std::fprintf(stderr, "%s: %s: failed after %d attempt%s: %s\n", AfxGetAppName(),
                 Printable(WithoutUserInfo(url)).c_str(), attempts, attempts == 1 ? "" : "s",
                 Printable(reason).c_str());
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

}  // namespace

testthread::testthread() {
    m_bAutoDelete = TRUE;
}

testthread::testthread(HWND notifyWindow, TransferJob job)
    : m_notifyWindow(notifyWindow), m_job(std::move(job)) {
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
        std::fprintf(stderr, "%s: %s: not tried: no usable temporary directory for its file\n",
                     AfxGetAppName(), Printable(WithoutUserInfo(m_job.url)).c_str());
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
    TransferState transfer(job, progressWindow);
    CRetryPolicy policy;
    if (std::optional<CPartFile::Leftover> leftover = transfer.part.LeftFor(job.url)) {
        transfer.onDisk = transfer.mostEver = leftover->size;
        transfer.validator = std::move(leftover->validator);
        transfer.progress.StandAt(transfer.onDisk);
    }

    CInternetSession session;
    session.SetStopFlag(&g_stopRequested);
    TransferOutcome outcome = TransferOutcome::Failed(FailureCause::Stopped);
    for (int attempts = 1;; ++attempts) {
        TransferAttempt attempt = TryOnce(session, transfer);
        if (attempt.kind == TransferAttempt::Completed) {
            outcome = TransferOutcome::Completed();
            break;
        }
        if (attempt.kind == TransferAttempt::Stopped || g_stopRequested.load()) {
            break;  // what the user asked for: nothing to report
        }
        if (attempt.kind == TransferAttempt::Transient) {
            const bool newBytes = transfer.onDisk > transfer.mostEver;
            transfer.mostEver = std::max(transfer.mostEver, transfer.onDisk);
            CRetryPolicy::Next next =
                policy.AfterTransientFailure(newBytes, attempt.retryAfterSeconds);
            if (next.again) {
                if (!WaitUnlessStopped(next.waitMs)) {
                    break;
                }
                continue;
            }
        }
        outcome = attempt.kind == TransferAttempt::TooLarge
                      ? TransferOutcome::Failed(FailureCause::TooLarge)
                      : TransferOutcome::Failed(attempt.cause, attempt.httpStatus);
        ReportFailure(job.url, attempt.reason, attempts);
        break;
    }
    if (!outcome.IsCompleted()) {
        // No half file is ever offered, launched or loaded.
        transfer.part.Discard();
    }
    return outcome;
}

TransferAttempt testthread::TryOnce(CInternetSession& session, TransferState& transfer) {
    const TransferJob& job = transfer.job;
    CCheckedSink& sink = transfer.sink;
    const std::uint64_t from = transfer.byRange ? transfer.onDisk : 0;
    // Only the rest of the same version; another one comes whole.
    const ByteRange range{from, transfer.validator};
    // The layer holds the body to what the file may still take, so a body that decodes to far
    // more than it carries ends there, in bounded memory.
    std::int64_t room = job.maxBytes;
    if (room >= 0) {
        room = std::max<std::int64_t>(0, room - static_cast<std::int64_t>(from));
    }
    session.SetBodyLimit(room);
    std::unique_ptr<CHttpFile> remote;
    try {
        remote = session.OpenURL(job.url.c_str(), 1,
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY,
                                 from > 0 ? &range : nullptr);
    } catch (const CInternetException& failure) {
        return TransferAttempt::From(failure);
    }
    if (g_stopRequested.load()) {
        return {TransferAttempt::Stopped, {}};  // before any file is made
    }

    DWORD status = 0;
    remote->QueryInfoStatusCode(status);
    std::string phrase;
    remote->QueryInfo(HTTP_QUERY_STATUS_TEXT, phrase);
    const std::string answer =
        "HTTP " + std::to_string(status) + (phrase.empty() ? "" : " ") + phrase;
    if (IsTransientStatus(status)) {
        return {TransferAttempt::Transient, answer, remote->GetRetryAfterSeconds(),
                FailureCause::ServerAnswer, static_cast<int>(status)};
    }
    if (status == 416 && from > 0) {
        return transfer.TakeWholeAlready(*remote, answer, from);
    }
    // An error page, an empty answer or a piece of something is no installer and no list.
    if (status < 200 || status > 299) {
        return {TransferAttempt::Failed, answer, -1, FailureCause::ServerAnswer,
                static_cast<int>(status)};
    }
    if (status == 204) {
        return {TransferAttempt::Failed, answer + ", which has no file", -1,
                FailureCause::NotAFile};
    }
    if (status == 206 && from == 0) {
        return {TransferAttempt::Failed, answer + " to a request for the whole file", -1,
                FailureCause::NotAFile};
    }

    try {
        if (status == 206) {
            if (std::optional<TransferAttempt> refused = transfer.TakeRest(*remote, answer, from)) {
                return *refused;
            }
        } else {
            // The whole resource, from its first byte: a first answer, or another version.
            const bool encoded = remote->IsEncoded();
            const std::int64_t length = remote->GetContentLength();  // -1 when encoded
            if (length >= 0 && !sink.Allows(static_cast<std::uint64_t>(length))) {
                return TransferAttempt::Larger(answer + " of " + std::to_string(length) + " bytes",
                                               job.maxBytes);
            }
            const std::int64_t listed =
                IsUsableSizeKb(job.sizeKb) ? std::int64_t{job.sizeKb} * 1024 : -1;
            if (auto full = NoRoomFor(job.part, length >= 0 ? length : listed, transfer.onDisk)) {
                return {TransferAttempt::Failed, *full, -1, FailureCause::NoRoom};
            }
            transfer.progress.ExpectBytes(length);
            transfer.progress.StandAt(0);
            sink.StartFromZero();
            transfer.onDisk = 0;
            transfer.byRange = !encoded;
            transfer.whole = length;
            if (length > 0) {
                transfer.ReserveWhole(static_cast<std::uint64_t>(length));
            }
            std::string validator;
            if (!encoded && !remote->QueryInfo(HTTP_QUERY_ETAG, validator)) {
                remote->QueryInfo(HTTP_QUERY_LAST_MODIFIED, validator);
            }
            transfer.validator = validator;
            transfer.part.Mark(job.url, validator);
        }

        // The body straight from the layer's buffer; a bound passed or a stop ends it there.
        std::optional<TransferAttempt> cut;
        remote->ReadBody(kChunkSize, kSpanSize, [&](const char* data, UINT got) {
            // Decoded bytes count, and none past the bound is kept.
            if (!sink.Allows(sink.Size() + got)) {
                cut = TransferAttempt{TransferAttempt::TooLarge,
                                      answer + " with a body of more than the " +
                                          std::to_string(job.maxBytes) + " bytes allowed"};
                return false;
            }
            // Counted chunk by chunk as they were read; written together.
            UINT taken = 0;
            bool stop = false;
            while (taken < got && !stop) {
                const UINT count = std::min(kChunkSize, got - taken);
                transfer.progress.Chunk(count);
                taken += count;
                stop = g_stopRequested.load();
            }
            sink.Write(data, taken);
            transfer.onDisk = sink.Size();
            if (stop) {
                cut = TransferAttempt{TransferAttempt::Stopped, {}};
            }
            return !stop;
        });
        if (cut) {
            return *cut;
        }
        if (status == 206 && sink.Size() != static_cast<std::uint64_t>(transfer.whole)) {
            const std::string piece = answer + " ended at byte " + std::to_string(sink.Size()) +
                                      " of " + std::to_string(transfer.whole);
            // A piece that stops short is no whole file: the rest is asked for again.
            return {sink.Size() < static_cast<std::uint64_t>(transfer.whole)
                        ? TransferAttempt::Transient
                        : TransferAttempt::Failed,
                    piece, -1, FailureCause::NotAFile};
        }
        if (!sink.Matches()) {
            return {TransferAttempt::Failed, kHashMismatch, -1, FailureCause::HashMismatch};
        }
        transfer.part.Mark(remote->GetEffectiveUrl(), "");  // where the bytes finally came from
        transfer.part.Complete(job.index != LIST_INDEX);
    } catch (const CInternetException& failure) {
        return TransferAttempt::From(failure);
    } catch (const CFileException& failure) {
        return {TransferAttempt::Failed, failure.What(), -1, FailureCause::FileError};
    }
    remote->Close();
    return {TransferAttempt::Completed, {}};
}
