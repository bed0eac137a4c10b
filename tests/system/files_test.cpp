#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "system/file_find.h"
#include "system/files.h"
#include "system/module.h"
#include "system/private_dir.h"
#include "tests/support/scratch.h"

namespace fs = std::filesystem;

namespace {

std::string ExpectedTempDir(const ScratchEnv& env) {
    return env.Path("tmp") + "/Plumwick-" + std::to_string(geteuid()) + "/";
}

}  // namespace

TEST(TempPath, CreatedPrivateWithTrailingSlash) {
    ScratchEnv env;
    char buffer[256];
    DWORD length = GetTempPathA(sizeof buffer, buffer);
    const std::string expected = ExpectedTempDir(env);
    ASSERT_EQ(length, expected.size());
    EXPECT_EQ(std::string(buffer), expected);

    struct stat info {};
    ASSERT_EQ(lstat(expected.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Asking again gives the same directory.
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), length);
}

TEST(TempPath, TooSmallBufferFailsWithoutCutting) {
    ScratchEnv env;
    const std::string expected = ExpectedTempDir(env);
    std::string buffer(expected.size() + 8, 'x');
    // Room for the path but not its NUL.
    EXPECT_EQ(GetTempPathA(static_cast<DWORD>(expected.size()), buffer.data()), 0u);
    EXPECT_EQ(buffer, std::string(expected.size() + 8, 'x'));
    EXPECT_EQ(GetTempPathA(static_cast<DWORD>(expected.size() + 1), buffer.data()),
              expected.size());
}

enum class Plant { Symlink, ForeignOwner, GroupWritable, OtherReadable, RegularFile };

class UnsafeTempDir : public testing::TestWithParam<Plant> {};

TEST_P(UnsafeTempDir, IsRefused) {
    ScratchEnv env;
    const std::string dir = ExpectedTempDir(env);
    const std::string path = dir.substr(0, dir.size() - 1);
    const std::string elsewhere = env.Path("elsewhere");
    MakeDirs(elsewhere);
    switch (GetParam()) {
        case Plant::Symlink:
            fs::create_directory_symlink(elsewhere, path);
            break;
        case Plant::ForeignOwner:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chown(path.c_str(), geteuid() + 4321, getegid()), 0);
            break;
        case Plant::GroupWritable:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), 0770), 0);
            break;
        case Plant::OtherReadable:
            ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
            ASSERT_EQ(chmod(path.c_str(), 0704), 0);
            break;
        case Plant::RegularFile:
            WriteFile(path, "not a folder");
            break;
    }
    char buffer[256] = "untouched";
    EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

INSTANTIATE_TEST_SUITE_P(Plants, UnsafeTempDir,
                         testing::Values(Plant::Symlink, Plant::ForeignOwner, Plant::GroupWritable,
                                         Plant::OtherReadable, Plant::RegularFile));

TEST(TempPath, UnusableTmpdirFails) {
    ScratchEnv env;
    char buffer[256];
    for (std::string tmpdir : {env.Path("missing/deeper"), std::string("relative/tmp")}) {
        setenv("TMPDIR", tmpdir.c_str(), 1);
        EXPECT_EQ(GetTempPathA(sizeof buffer, buffer), 0u) << tmpdir;
    }
    EXPECT_FALSE(FileExists("relative"));
    // Unset or empty means /tmp.
    setenv("TMPDIR", "", 1);
    ASSERT_NE(GetTempPathA(sizeof buffer, buffer), 0u);
    EXPECT_EQ(std::string(buffer), "/tmp/Plumwick-" + std::to_string(geteuid()) + "/");
}

TEST(PrivatePath, PlainNamesOnlyAndOneLimitForEveryName) {
    ScratchEnv env;
    const std::string dir = ExpectedTempDir(env);
    // Any limit the caller gives, not one of the layer's own.
    constexpr std::size_t kLimit = 60;
    EXPECT_EQ(PrivateDirPath(kLimit), dir);
    const std::string longest(kLimit, 'n');
    EXPECT_EQ(PrivateFilePath("Plumwick.csv", kLimit), dir + "Plumwick.csv");
    EXPECT_EQ(PrivateFilePath(longest, kLimit), dir + longest);
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("a/b"),
          std::string("/etc/x"), std::string("a\0b", 3), longest + "n"}) {
        EXPECT_EQ(PrivateFilePath(name, kLimit), "") << name;
    }

    // A directory with room for the longest name serves every name; one character deeper serves
    // none, not even a short one.
    std::string base = env.Path("deep");
    const std::size_t suffix = dir.size() - env.Path("tmp").size();  // "/Plumwick-<uid>/"
    const std::size_t fits = kMaxPrivatePathLength - kLimit - suffix;
    while (base.size() < fits) {
        base += "/" + std::string(std::min<std::size_t>(200, fits - base.size() - 1), 'd');
    }
    ASSERT_EQ(base.size(), fits);
    MakeDirs(base);
    MakeDirs(base + "e");
    setenv("TMPDIR", base.c_str(), 1);
    EXPECT_EQ(PrivateFilePath(longest, kLimit).size(), kMaxPrivatePathLength);
    setenv("TMPDIR", (base + "e").c_str(), 1);
    EXPECT_EQ(PrivateDirPath(kLimit), "");
    EXPECT_EQ(PrivateFilePath("a", kLimit), "");
    char buffer[kMaxPrivatePathLength + 1];
    EXPECT_NE(GetTempPathA(sizeof buffer, buffer), 0u) << "the directory itself is usable";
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

TEST(Files, TextLinesKeepBytesAndDropLineEnds) {
    ScratchEnv env;
    const std::string path = env.Path("lines.txt");
    WriteFile(path, std::string("one\r\ntwo\n\nthr\0ee\nlast\r", 22));
    CStdioFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadString(line)) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"one", "two", "", std::string("thr\0ee", 6), "last\r"}));
}
