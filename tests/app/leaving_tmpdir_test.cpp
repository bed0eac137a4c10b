// A whole run with its private directory under a long TMPDIR: one its paths fit in, and one
// too deep for them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/stored_files.h"
#include "system/private_dir.h"
#include "tests/app/desktop_session.h"
#include "tests/app/leaving_fixture.h"
#include "tests/support/scratch.h"

namespace {

struct TmpdirCase {
    const char* name;
    bool fits;  // the private directory's paths can be built
};

void PrintTo(const TmpdirCase& c, std::ostream* out) {
    *out << c.name;
}

class LongTmpdir : public LeavingTest, public ::testing::WithParamInterface<TmpdirCase> {
  protected:
    // A folder whose path is exactly `length` characters long, made of folders of at most 200.
    std::string DeepFolder(std::size_t length) {
        std::string path = scratch.Path("deep");
        while (path.size() < length) {
            path += "/" + std::string(std::min<std::size_t>(200, length - path.size() - 1), 'd');
        }
        MakeDirs(path);
        return path;
    }
};

TEST_P(LongTmpdir, EitherTheWholeRunWorksOrTheListCountsAsFailed) {
    Serve({{"Tide Pool", "tidepool.bin", Bytes(8 * 1024)},
           {"Moon Garden", "moongarden.bin", Bytes(16 * 1024)}},
          0);
    // The shortest TMPDIR under which the longest name no longer fits in the private directory.
    const std::size_t tooDeep = kMaxPrivatePathLength - kMaxStoredNameLength -
                                ("/Plumwick-" + std::to_string(geteuid()) + "/").size() + 1;
    const std::string tmpdir = DeepFolder(GetParam().fits ? 300 : tooDeep);
    CProgramRun program;
    StartProgram(program, tmpdir);
    ASSERT_TRUE(WaitForWindow(program, kMainTitle));
    const std::string main = Window(kMainTitle);

    if (GetParam().fits) {
        // List loaded, both installers offered, each whole on disk.
        ASSERT_TRUE(WaitForEveryInstallerOffered(program));
        EXPECT_EQ(ReadFile(Private("tidepool.bin")), Bytes(8 * 1024));
        EXPECT_EQ(ReadFile(Private("moongarden.bin")), Bytes(16 * 1024));
        EXPECT_TRUE(OnDisk("Plumwick.csv"));
    }

    // The run is over either way (a failed list leaves nothing to do), so "Exit Now" asks
    // nothing and ends the program after the clean-up.
    ClickExitNow(main);
    ASSERT_TRUE(
        WaitUntil([&] { return !program.Running() || !Window(kQuestionTitle).empty(); }, kWait));
    ASSERT_FALSE(program.Running()) << "it asked \"" << kQuestionTitle << "\"";
    EXPECT_TRUE(program.ExitedNormally());
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    EXPECT_TRUE(Leftovers().empty()) << Join(Leftovers());
    if (!GetParam().fits) {
        // Nothing asked for, nothing written but the lock, which must outlive the clean-up.
        EXPECT_TRUE(ReadLog(logPath).empty());
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(privateDir)) {
            left.push_back(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::vector<std::string>{"Plumwick.lock"});
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, LongTmpdir,
                         ::testing::Values(TmpdirCase{"ThreeHundredCharacters", true},
                                           TmpdirCase{"TooDeepForItsPaths", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
