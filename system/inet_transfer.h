// One GET on a multi handle of its own, driven by the thread that reads it: curl runs only while
// that thread waits for headers or body, and a wait for the network ends when data comes, at a
// stop (WakeInternetTransfers reaches every live transfer's multi handle), or when the connection
// has been idle too long. Body bytes go from curl's buffer straight to the reader's sink.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "system/inet.h"
#include "system/inet_pace.h"

struct CHttpTransfer {
    CHttpTransfer() = default;
    ~CHttpTransfer();
    CHttpTransfer(const CHttpTransfer&) = delete;
    CHttpTransfer& operator=(const CHttpTransfer&) = delete;

    // Makes the handles, on the run's shared connections when they are free. Throws.
    void Prepare();
    // Starts the request and runs it until the final response's headers are in. Throws.
    void AwaitHeaders();
    // Runs the body through `sink` (see CHttpFile::ReadBody).
    bool ReadBody(std::size_t chunk, std::size_t most, const CHttpFile::Sink& sink);
    // Reads a small unread body to its end, so that the connection can carry the next request;
    // gives up quietly on a large, slow or broken one, which then closes it.
    void DropUnreadBody() noexcept;

    // Whether the answer's body comes in a content encoding that curl decodes.
    bool EncodedBody() const { return encodedBody; }

    [[noreturn]] void Fail(CURLcode code) const;
    [[noreturn]] static void Stopped();

    static std::size_t OnHeader(char* data, std::size_t, std::size_t count, void* user);
    static std::size_t OnBody(char* data, std::size_t, std::size_t count, void* user);

    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;  // the run's, while this transfer holds it
    curl_slist* headers = nullptr;
    const std::atomic<bool>* stop = nullptr;
    // Judged here rather than by curl's low-speed check, which averages over several seconds
    // and so notices a dead connection late after a burst.
    TransferPace pace;
    std::string url;
    std::optional<std::string> desktopProxy;  // what the desktop named, when it was asked
    std::int64_t bodyLimit = -1;              // the session's body limit
    bool decoding = true;                     // content encodings are decoded
    std::string reason;                       // the reason phrase of the latest status line
    char error[CURL_ERROR_SIZE] = {};

  private:
    // Runs curl until `ready` holds or the transfer has ended.
    void Drive(bool (*ready)(const CHttpTransfer&));
    void CheckPace();
    // Calls the sink with no bytes once the network has nothing more in hand after bytes it
    // took, so that the sink can write out what it gathered before the loop sleeps. The longest
    // wait for the network from now.
    int TellQuietWhenNothingWaits();
    // Gives the sink whole chunks of the bytes, keeping the start of an unfinished one in
    // `carry`; false once the sink has asked to stop.
    bool Deliver(const char* data, std::size_t count);

    bool headersDone = false;
    bool redirecting = false;  // the response being received has a Location curl will follow
    bool encodedBody = false;  // the response being received names a content encoding
    bool paused = false;       // body came before anyone read it: curl keeps it until ReadBody
    bool finished = false;
    CURLcode result = CURLE_OK;
    bool connected = false;
    std::string location;  // the latest response's Location

    // While ReadBody runs: where the bytes go, and how the sink ended.
    const CHttpFile::Sink* sink = nullptr;
    std::size_t chunk = 1;
    std::size_t most = 1;
    std::string carry;
    std::string early;            // body that came with the headers, held under a body limit
    std::uint64_t delivered = 0;  // body bytes taken from curl
    bool overLimit = false;
    bool sinkStopped = false;
    std::exception_ptr sinkFailure;
};
