// The confirmed exit's clean-up, watched from outside as the folder sees it: the list first, then
// each loaded record's installer once, in index order, under both its names; nothing else.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "tests/support/headless_run.h"
#include "tests/support/scratch.h"

namespace {

// The names deleted in the folder since `fd` began watching it, in the order they went.
std::vector<std::string> DeletedNames(int fd) {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) {
            return names;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_DELETE) != 0 && event->len > 0) {
                names.emplace_back(event->name);
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

TEST(CleanUp, DeletesTheListFirstThenEachInstallerOnceInIndexOrder) {
    ScratchEnv env;
    ResetRunState();
    HeadlessRun headless;
    // Index order is not name order; every loaded state counts, an Empty slot does not.
    const struct {
        const char* file;
        RecordState state;
    } records[] = {{"c.sh", Ready}, {"a.sh", Launched}, {"b.sh", Failed}, {"d.sh", Present}};
    for (int i = 0; i < 4; ++i) {
        std::snprintf(g_gameList[i].installerFile, sizeof g_gameList[i].installerFile, "%s",
                      records[i].file);
        g_gameList[i].state = records[i].state;
    }
    // What an Empty record's name names, and what no record names, stays.
    for (const char* name : {"Plumwick.csv", "Plumwick.csv.minisig", "c.sh", "a.sh", "b.sh.part",
                             "d.sh", "d.sh.part", "Empty", "other.sh"}) {
        WriteFile(env.TempDir() + name, "x");
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, env.TempDir().c_str(), IN_DELETE), 0);

    headless.coordinator.LeaveWithoutAsking();
    const std::vector<std::string> deleted = DeletedNames(watch);
    close(watch);
    EXPECT_EQ(deleted, (std::vector<std::string>{"Plumwick.csv", "Plumwick.csv.minisig", "c.sh",
                                                 "a.sh", "b.sh.part", "d.sh", "d.sh.part"}));
    EXPECT_TRUE(FileExists(env.TempDir() + "Empty"));
    EXPECT_TRUE(FileExists(env.TempDir() + "other.sh"));
}

}  // namespace
