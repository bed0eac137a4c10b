#include "transfer/testthread.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "platform/inet.h"
#include "transfer/stop_flag.h"
#include "transfer/transfer_notices.h"

IMPLEMENT_DYNCREATE(testthread)

namespace {

constexpr UINT kChunkSize = 512;
constexpr std::int32_t kMaxUsableSizeKb = 2097152;  // from here on the byte count overflows

int TruncatePercent(double product) {
    // Converting a value beyond int's range is undefined; such a body is far past its size anyway.
    if (product >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    return static_cast<int>(product);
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
    m_completed = false;
    if (!m_job.target.empty()) {
        TransferFile();
    }
    PostTransferDone(m_notifyWindow, m_job.index,
                     m_completed ? TransferOutcome::Completed : TransferOutcome::Failed);
    return ExitInstance();
}

void testthread::TransferFile() {
    const char* url = m_job.url.c_str();
    const char* target = m_job.target.c_str();
    char chunk[kChunkSize];
    m_completed = false;
    bool created = false;

    CInternetSession session(nullptr, 1, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    std::unique_ptr<CHttpFile> remote;
    std::optional<CFile> file;
    try {
        remote = session.OpenURL(url, 1, INTERNET_FLAG_RELOAD | INTERNET_FLAG_TRANSFER_BINARY);
        DWORD status = 0;
        remote->QueryInfoStatusCode(status);
        if (status < 200 || status > 299) {
            // An error page is no installer and no list: nothing is stored.
            throw CInternetException(0, "HTTP status " + std::to_string(status));
        }

        bool hasFactor = false;
        float factor = 0.0f;
        if (m_job.sizeKb > 0 && m_job.sizeKb < kMaxUsableSizeKb) {
            std::int32_t expected = m_job.sizeKb << 10;
            factor = 100.0f / static_cast<float>(expected);
            hasFactor = true;
        }
        if (!hasFactor && remote->GetContentLength() > 0) {
            factor = 100.0f / static_cast<float>(remote->GetContentLength());
            hasFactor = true;
        }

        file.emplace(target, CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        created = true;
        float total = 0.0f;
        int lastPosted = -100;
        bool ended = false;
        for (;;) {
            UINT count = remote->Read(chunk, kChunkSize);
            if (count == 0) {
                ended = true;
                break;
            }
            total += static_cast<float>(count);
            if (hasFactor) {
                int percent =
                    TruncatePercent(static_cast<double>(factor) * static_cast<double>(total));
                if (percent != lastPosted) {
                    PostTransferProgress(m_notifyWindow, percent);
                    lastPosted = percent;
                }
            }
            file->Write(chunk, count);
            if (g_stopRequested.load()) {
                break;
            }
        }
        // A buffered write error surfaces here, before the transfer counts as complete.
        file->Close();
        m_completed = ended;
    } catch (const CException&) {
        m_completed = false;
    }

    // Target, remote file, session: closed in this order on every path.
    if (file) {
        try {
            file->Close();
        } catch (const CException&) {
            m_completed = false;
        }
    }
    if (remote) {
        remote->Close();
    }
    session.Close();

    if (!m_completed && created) {
        // No half file is ever offered, launched or loaded.
        try {
            CFile::Remove(target);
        } catch (const CException&) {
        }
    }
    if (m_completed && m_job.index != LIST_INDEX) {
        SetOriginUrl(target, url);
    }
}
