// The fixture of the retry tests: one resource in two versions, and record kRecord fetched from it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/inet.h"
#include "system/xattr.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/range_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

using Clock = std::chrono::steady_clock;

inline constexpr int kRecord = 5;
inline constexpr int kSizeKb = 100;
inline const std::string kBody = PatternBody(kSizeKb * 1024);
inline const std::string kHalf = std::to_string(kBody.size() / 2);
inline const Version kV1{kBody, "\"v1\"", ""};

// Another version of the same resource: as long, other bytes.
inline std::string OtherVersion() {
    std::string body = kBody;
    std::reverse(body.begin(), body.end());
    return body;
}

class RetryTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
    }
    void TearDown() override { g_stopRequested = false; }

    std::string Target() const { return env.TempDir() + "game.bin"; }
    std::string Part() const { return env.TempDir() + "game.bin.part"; }
    bool KeepsAttributes() {
        const std::string probe = env.Path("probe");
        WriteFile(probe, "");
        SetResumeValidator(probe.c_str(), "x");
        return GetResumeValidator(probe.c_str()) == "x";
    }

    LPARAM Fetch(const std::string& url, int sizeKb = kSizeKb) {
        SetRecord(kRecord, url, "game.bin", sizeKb);
        if (!RunWorker(log, kRecord, options)) {
            return -1;
        }
        return log.Outcome(kRecord);
    }

    TransferOptions options = QuickTransferOptions(5000, 1000);
    ScratchEnv env;
    NoticeLog log;
};
