#include "transfer/testthread.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>

#include "system/files.h"
#include "system/inet.h"
#include "system/module.h"
#include "system/sync.h"
#include "system/text.h"
#include "transfer/part_file.h"
#include "transfer/retry_policy.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"
#include "transfer/transfer_progress.h"

IMPLEMENT_DYNCREATE(testthread)

namespace {

constexpr UINT kChunkSize = 512;
// The most taken from the internet layer at once: whole chunks, written with one call.
constexpr UINT kSpanSize = 512 * 1024;

// "bytes 100-199/200" or "bytes 100-199/*": the first byte and the whole length (-1 unknown).
std::optional<std::pair<std::uint64_t, std::int64_t>> ParseContentRange(const std::string& text) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long whole = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/%llu%n", &first, &last, &whole, &used) == 3 &&
        static_cast<std::size_t>(used) == text.size() && first <= last && last < whole) {
        return std::make_pair(static_cast<std::uint64_t>(first), static_cast<std::int64_t>(whole));
    }
    used = 0;
    if (std::sscanf(text.c_str(), "bytes %llu-%llu/*%n", &first, &last, &used) == 2 &&
        static_cast<std::size_t>(used) == text.size() && first <= last) {
        return std::make_pair(static_cast<std::uint64_t>(first), std::int64_t{-1});
    }
    return std::nullopt;
}

// Text as one line of plain characters: control and non-ASCII bytes are shown escaped.
std::string Printable(const std::string& url) {
    return HexEscape(url, IsPrintableAscii);
}

void ReportFailure(const std::string& url, const std::string& reason, int attempts) {
    std::fprintf(stderr, "%s: %s: failed after %d attempt%s: %s\n", AfxGetAppName(),
                 Printable(WithoutUserInfo(url)).c_str(), attempts, attempts == 1 ? "" : "s",
                 Printable(reason).c_str());
}

}  // namespace

// How one attempt ended.
struct testthread::Attempt {
    enum Kind { Completed, Failed, Transient, Stopped } kind;
    std::string reason;
    std::int64_t retryAfterSeconds = -1;

    static Attempt From(const CInternetException& failure) {
        if (failure.m_kind == InternetError::Stopped) {
            return {Stopped, {}};
        }
        return {IsTransientFailure(failure.m_kind) ? Transient : Failed, failure.What()};
    }
};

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
    m_completed = false;
    if (!m_job.target.empty() && !m_job.part.empty()) {
        TransferFile();
    } else {
        std::fprintf(stderr, "%s: %s: not tried: no usable temporary directory for its file\n",
                     AfxGetAppName(), Printable(WithoutUserInfo(m_job.url)).c_str());
    }
    PostTransferDone(m_notifyWindow, m_job.index,
                     m_completed ? TransferOutcome::Completed : TransferOutcome::Failed);
    return ExitInstance();
}

void testthread::TransferFile() {
    m_completed = false;
    CPartFile part(m_job.part, m_job.target);
    CTransferProgress progress(m_notifyWindow, m_job.sizeKb);
    CRetryPolicy policy;
    Resume resume;
    if (std::optional<CPartFile::Leftover> leftover = part.LeftFor(m_job.url)) {
        resume.onDisk = resume.mostEver = leftover->size;
        resume.validator = std::move(leftover->validator);
        progress.StandAt(resume.onDisk);
    }

    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    session.SetStopFlag(&g_stopRequested);
    for (int attempts = 1;; ++attempts) {
        Attempt attempt = TryOnce(session, part, progress, resume);
        if (attempt.kind == Attempt::Completed) {
            m_completed = true;
            break;
        }
        if (attempt.kind == Attempt::Stopped || g_stopRequested.load()) {
            break;  // what the user asked for: nothing to report
        }
        if (attempt.kind == Attempt::Transient) {
            const bool newBytes = resume.onDisk > resume.mostEver;
            resume.mostEver = std::max(resume.mostEver, resume.onDisk);
            CRetryPolicy::Next next =
                policy.AfterTransientFailure(newBytes, attempt.retryAfterSeconds);
            if (next.again) {
                if (!WaitUnlessStopped(next.waitMs)) {
                    break;
                }
                continue;
            }
        }
        ReportFailure(m_job.url, attempt.reason, attempts);
        break;
    }
    session.Close();
    if (!m_completed) {
        // No half file is ever offered, launched or loaded.
        part.Discard();
    }
}

testthread::Attempt testthread::TryOnce(CInternetSession& session, CPartFile& part,
                                        CTransferProgress& progress, Resume& resume) {
    const std::uint64_t from = resume.byRange ? resume.onDisk : 0;
    // Only the rest of the same version; another one comes whole.
    const ByteRange range{from, resume.validator};
    std::unique_ptr<CHttpFile> remote;
    try {
        remote = session.OpenURL(m_job.url.c_str(), 1,
                                 INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY,
                                 from > 0 ? &range : nullptr);
    } catch (const CInternetException& failure) {
        return Attempt::From(failure);
    }
    if (g_stopRequested.load()) {
        return {Attempt::Stopped, {}};  // before any file is made
    }

    DWORD status = 0;
    remote->QueryInfoStatusCode(status);
    std::string phrase;
    remote->QueryInfo(HTTP_QUERY_STATUS_TEXT, phrase);
    const std::string answer =
        "HTTP " + std::to_string(status) + (phrase.empty() ? "" : " ") + phrase;
    if (IsTransientStatus(status)) {
        return {Attempt::Transient, answer, remote->GetRetryAfterSeconds()};
    }
    // An error page, an empty answer or a piece of something is no installer and no list.
    if (status < 200 || status > 299) {
        return {Attempt::Failed, answer};
    }
    if (status == 204) {
        return {Attempt::Failed, answer + ", which has no file"};
    }
    if (status == 206 && from == 0) {
        return {Attempt::Failed, answer + " to a request for the whole file"};
    }
    const bool encoded = remote->IsEncoded();

    try {
        if (status == 206) {
            std::string range;
            remote->QueryInfo(HTTP_QUERY_CONTENT_RANGE, range);
            const auto parsed = ParseContentRange(range);
            if (!parsed || parsed->first != from || encoded) {
                return {Attempt::Failed, answer + " with the range \"" + range + "\" for bytes " +
                                             std::to_string(from) + "-"};
            }
            std::string etag;
            std::string modified;
            remote->QueryInfo(HTTP_QUERY_ETAG, etag);
            remote->QueryInfo(HTTP_QUERY_LAST_MODIFIED, modified);
            if (!resume.validator.empty() && !(etag.empty() && modified.empty()) &&
                etag != resume.validator && modified != resume.validator) {
                // The rest of another version, from a server that let If-Range pass: the bytes
                // in hand are worth nothing, so the next attempt asks for the whole.
                resume.byRange = false;
                return {Attempt::Transient, answer + " of another version than the bytes in hand"};
            }
            const std::int64_t length = remote->GetContentLength();
            progress.ExpectBytes(
                parsed->second >= 0
                    ? parsed->second
                    : (length >= 0 ? static_cast<std::int64_t>(from) + length : -1));
            part.Continue(from);
        } else {
            // The whole resource, from its first byte: a first answer, or another version.
            progress.ExpectBytes(remote->GetContentLength());
            progress.StandAt(0);
            part.StartFromZero();
            resume.onDisk = 0;
            resume.byRange = !encoded;
            std::string validator;
            if (!encoded && !remote->QueryInfo(HTTP_QUERY_ETAG, validator)) {
                remote->QueryInfo(HTTP_QUERY_LAST_MODIFIED, validator);
            }
            resume.validator = validator;
            part.Mark(m_job.url, validator);
        }

        const bool whole = remote->ReadBody(kChunkSize, kSpanSize, [&](const char* data, UINT got) {
            // Counted chunk by chunk as they were read; written together.
            UINT taken = 0;
            bool stop = false;
            while (taken < got && !stop) {
                const UINT count = std::min(kChunkSize, got - taken);
                progress.Chunk(count);
                taken += count;
                stop = g_stopRequested.load();
            }
            part.Write(data, taken);
            resume.onDisk += taken;
            return !stop;
        });
        if (!whole) {
            return {Attempt::Stopped, {}};
        }
        part.Mark(remote->GetEffectiveUrl(), "");  // where the bytes finally came from
        part.Complete(m_job.index != LIST_INDEX);
    } catch (const CInternetException& failure) {
        return Attempt::From(failure);
    } catch (const CFileException& failure) {
        return {Attempt::Failed, failure.What()};
    }
    remote->Close();
    return {Attempt::Completed, {}};
}
