#include "transfer/testthread.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>

#include "catalogue/game_list.h"
#include "catalogue/notices.h"
#include "platform/files.h"
#include "platform/inet.h"
#include "transfer/stop_flag.h"

IMPLEMENT_DYNCREATE(testthread)

namespace {

constexpr DWORD kPathBufferLength = 512;
constexpr UINT kChunkSize = 512;
constexpr std::int32_t kMaxUsableSizeKb = 2097152;  // from here on the byte count overflows

// Every byte outside the unreserved set is escaped, so any program name makes a valid query.
std::string PercentEncode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 0x0F];
        }
    }
    return encoded;
}

// `first` + `second` into a fixed buffer; false when the whole text would not fit.
bool Join(char (&out)[kPathBufferLength], const char* first, const char* second) {
    int length = std::snprintf(out, sizeof out, "%s%s", first, second);
    return length >= 0 && static_cast<std::size_t>(length) < sizeof out;
}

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

testthread::testthread(HWND notifyWindow, int recordIndex)
    : notifyWindow(notifyWindow), recordIndex(recordIndex) {
    m_bAutoDelete = TRUE;
}

testthread::~testthread() = default;

BOOL testthread::InitInstance() {
    return TRUE;
}

int testthread::ExitInstance() {
    return CWinThread::ExitInstance();
}

std::string testthread::DeriveGameName(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return path;
    }
    std::string name = path.substr(slash + 1);
    return name.substr(0, name.find_first_of("[(."));
}

int testthread::Run() {
    char tempDir[kPathBufferLength];
    char modulePath[kPathBufferLength];
    char listUrl[kPathBufferLength];
    char target[kPathBufferLength];
    m_completed = false;

    bool ready = GetTempPathA(kPathBufferLength, tempDir) != 0 &&
                 GetModuleFileNameA(nullptr, modulePath, kPathBufferLength) != 0;
    const char* source = nullptr;
    if (ready && recordIndex == LIST_INDEX) {
        std::string game = PercentEncode(DeriveGameName(modulePath)) + ".exe";
        ready = Join(listUrl, "http://" LIST_SERVER_HOST "/games_csv.asp?game=", game.c_str()) &&
                Join(target, tempDir, "Plumwick.csv");
        source = listUrl;
    } else if (ready) {
        const GameRecord& record = g_gameList[recordIndex];
        ready = Join(target, tempDir, record.installerFile);
        source = record.url;
    }
    if (ready) {
        TransferFile(source, target);
    }

    PostMessageA(notifyWindow, WM_TRANSFER_DONE, static_cast<WPARAM>(recordIndex),
                 m_completed ? TRANSFER_COMPLETED : TRANSFER_FAILED);
    return ExitInstance();
}

void testthread::TransferFile(const char* url, const char* target) {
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
        if (recordIndex != LIST_INDEX) {
            std::int32_t sizeKb = g_gameList[recordIndex].sizeKb;
            if (sizeKb > 0 && sizeKb < kMaxUsableSizeKb) {
                std::int32_t expected = sizeKb << 10;
                factor = 100.0f / static_cast<float>(expected);
                hasFactor = true;
            }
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
                    PostMessageA(notifyWindow, WM_TRANSFER_PROGRESS,
                                 static_cast<WPARAM>(static_cast<std::intptr_t>(percent)), 100);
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
    if (m_completed && recordIndex != LIST_INDEX) {
        SetOriginUrl(target, url);
    }
}
