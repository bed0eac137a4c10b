#include "system/inet_transfer.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string_view>

#include "system/inet_route.h"
#include "system/inet_share.h"
#include "system/inet_trouble.h"
#include "system/text.h"

namespace {

// Until the body is read, a wait for the network ends when data comes or at the latest after
// this, for the pace to be looked at; a stop wakes it at once (WakeInternetTransfers).
constexpr int kIdlePollMs = 250;

// The multi handles of every open transfer, so that a stop can wake them from any thread. Leaked
// on purpose: a worker may still be running while the process ends.
struct LiveTransfers {
    std::mutex lock;
    std::set<CURLM*> multis;
};

LiveTransfers& Live() {
    static LiveTransfers* live = new LiveTransfers;
    return *live;
}

// An error answer's body up to this size is read to its end, which keeps the connection.
constexpr std::uint64_t kMostDropped = 64 * 1024;
constexpr auto kDropLimit = std::chrono::seconds(2);

}  // namespace

CHttpTransfer::~CHttpTransfer() {
    if (multi != nullptr) {
        // Under the registry's lock, so no wake-up reaches a handle being cleaned up.
        std::lock_guard guard(Live().lock);
        Live().multis.erase(multi);
    }
    if (multi != nullptr && easy != nullptr) {
        curl_multi_remove_handle(multi, easy);  // a finished answer's connection stays for reuse
    }
    if (easy != nullptr) {
        curl_easy_cleanup(easy);
    }
    if (multi != nullptr) {
        curl_multi_cleanup(multi);
    }
    // Only now is the share free of this transfer's handles.
    ReturnRunShare(share);
    curl_slist_free_all(headers);
}

void CHttpTransfer::Prepare() {
    if (CURLcode init = InternetGlobalInit(); init != CURLE_OK) {
        throw CInternetException(static_cast<DWORD>(init), curl_easy_strerror(init));
    }
    easy = curl_easy_init();
    multi = curl_multi_init();
    if (easy == nullptr || multi == nullptr) {
        throw CInternetException(0, "cannot start a transfer");
    }
    {
        std::lock_guard guard(Live().lock);
        Live().multis.insert(multi);
    }
    share = BorrowRunShare();
    if (share != nullptr) {
        if (CURLcode set = curl_easy_setopt(easy, CURLOPT_SHARE, share); set != CURLE_OK) {
            ReturnRunShare(share);
            share = nullptr;
        }
    }
}

void CHttpTransfer::AwaitHeaders() {
    if (CURLMcode added = curl_multi_add_handle(multi, easy); added != CURLM_OK) {
        throw CInternetException(0, curl_multi_strerror(added));
    }
    Drive([](const CHttpTransfer& self) { return self.headersDone; });
    if (!headersDone) {
        Fail(result != CURLE_OK ? result : CURLE_GOT_NOTHING);
    }
}

bool CHttpTransfer::ReadBody(std::size_t chunkSize, std::size_t mostAtOnce,
                             const CHttpFile::Sink& into) {
    if (sinkStopped) {
        return false;  // abandoned
    }
    if (sinkFailure) {
        std::rethrow_exception(sinkFailure);
    }
    chunk = std::max<std::size_t>(chunkSize, 1);
    most = std::max(mostAtOnce, chunk);
    carry.reserve(chunk);
    sink = &into;
    // The time before this call was the reader's, not the network's.
    pace.BodyReadFromNow();
    struct Unset {
        const CHttpFile::Sink*& sink;
        ~Unset() { sink = nullptr; }
    } unset{sink};

    auto sinkEnded = [](const CHttpTransfer& self) {
        return self.sinkStopped || static_cast<bool>(self.sinkFailure);
    };
    if (!early.empty()) {
        std::string held;
        held.swap(early);
        if (!Deliver(held.data(), held.size())) {
            sinkStopped = true;
            return false;
        }
    }
    if (paused) {
        // What curl kept goes to the sink inside this call.
        paused = false;
        CURLcode resumed = curl_easy_pause(easy, CURLPAUSE_CONT);
        if (resumed != CURLE_OK && !sinkEnded(*this)) {
            Fail(resumed);
        }
    }
    if (!finished && !sinkEnded(*this)) {
        Drive(sinkEnded);
    }
    if (sinkFailure) {
        std::rethrow_exception(sinkFailure);
    }
    if (sinkStopped) {
        return false;
    }
    if (result != CURLE_OK) {
        Fail(result);  // a piece of a chunk is no end of the body
    }
    if (!carry.empty()) {
        std::string last;
        last.swap(carry);
        if (!into(last.data(), static_cast<UINT>(last.size()))) {
            sinkStopped = true;
            return false;
        }
    }
    return true;
}

void CHttpTransfer::Fail(CURLcode code) const {
    if (overLimit) {
        throw CInternetException(
            static_cast<DWORD>(code),
            "the body has more than the " + std::to_string(bodyLimit) + " bytes allowed",
            InternetError::TooLarge);
    }
    FailureContext context;
    context.curlDetail = error[0] != '\0' ? error : curl_easy_strerror(code);
    // Past curl's limit for all of them it says so; one line past its limit for a line it calls
    // out of memory. From 8.6 on it has a code of its own for both (CURLE_TOO_LARGE).
    if (static_cast<int>(code) == 100 ||
        StartsWithNoCase(context.curlDetail, "Too large response headers")) {
        context.headersPastLimit = true;
    } else if (code == CURLE_OUT_OF_MEMORY && !headersDone) {
        context.headersPastLimit = true;
        context.curlDetail =
            "a header line is longer than " + std::to_string(CURL_MAX_HTTP_HEADER / 1024) + " KiB";
    }
    if (code == CURLE_UNSUPPORTED_PROTOCOL && !location.empty()) {
        context.refusedRedirect = SchemeOfUrl(location);
    }
    if (code == CURLE_COULDNT_CONNECT) {
        long port = 0;
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &port);
        context.viaProxy = ConnectWasToProxy(desktopProxy, url,
                                             port != 0 ? port : PortCurlTried(context.curlDetail));
    }
    throw DescribeFailure(code, context);
}

void CHttpTransfer::Stopped() {
    throw CInternetException(0, "stopped", InternetError::Stopped);
}

std::size_t CHttpTransfer::OnHeader(char* data, std::size_t, std::size_t count, void* user) {
    auto* self = static_cast<CHttpTransfer*>(user);
    self->pace.ByteCame();
    std::string_view line(data, count);
    if (StartsWithNoCase(line, "http/")) {
        self->redirecting = false;
        self->encodedBody = false;
        self->location.clear();
        self->reason = ReasonPhraseOfStatusLine(line);
    } else if (StartsWithNoCase(line, "content-encoding:")) {
        // curl decodes every coding named, so one header naming one is enough.
        const std::string_view coding = TrimSpace(line.substr(17));
        self->encodedBody = self->encodedBody || (self->decoding && !coding.empty() &&
                                                  !EqualsNoCase(coding, "identity"));
    } else if (StartsWithNoCase(line, "location:")) {
        self->location = TrimSpace(line.substr(9));
        self->redirecting = !self->location.empty();
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &status);
        // Interim (1xx) and followed redirect responses are not the answer.
        bool redirect = status / 100 == 3 && self->redirecting;
        if (status >= 200 && !redirect) {
            self->headersDone = true;
        }
    }
    return count;
}

std::size_t CHttpTransfer::OnBody(char* data, std::size_t, std::size_t count, void* user) {
    auto* self = static_cast<CHttpTransfer*>(user);
    self->headersDone = true;
    self->pace.ByteCame();
    if (self->bodyLimit >= 0 &&
        self->delivered + count > static_cast<std::uint64_t>(self->bodyLimit)) {
        self->overLimit = true;
        return CURL_WRITEFUNC_ERROR;
    }
    self->delivered += count;
    if (self->sink == nullptr) {
        // The body began with the headers, before anyone reads it.
        if (self->bodyLimit >= 0 && self->encodedBody) {
            // Paused, curl would decode the rest of what it received into memory of its own,
            // without end for a small body that decodes to gigabytes; the limit bounds ours. A
            // plain body is paused: curl then keeps no more than what it received.
            self->early.append(data, count);
            return count;
        }
        self->delivered -= count;  // handed over again once ReadBody resumes curl
        self->paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    // Nothing may unwind through curl: a sink's exception waits until curl has returned.
    try {
        if (self->Deliver(data, count)) {
            return count;
        }
        self->sinkStopped = true;
    } catch (...) {
        self->sinkFailure = std::current_exception();
    }
    return CURL_WRITEFUNC_ERROR;
}

bool CHttpTransfer::Deliver(const char* data, std::size_t count) {
    if (!carry.empty()) {
        const std::size_t fill = std::min(chunk - carry.size(), count);
        carry.append(data, fill);
        data += fill;
        count -= fill;
        if (carry.size() < chunk) {
            return true;
        }
        pace.HandedOut();
        if (!(*sink)(carry.data(), static_cast<UINT>(chunk))) {
            return false;
        }
        carry.clear();
    }
    while (count >= chunk) {
        const std::size_t span = std::min(count, most) / chunk * chunk;
        pace.HandedOut();
        if (!(*sink)(data, static_cast<UINT>(span))) {
            return false;
        }
        data += span;
        count -= span;
    }
    carry.assign(data, count);
    return true;
}

void CHttpTransfer::CheckPace() {
    if (!connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        connected = connectTime > 0;
    }
    pace.Check(connected, sink != nullptr, delivered);
}

int CHttpTransfer::TellQuietWhenNothingWaits() {
    if (sink == nullptr) {
        return kIdlePollMs;
    }
    if (pace.QuietOwed()) {
        // Told now, while awake, rather than on a timer's own wake-up later.
        int ready = 0;
        const bool looked = curl_multi_poll(multi, nullptr, 0, 0, &ready) == CURLM_OK;
        // The look takes in a stop's wake-up as well: the stop is seen now, not after the sleep.
        if (stop != nullptr && stop->load()) {
            Stopped();
        }
        if (looked && ready == 0) {
            pace.QuietTold();
            static const char nothing = 0;
            if (!(*sink)(&nothing, 0)) {
                sinkStopped = true;
            }
        }
    }
    return pace.LookEveryMs();
}

void CHttpTransfer::Drive(bool (*ready)(const CHttpTransfer&)) {
    for (;;) {
        int running = 0;
        CURLMcode code = curl_multi_perform(multi, &running);
        if (code != CURLM_OK) {
            throw CInternetException(0, curl_multi_strerror(code));
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                finished = true;
                result = message->data.result;
            }
        }
        if (finished || ready(*this)) {
            return;
        }
        if (stop != nullptr && stop->load()) {
            Stopped();
        }
        CheckPace();
        const int wait = TellQuietWhenNothingWaits();
        if (ready(*this)) {
            return;
        }
        code = curl_multi_poll(multi, nullptr, 0, wait, nullptr);
        if (code != CURLM_OK) {
            throw CInternetException(0, curl_multi_strerror(code));
        }
    }
}

void CHttpTransfer::DropUnreadBody() noexcept {
    if (finished || sinkStopped || sinkFailure || (stop != nullptr && stop->load())) {
        return;
    }
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (length > static_cast<curl_off_t>(kMostDropped)) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + kDropLimit;
    pace.ShortenIdleTo(kDropLimit);
    std::uint64_t dropped = 0;
    try {
        ReadBody(1, kMostDropped, [&](const char*, UINT count) {
            dropped += count;
            return dropped <= kMostDropped && std::chrono::steady_clock::now() < deadline;
        });
    } catch (...) {
        // Then the connection closes, as it would have without trying.
    }
}

void WakeInternetTransfers() {
    std::lock_guard guard(Live().lock);
    for (CURLM* multi : Live().multis) {
        curl_multi_wakeup(multi);  // safe from any thread
    }
}
