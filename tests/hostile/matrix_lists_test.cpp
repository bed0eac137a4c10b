// Hostile rows for lists and names: a megabyte of random bytes, ten thousand lines, unsafe
// installer names, a planted link, and parts an earlier run left.
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/hostile/matrix_fixture.h"

namespace {

const HostileCase kListCases[] = {
    {"ListOfAMegabyteOfRandomBytes",
     [](Context&) {
         std::mt19937_64 random(9);
         std::string list(1u << 20, '\0');  // the most a list may have
         for (std::size_t i = 0; i + 8 <= list.size(); i += 8) {
             std::uint64_t value = random();
             std::memcpy(list.data() + i, &value, 8);
         }
         return list;
     },
     [](Context& c) {
         // Whatever loaded is a table of plain names (checked above); its addresses go nowhere.
         EXPECT_TRUE(c.run.ListLoaded());
         int loaded = 0;
         for (const GameRecord& record : g_gameList.records) {
             if (record.state == Empty) {
                 continue;  // most random lines name no usable installer: the table is not full
             }
             ++loaded;
             EXPECT_TRUE(record.state == Present || record.state == Failed) << record.state;
         }
         c.figures["records_loaded"] = loaded;
         EXPECT_GT(loaded, 0);
     }},
    {"ListOfTenThousandLines",
     [](Context& c) {
         std::string list;
         for (int i = 0; i < 10000; ++i) {
             std::string name = "g" + std::to_string(i) + ".bin";
             c.server.AddFile(name, std::string(1024, 'g'));
             list += Line("Game " + std::to_string(i), c.server.Url("/files/" + name), 1, name);
         }
         return list;
     },
     [](Context& c) {
         // The table holds 100; the lines after the 100th are ignored and never requested.
         for (int i = 0; i < MAX_GAMES; ++i) {
             EXPECT_EQ(g_gameList[i].state, Ready) << i;
         }
         EXPECT_EQ(c.Requests("/files/g99.bin"), 1);
         EXPECT_EQ(c.Requests("/files/g100.bin"), 0);
         EXPECT_EQ(c.server.loop.Seen().size(), 101u);
     }},
    {"ListNamesUnsafeInstallers",
     [](Context& c) {
         c.server.AddFile("unsafe", "planted");
         std::string list;
         for (const char* name : {"../x", "/etc/x", "C:x", ".", ".."}) {
             list += Line("Unsafe", c.server.Url("/files/unsafe"), 1, name);
         }
         return list + Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         // The unsafe lines take no record: the good one is record 0.
         EXPECT_STREQ(g_gameList[0].installerFile, "good.bin");
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_EQ(g_gameList[1].state, Empty);
         EXPECT_EQ(c.Requests("/files/unsafe"), 0);
         EXPECT_FALSE(fs::exists(fs::symlink_status(c.env.Path("tmp/x"))));
     }},
    {"InstallerNameIsALinkOutOfTheDirectory",
     [](Context& c) {
         fs::create_symlink(c.env.Path("sentinel/outside.txt"), c.Temp("hostile.bin"));
         c.planted.insert("hostile.bin");
         return HostileThenGood(c, c.server.Url("/files/good.bin"), 2);
     },
     [](Context& c) {
         // The link is not followed: the whole file replaces the link itself, and the link's
         // target keeps its content.
         EXPECT_EQ(g_gameList[0].state, Ready);
         EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(c.Temp("hostile.bin"))));
         EXPECT_EQ(ReadFile(c.Temp("hostile.bin")), std::string(kGoodSize, 'g'));
         EXPECT_EQ(ReadFile(c.env.Path("sentinel/outside.txt")), "keep me");
     }},
    {"PartsLeftUnderEveryName",
     [](Context& c) {
         // An earlier run's part without its marks, for the installer that is then fetched.
         WriteFile(c.Temp("good.bin.part"), "stale");
         return Line("Missing", c.server.Url("/files/missing.bin"), 1, "missing.bin") +
                Line("Good", c.server.Url("/files/good.bin"), 2, "good.bin");
     },
     [](Context& c) {
         EXPECT_EQ(g_gameList[0].state, Failed);
         EXPECT_EQ(ReadFile(c.Temp("good.bin")), std::string(kGoodSize, 'g'))
             << "a part without its marks is started again from zero";
         // Parts a killed run would have left under each name: leaving removes them too.
         for (const char* part : {"Plumwick.csv.part", "missing.bin.part", "good.bin.part"}) {
             WriteFile(c.Temp(part), "left");
         }
     }},
};

}  // namespace

std::vector<HostileCase> ListCases() {
    return {std::begin(kListCases), std::end(kListCases)};
}
