// The demo catalogue as the demo serves it: built by demo/make-catalogue, served by the real
// catalogue server, read by the program's own list reader, and its installers run.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "catalogue/game_list.h"
#include "tests/support/scratch.h"
#include "tests/support/server_process.h"

namespace fs = std::filesystem;

namespace {

// Keeps a path with blanks, such as that of "tide pool setup.sh", one word for the shell. The path
// itself must hold no single quote, since that would end the quoting.
std::string Quoted(const std::string& path) {
    return "'" + path + "'";
}

// Runs `command` through the shell; its exit status, and its output in `output`.
int RunShell(const std::string& command, std::string& output) {
    // Cleared first, so one string can serve many calls and hold only the latest command's output,
    // even when the pipe can't be opened.
    output.clear();
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    std::size_t got = 0;
    // A count of 0 ends the loop. Reading to the end before pclose lets a command with much output
    // finish instead of blocking on a full pipe.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, got);
    }
    // pclose waits for the shell and gives a wait status, not an exit code. A shell ended by a
    // signal has no exit code and comes back as -1, which can't pass for success.
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Paths come back relative to `folder`, so they can be compared with fixed names wherever the
// scratch folder lies. Folders are left out, so an empty one goes unnoticed; a missing `folder`
// throws.
std::set<std::string> FilesUnder(const std::string& folder) {
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_directory()) {
            files.insert(fs::relative(entry.path(), folder).string());
        }
    }
    return files;
}

TEST(DemoCatalogueTest, ServedListLoadsFiveGamesWhoseInstallersArriveAndRunHarmlessly) {
    ScratchEnv scratch;
    const std::string root = scratch.Path("catalogue");
    MakeDirs(root);
    CServerProcess server;
    // The server starts on a still empty root because its port is known only afterwards, and
    // make-catalogue needs the host and port for the addresses it writes into the list.
    ASSERT_TRUE(server.Start({"--root", root})) << server.Error();
    const std::string host = "127.0.0.1:" + std::to_string(server.Port());
    std::string output;
    ASSERT_EQ(RunShell(Quoted(PLUMWICK_SOURCE_DIR "/demo/make-catalogue") + " " + Quoted(root) +
                           " " + host,
                       output),
              0)
        << output;

    httplib::Client client("127.0.0.1", server.Port());
    auto list = client.Get("/games_csv.asp?game=Plumwick.exe");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->status, 200);
    const std::string tempDir = scratch.TempDir();
    // The served list goes into the temp folder, where LoadListFile finds it.
    WriteFile(tempDir + "Plumwick.csv", list->body);

    // The demo puts its applications folder first in XDG_DATA_DIRS.
    setenv("XDG_DATA_DIRS", (PLUMWICK_SOURCE_DIR "/demo:" + scratch.Path("data2")).c_str(), 1);
    g_gameList.LoadListFile();

    std::set<std::string> present;
    int loaded = 0;
    // Records fill from the front, so the first Empty one ends the count. The index is tested
    // before the record is read, which keeps a full list in range.
    while (loaded < MAX_GAMES && g_gameList[loaded].state != Empty) {
        ++loaded;
    }
    ASSERT_EQ(loaded, 5);
    // A comma within the name shows that a quoted field is read as one column.
    EXPECT_STREQ(g_gameList[1].name, "Tide Pool, Deluxe");
    EXPECT_STREQ(g_gameList[1].installerFile, "tide pool setup.sh");
    EXPECT_STREQ(g_gameList[4].name, "Harbour Lights");

    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    for (int i = 0; i < loaded; ++i) {
        const GameRecord& record = g_gameList[i];
        SCOPED_TRACE(record.name);
        if (record.state == Present) {
            present.insert(record.name);
        } else {
            EXPECT_EQ(record.state, Waiting);
        }
        const std::string prefix = "http://" + host + "/";
        // rfind from position 0 can match only at the start, so it gives 0 or npos. It is an
        // ASSERT because the next step cuts the address by the prefix's length.
        ASSERT_EQ(std::string(record.url).rfind(prefix, 0), 0u) << record.url;
        auto installer = client.Get(std::string(record.url).substr(prefix.size() - 1).c_str());
        ASSERT_TRUE(installer);
        ASSERT_EQ(installer->status, 200);
        // The listed size must be exact, not rounded: each installer is a whole number of
        // kilobytes.
        EXPECT_EQ(installer->body.size(), static_cast<std::size_t>(record.sizeKb) * 1024);
        EXPECT_GE(record.sizeKb, 256);
        EXPECT_LE(record.sizeKb, 4096);

        // Started the way the program starts it: by its full path, no arguments.
        const std::string path = tempDir + record.installerFile;
        WriteFile(path, installer->body);
        // Starting a file by its path needs the execute bit, which the downloaded bytes don't
        // bring along.
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
        EXPECT_EQ(RunShell(Quoted(path), output), 0) << output;
        EXPECT_NE(output.find("\"installed\""), std::string::npos) << output;
        EXPECT_NE(
            output.find("To remove it: rm '" + scratch.Path("home/.local/share/korvane-demo/")),
            std::string::npos)
            << output;
    }
    // Records not Present were held to Waiting in the loop, so this pins the one game that counts
    // as installed.
    EXPECT_EQ(present, std::set<std::string>{"Lantern Keep"});

    // All they leave in the home folder is one note each.
    const std::set<std::string> notes = {
        ".local/share/korvane-demo/moongarden.txt", ".local/share/korvane-demo/tidepool.txt",
        ".local/share/korvane-demo/starfall.txt", ".local/share/korvane-demo/lanternkeep.txt",
        ".local/share/korvane-demo/harbourlights.txt"};
    // Comparing the whole set also catches a stray file that an installer leaves elsewhere in the
    // home folder.
    EXPECT_EQ(FilesUnder(scratch.Path("home")), notes);
    EXPECT_NE(ReadFile(scratch.Path("home/.local/share/korvane-demo/starfall.txt"))
                  .find("Starfall Gold was \"installed\""),
              std::string::npos);
}

// No server runs here: the host is only text for the list, and the installer is read straight from
// the catalogue folder.
TEST(DemoCatalogueTest, DamagedInstallerRefusesToRun) {
    ScratchEnv scratch;
    const std::string root = scratch.Path("catalogue");
    std::string output;
    ASSERT_EQ(RunShell(Quoted(PLUMWICK_SOURCE_DIR "/demo/make-catalogue") + " " + Quoted(root) +
                           " 127.0.0.1:1",
                       output),
              0)
        << output;
    const std::string path = root + "/files/starfall_setup.sh";
    std::string bytes = ReadFile(path);
    bytes[bytes.size() / 2] ^= 0x01;  // one bit, in the middle of the game data
    WriteFile(path, bytes);
    EXPECT_NE(RunShell("sh " + Quoted(path), output), 0);
    EXPECT_NE(output.find("damaged"), std::string::npos) << output;
    // The refusal has to come before the installer writes its note.
    EXPECT_FALSE(FileExists(scratch.Path("home/.local/share/korvane-demo/starfall.txt")));
}

}  // namespace
