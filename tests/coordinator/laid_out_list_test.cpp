// A list laid out with blanks after its columns, and an address holding a blank, against a real
// loopback server: every installer arrives, as the original platform's internet library took such
// addresses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"

namespace {

TEST(LaidOutList, BlanksAroundAndInsideAnAddressStillDownload) {
    ScratchEnv env;
    ResetRunState();
    CatalogueServer server;
    HeadlessRun headless;
    server.AddFile("tide.sh", CatalogueServer::Body("tide.sh", 1));
    server.AddFile("moon garden.sh", CatalogueServer::Body("moon garden.sh", 2));
    server.SetList("Tide Pool, " + server.FileUrl("tide.sh") + " , 1 ,tide.sh, Tide\n" +
                   "Moon Garden,  " + server.FileUrl("moon garden.sh") + "  ,2,moon.sh,Moon\n");
    headless.coordinator.StartRun();
    ASSERT_TRUE(PumpUntil([&] { return headless.AllDone(); }));

    EXPECT_EQ(g_gameList[0].state, Ready);
    EXPECT_EQ(g_gameList[1].state, Ready);
    EXPECT_EQ(ReadFile(env.TempDir() + "tide.sh"), CatalogueServer::Body("tide.sh", 1));
    EXPECT_EQ(ReadFile(env.TempDir() + "moon.sh"), CatalogueServer::Body("moon garden.sh", 2));
    std::vector<std::string> paths = server.LoggedPaths();
    ASSERT_EQ(paths.size(), 3u);
    EXPECT_EQ(paths[1], "/files/tide.sh");
    EXPECT_EQ(paths[2], "/files/moon garden.sh");  // as the server decodes %20
    EXPECT_STREQ(g_gameList[1].url, server.FileUrl("moon%20garden.sh").c_str());
}

}  // namespace
