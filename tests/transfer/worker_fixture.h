// The fixture of the worker tests: record kRecord's installer run against a loopback server.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "catalogue/game_list.h"
#include "system/inet.h"
#include "tests/support/loopback_server.h"
#include "tests/support/scratch.h"
#include "tests/transfer/worker_run.h"
#include "transfer/stop_flag.h"

inline constexpr int kRecord = 3;

class WorkerTest : public testing::Test {
  protected:
    void SetUp() override {
        g_stopRequested = false;
        g_gameList = CGameList();
    }
    void TearDown() override { g_stopRequested = false; }

    std::string Target(const std::string& file) const { return env.TempDir() + file; }
    std::string Part(const std::string& file) const { return Target(file) + ".part"; }

    // Installer `file` of record kRecord from `url`, with the given size.
    LPARAM RunInstaller(const std::string& url, const std::string& file = "game.bin",
                        int sizeKb = 1) {
        SetRecord(kRecord, url, file, sizeKb);
        if (!RunWorker(log, kRecord, options)) {
            return -1;
        }
        return log.Outcome(kRecord);
    }

    TransferOptions options = QuickTransferOptions(30 * 1000, 60 * 1000);
    ScratchEnv env;
    LoopbackServer server;
    NoticeLog log;
};
