#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "system/file_find.h"
#include "system/files.h"
#include "system/module.h"
#include "system/private_dir.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

// The layer knows no name of its own: any prefix the caller gives makes the folder's name.
constexpr std::string_view kPrefix = "Room-";

std::string ExpectedTempDir(const ScratchEnv& env) {
    return env.Path("tmp") + "/Room-" + std::to_string(geteuid()) + "/";
}

}  // namespace

TEST(PrivateDir, CreatedPrivateWithTrailingSlash) {
    ScratchEnv env;
    const PrivateDirCheck check = CheckPrivateDir(kPrefix);
    const std::string expected = ExpectedTempDir(env);
    ASSERT_EQ(check.fault, PrivateDirFault::None);
    EXPECT_EQ(check.path, expected);

    struct stat info {};
    ASSERT_EQ(lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Asking again gives the same directory.
    EXPECT_EQ(CheckPrivateDir(kPrefix).path, expected);
}

struct PlantCase {
    const char* plant;
    PrivateDirFault fault;
};

class UnsafeTempDir : public testing::TestWithParam<PlantCase> {};

TEST_P(UnsafeTempDir, IsRefused) {
    ScratchEnv env;
    const std::string dir = ExpectedTempDir(env);
    const std::string path = dir.substr(0, dir.size() - 1);
    const std::string elsewhere = env.Path("elsewhere");
    MakeDirs(elsewhere);
    const std::string plant = GetParam().plant;
    if (plant == "symlink") {
        fs::create_directory_symlink(elsewhere, path);
    } else if (plant == "file") {
        WriteFile(path, "not a folder");
    } else {
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
        if (plant == "foreign") {
            ASSERT_EQ(chown(path.c_str(), geteuid() + 4321, getegid()), 0);
        } else {
            ASSERT_EQ(chmod(path.c_str(), plant == "group" ? 0770 : 0704), 0);
        }
    }
    EXPECT_EQ(CheckPrivateDir(kPrefix).fault, GetParam().fault);
    EXPECT_EQ(PrivateDirPath({kPrefix, 10}), "");
    EXPECT_EQ(PrivateFilePath({kPrefix, 10}, "a"), "");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Plants, UnsafeTempDir,
                         testing::Values(PlantCase{"symlink", PrivateDirFault::Link},
                                         PlantCase{"foreign", PrivateDirFault::NotOurs},
                                         PlantCase{"group", PrivateDirFault::OpenToOthers},
                                         PlantCase{"other", PrivateDirFault::OpenToOthers},
                                         PlantCase{"file", PrivateDirFault::NotDirectory}));

TEST(PrivateDir, UnusableTmpdirFails) {
    ScratchEnv env;
    setenv("TMPDIR", env.Path("missing/deeper").c_str(), 1);
    EXPECT_EQ(CheckPrivateDir(kPrefix).fault, PrivateDirFault::Missing);
    setenv("TMPDIR", "relative/tmp", 1);
    EXPECT_EQ(CheckPrivateDir(kPrefix).fault, PrivateDirFault::RelativeBase);
    EXPECT_FALSE(FileExists("relative"));
}

// Without TMPDIR the folder lies on disk, in /var/tmp. A prefix of this process's own keeps the
// check away from any real folder there, and the folder it makes goes again.
TEST(PrivateDir, UnsetOrEmptyTmpdirMeansVarTmp) {
    ScratchEnv env;
    const std::string prefix = "Room-" + std::to_string(getpid()) + "-";
    const std::string expected = "/var/tmp/" + prefix + std::to_string(geteuid()) + "/";
    for (bool unset : {true, false}) {
        if (unset) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", "", 1);
        }
        const PrivateDirCheck check = CheckPrivateDir(prefix);
        EXPECT_EQ(check.fault, PrivateDirFault::None);
        EXPECT_EQ(check.path, expected);
        EXPECT_EQ(rmdir(expected.c_str()), 0);
    }
}

TEST(PrivatePath, PlainNamesOnlyAndOneLimitForEveryName) {
    ScratchEnv env;
    const std::string dir = ExpectedTempDir(env);
    // Any limit the caller gives, not one of the layer's own.
    constexpr PrivateDirName kDir{kPrefix, 60};
    EXPECT_EQ(PrivateDirPath(kDir), dir);
    const std::string longest(kDir.longestName, 'n');
    EXPECT_EQ(PrivateFilePath(kDir, "list.csv"), dir + "list.csv");
    EXPECT_EQ(PrivateFilePath(kDir, longest), dir + longest);
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"),
          std::string("/etc/x"), std::string("a\0b", 3), longest + "n"}) {
        EXPECT_EQ(PrivateFilePath(kDir, name), "") << name;
    }

    // A directory with room for the longest name serves every name; one character deeper serves
    // none, not even a short one.
    std::string base = env.Path("deep");
    const std::size_t suffix = dir.size() - env.Path("tmp").size();  // "/Room-<uid>/"
    const std::size_t fits = kMaxPrivatePathLength - kDir.longestName - suffix;
    while (base.size() < fits) {
        base += "/" + std::string(std::min<std::size_t>(200, fits - base.size() - 1), 'd');
    }
    ASSERT_EQ(base.size(), fits);
    MakeDirs(base);
    MakeDirs(base + "e");
    setenv("TMPDIR", base.c_str(), 1);
    EXPECT_EQ(PrivateFilePath(kDir, longest).size(), kMaxPrivatePathLength);
    setenv("TMPDIR", (base + "e").c_str(), 1);
    EXPECT_EQ(PrivateDirPath(kDir), "");
    EXPECT_EQ(PrivateFilePath(kDir, "a"), "");
    EXPECT_EQ(CheckPrivateDir(kPrefix).fault, PrivateDirFault::None)
        << "the directory itself is usable";
}

TEST(ModulePath, NameOfTheRunningProgram) {
    char buffer[512];
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
    ASSERT_GT(length, 0u);
    EXPECT_EQ(std::string(buffer), fs::read_symlink("/proc/self/exe").string());
    EXPECT_STREQ(AfxGetAppName(), "system_files_test");
    char tiny[4];
    EXPECT_EQ(GetModuleFileNameA(nullptr, tiny, sizeof tiny), 0u);
}

TEST(Files, DeleteAndListOneFolder) {
    ScratchEnv env;
    const std::string dir = env.Path("listing");
    MakeDirs(dir + "/group");
    WriteFile(dir + "/group/inner.desktop", "");
    WriteFile(dir + "/.hidden", "");
    WriteFile(dir + "/game.desktop", "");

    CFileFind find;
    std::multiset<std::string> names;
    BOOL more = find.FindFile((dir + "/*.*").c_str());
    while (more) {
        more = find.FindNextFile();
        names.insert(find.GetFileName());
    }
    EXPECT_EQ(names, (std::multiset<std::string>{".", "..", ".hidden", "game.desktop", "group"}));
    EXPECT_FALSE(CFileFind().FindFile((env.Path("nothing") + "/*.*").c_str()));

    EXPECT_TRUE(DeleteFileA((dir + "/game.desktop").c_str()));
    EXPECT_FALSE(FileExists(dir + "/game.desktop"));
    EXPECT_FALSE(DeleteFileA((dir + "/game.desktop").c_str()));
}

TEST(Files, WriteRefusesSymlinkAndReportsFullDisk) {
    ScratchEnv env;
    const std::string outside = env.Path("outside.txt");
    WriteFile(outside, "keep");
    const std::string link = env.Path("link");
    fs::create_symlink(outside, link);
    EXPECT_THROW(CFile(link.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary),
                 CFileException);
    EXPECT_EQ(ReadFile(outside), "keep");

    // /dev/full fails every write with ENOSPC; buffered bytes must still surface as an error.
    CFile full("/dev/full", CFile::modeWrite | CFile::typeBinary);
    full.Write("abc", 3);
    EXPECT_THROW(full.Close(), CFileException);
    // So must large writes that go out as they come, by the write or at the latest by Close.
    CFile large("/dev/full", CFile::modeWrite | CFile::typeBinary);
    const std::string block(256 * 1024, 'x');
    EXPECT_THROW(
        {
            for (int i = 0; i < 64; ++i) {
                large.Write(block.data(), static_cast<UINT>(block.size()));
            }
            large.Close();
        },
        CFileException);
}

TEST(Files, PiecesOfEverySizeKeepTheirOrderAndReservedRoomIsGivenBack) {
    ScratchEnv env;
    const std::string path = env.Path("grown.bin");
    const auto placed = [](const std::string& name) {
        struct stat info {};
        return stat(name.c_str(), &info) == 0 ? static_cast<long long>(info.st_blocks) * 512 : -1;
    };
    std::string expected;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "destroyed without closing");
        expected.clear();
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
            const bool reserved = file.Reserve(64 << 20);
            if (reserved) {
                EXPECT_GE(placed(path), 64LL << 20);
            }
            // Small pieces and large, some larger than the buffer, gathered or written through.
            for (const std::size_t size :
                 {100u, 512u, 16384u, 700u, 300000u, 5u, 1u << 20, 3u, 3u << 20, 9u}) {
                const std::string piece(size, static_cast<char>('a' + expected.size() % 26));
                file.Write(piece.data(), static_cast<UINT>(piece.size()));
                expected += piece;
            }
            if (closed) {
                file.Close();
            }
        }
        // Unclosed, what was still buffered is dropped, but nothing out of its place.
        const std::string written = ReadFile(path);
        EXPECT_TRUE(closed ? written == expected
                           : expected.compare(0, written.size(), written) == 0);
        EXPECT_LT(placed(path), static_cast<long long>(expected.size()) + (1 << 20))
            << "the room past the end stays taken";
    }
}

TEST(Files, SlowWritesReachTheFileWithoutWaitingForAFullBuffer) {
    ScratchEnv env;
    const std::string path = env.Path("slow.bin");
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
    file.Write("first", 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    file.Write("second", 6);
    const auto size = [&] {
        std::error_code error;
        const auto bytes = fs::file_size(path, error);
        return error ? 0 : bytes;
    };
    for (int i = 0; i < 200 && size() < 11; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(ReadFile(path), "firstsecond") << "gathered bytes wait for a full buffer";
    file.Close();
}

TEST(Files, TextLinesKeepBytesDropLineEndsAndPassOverLongOnes) {
    ScratchEnv env;
    const std::string path = env.Path("lines.txt");
    // Limit 4: "four\r\n" fits (the CR belongs to the line end), "fives" does not; a CR not
    // followed by the line feed is the line's own.
    const std::string text("one\r\ntwo\n\nth\0e\nfour\r\nfives\nfiv\r\r\nend\r", 37);
    WriteFile(path, text);
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    using Read = CStdioFile::LineRead;
    std::vector<std::pair<Read, std::string>> lines;
    std::string line;
    for (Read read; (read = file.ReadLine(line, 4)) != Read::End;) {
        lines.emplace_back(read, line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::pair<Read, std::string>>{{Read::Line, "one"},
                                                         {Read::Line, "two"},
                                                         {Read::Line, ""},
                                                         {Read::Line, std::string("th\0e", 4)},
                                                         {Read::Line, "four"},
                                                         {Read::TooLong, ""},
                                                         {Read::Line, "fiv\r"},
                                                         {Read::Line, "end\r"}}));
    EXPECT_EQ(file.ReadLine(line, 4), Read::End);
}
