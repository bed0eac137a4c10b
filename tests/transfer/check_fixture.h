// The fixture of the tests of what a transfer's bytes are held to: a record's installer fetched as
// a list line with a size and a hash gives it, or a job run as it is, with the notices read back.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/game_list.h"
#include "catalogue/stored_files.h"
#include "system/inet.h"
#include "system/sha256.h"
#include "system/xattr.h"
#include "tests/support/scratch.h"
#include "tests/transfer/scripted_server.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

inline std::string Sha256(const std::string& bytes) {
    CSha256 hash;
    hash.Add(bytes.data(), bytes.size());
    return hash.FinishHex();
}

// The whole body as a 200, with or without its length (then the end of the connection ends it).
inline void ServeWhole(RawConnection& connection, const std::string& body, bool announce,
                       std::vector<std::string> headers = {}) {
    if (announce) {
        headers.push_back("Content-Length: " + std::to_string(body.size()));
    }
    connection.Send(Head(200, "OK", headers));
    connection.SendBody(body);
}

class CheckTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
    }
    void TearDown() override { g_stopRequested = false; }

    static constexpr int kRecord = 7;

    std::string Target(const std::string& file = "game.bin") const { return env.TempDir() + file; }
    std::string Part(const std::string& file = "game.bin") const { return Target(file) + ".part"; }
    bool KeepsAttributes() {
        const std::string probe = env.Path("probe");
        WriteFile(probe, "");
        SetResumeValidator(probe.c_str(), "x");
        return GetResumeValidator(probe.c_str()) == "x";
    }
    // A part of `bytes` that an earlier run left while fetching `url`.
    void LeavePart(const std::string& url, const std::string& bytes) {
        WriteFile(Part(), bytes);
        SetOriginUrl(Part().c_str(), url.c_str());
        SetResumeValidator(Part().c_str(), "\"v1\"");
    }

    // Record kRecord's installer, as a list line with this size and hash gives it.
    LPARAM Fetch(const std::string& url, int sizeKb, const std::string& sha256 = "") {
        SetRecord(kRecord, url, "game.bin", sizeKb);
        std::snprintf(g_gameList[kRecord].sha256, sizeof g_gameList[kRecord].sha256, "%s",
                      sha256.c_str());
        return RunJob(InstallerTransferJob(g_gameList[kRecord]));
    }
    LPARAM RunJob(TransferJob job) {
        log.notices.clear();
        const int index = job.index;
        if (!StartJob(log, std::move(job), options) || !PumpUntilWorkersEnd()) {
            return -1;
        }
        return log.Outcome(index);
    }
    // The one line a failed transfer of `url` writes, up to its reason.
    static std::string LineStart(const std::string& url) {
        return std::string(program_invocation_short_name) + ": " + url +
               ": failed after 1 attempt: ";
    }

    TransferOptions options = QuickTransferOptions(5000, 2000);
    ScratchEnv env;
    NoticeLog log;
};
