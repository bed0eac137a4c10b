// Where the program keeps its files without TMPDIR: a folder on disk under /var/tmp. Each run
// has a /var/tmp of its own (a scratch folder bound over it in a private mount namespace), so
// the tests never touch the machine's real one nor each other's, and the folder outlives the
// program's whole process tree as a disk outlives a reboot.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/desktop_session.h"
#include "tests/app/leaving_fixture.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"

namespace {

class DefaultFolder : public LeavingTest {
  protected:
    void SetUp() override {
        if (std::system("unshare --mount --propagation private mount --bind / /mnt 2>/dev/null") !=
            0) {
            GTEST_SKIP() << "this machine gives the test no mount namespace of its own";
        }
        LeavingTest::SetUp();
        varTmp = scratch.Path("var-tmp");
        MakeDirs(varTmp);
        chmod(varTmp.c_str(), 01777);  // as /var/tmp is
        wrapper = scratch.Path("own-var-tmp");
        WriteFile(wrapper,
                  "#!/bin/sh\nexec unshare --mount --propagation private sh -c "
                  "'mount --bind \"$0\" /var/tmp && exec \"$1\"' '" +
                      varTmp + "' '" PLUMWICK_PROGRAM "'\n");
        chmod(wrapper.c_str(), 0755);
    }

    // The program under its own /var/tmp, with TMPDIR unset or set to the scratch one.
    void StartUnderOwnVarTmp(CProgramRun& run, bool tmpdirSet, int port = 0) {
        QProcessEnvironment environment =
            ProgramEnvironment(Display(), port != 0 ? port : server.Port());
        if (!tmpdirSet) {
            environment.remove("TMPDIR");
        }
        privateDir = (tmpdirSet ? scratch.Path("tmp") : varTmp) + "/Plumwick-" +
                     std::to_string(geteuid()) + "/";
        ASSERT_TRUE(run.Start(wrapper, environment, scratch.Path("program.out")));
    }

    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string varTmp;
    std::string wrapper;
};

class DefaultFolderRun : public DefaultFolder, public ::testing::WithParamInterface<bool> {};

TEST_P(DefaultFolderRun, FilesArriveInTheFolderTmpdirNamesAndAConfirmedExitLeavesTheLock) {
    const bool tmpdirSet = GetParam();
    Serve({{"Tide Pool", "tidepool.bin", Bytes(8 * 1024)},
           {"Moon Garden", "moongarden.bin", Bytes(16 * 1024)}},
          0);
    CProgramRun program;
    StartUnderOwnVarTmp(program, tmpdirSet);
    ASSERT_TRUE(WaitForWindow(program, kMainTitle));
    const std::string main = Window(kMainTitle);
    ASSERT_TRUE(WaitForEveryInstallerOffered(program));
    EXPECT_TRUE(OnDisk("Plumwick.csv"));
    EXPECT_EQ(ReadFile(Private("tidepool.bin")), Bytes(8 * 1024));
    EXPECT_EQ(ReadFile(Private("moongarden.bin")), Bytes(16 * 1024));
    struct stat info {};
    ASSERT_EQ(lstat(privateDir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    ClickExitNow(main);
    ASSERT_TRUE(program.WaitForExit(kWait)) << "Exit Now did not end the program";
    EXPECT_EQ(program.ExitCode(), 0) << program.Stderr();
    EXPECT_EQ(Names(privateDir), std::vector<std::string>{"Plumwick.lock"});
    if (tmpdirSet) {
        EXPECT_TRUE(fs::is_empty(varTmp)) << "written under /var/tmp: " << Join(Names(varTmp));
    } else {
        EXPECT_FALSE(fs::exists(scratch.Path("tmp") + "/Plumwick-" + std::to_string(geteuid())));
    }
}

INSTANTIATE_TEST_SUITE_P(Tmpdir, DefaultFolderRun, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Set" : "Unset"; });

// A server of one file that keeps byte ranges under a validator, as most servers of files do,
// and stops after its first MiB (beyond what the program buffers) while `stall` is set.
class ResumableFile {
  public:
    explicit ResumableFile(std::string body) : m_body(std::move(body)) {
        catalogue.SetList(CatalogueServer::Line(
            "Moon Garden", catalogue.Url("/resumable/moongarden.bin"),
            static_cast<int>(m_body.size() / 1024), "moongarden.bin", "Moon Garden"));
        catalogue.Get("/resumable/moongarden.bin", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
            {
                const std::lock_guard<std::mutex> guard(m_lock);
                m_ranges.push_back(request.get_header_value("Range"));
            }
            response.set_header("ETag", "\"v1\"");
            // The library answers a range itself from the whole length.
            response.set_content_provider(
                m_body.size(), "application/octet-stream",
                [this](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                    while (stall && offset >= kFirstPiece) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    }
                    sink.write(m_body.data() + offset, std::min<std::size_t>(length, 16 * 1024));
                    return true;
                });
        });
    }
    std::vector<std::string> Ranges() {
        const std::lock_guard<std::mutex> guard(m_lock);
        return m_ranges;
    }

    static constexpr std::size_t kFirstPiece = 1024 * 1024;
    std::atomic<bool> stall{true};
    CatalogueServer catalogue;

  private:
    std::string m_body;
    std::mutex m_lock;
    std::vector<std::string> m_ranges;
};

// A run killed mid-transfer leaves its part; a later run, in a process tree and mount namespace
// of its own, asks only for the rest.
TEST_F(DefaultFolder, APartKeptByAKilledRunIsResumedByALaterOne) {
    const std::string body = Bytes(2 * 1024 * 1024);
    ResumableFile file(body);
    files = {"moongarden.bin"};
    CProgramRun first;
    StartUnderOwnVarTmp(first, false, file.catalogue.loop.Port());
    const std::string part = Private("moongarden.bin.part");
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::error_code error;
            const std::uintmax_t size = fs::file_size(part, error);
            return !first.Running() || (!error && size > 0);
        },
        kWait));
    ASSERT_TRUE(first.Running()) << first.Stderr();
    first.Signal(SIGKILL);
    ASSERT_TRUE(first.WaitForExit(kWait));
    const std::uintmax_t kept = fs::file_size(part);
    ASSERT_GT(kept, 0u);
    ASSERT_LE(kept, ResumableFile::kFirstPiece);

    file.stall = false;
    CProgramRun later;
    StartUnderOwnVarTmp(later, false, file.catalogue.loop.Port());
    ASSERT_TRUE(WaitUntil([&] { return !later.Running() || FileExists(Private("moongarden.bin")); },
                          kWait));
    ASSERT_TRUE(later.Running()) << later.Stderr();
    EXPECT_EQ(ReadFile(Private("moongarden.bin")), body);
    EXPECT_FALSE(FileExists(part));
    EXPECT_EQ(file.Ranges(), (std::vector<std::string>{"", "bytes=" + std::to_string(kept) + "-"}))
        << "the later run asks for the rest, not the whole file again";
    later.Signal(SIGTERM);
    ASSERT_TRUE(later.WaitForExit(kWait));
}

}  // namespace
