// Leaving the real main window at the worst moments: during an installer, during the list, with a
// prompt's reminder box open, and with the question still open when the last transfer ends. Each
// must end the window, stop the transfer and leave no file in the temporary directory.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "system/inet.h"
#include "system/thread.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/headless_run.h"
#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "ui/downloader_dlg.h"
#include "windowing/app.h"
#include "windowing/dialog.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const char* const kQuestion = "Are you sure you want to exit?\nNot all downloads are complete.";
const char* const kReminder =
    "Remember, this program will continue to run,\ngetting all of our games while you play!";

// The visible message box whose text is `text`, or nullptr.
QMessageBox* BoxSaying(const char* text) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(widget);
        if (box != nullptr && box->isVisible() && box->text() == QString::fromUtf8(text)) {
            return box;
        }
    }
    return nullptr;
}

// Steps run from a timer inside whatever event loop is running, nested ones included: each runs
// once, in order, when its condition first holds, and may open a nested loop of its own while
// the later steps go on. Past the deadline every box is closed and the window ended, so a test
// that would hang fails instead.
class Script {
  public:
    explicit Script(CDialog& dialog, int deadlineMs = 30000) : m_dialog(dialog) {
        m_clock.start();
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, deadlineMs] {
            if (m_clock.elapsed() > deadlineMs) {
                Rescue();
            } else {
                Poll();
            }
        });
        m_timer.start();
    }
    Script& When(std::function<bool()> condition, std::function<void()> action) {
        m_steps.push_back({std::move(condition), std::move(action)});
        return *this;
    }
    std::size_t StepsRun() const { return m_next; }
    bool Rescued() const { return m_rescued; }

  private:
    struct Step {
        std::function<bool()> condition;
        std::function<void()> action;
    };
    void Poll() {
        if (m_next < m_steps.size() && m_steps[m_next].condition()) {
            // Qt fires no timer again while its own handler runs, so the action runs from a
            // timer of its own and this one goes on polling inside any loop the action opens.
            QTimer::singleShot(0, m_steps[m_next++].action);
        }
    }
    void Rescue() {
        m_rescued = true;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr) {
                box->done(0);
            }
        }
        m_dialog.EndDialog(-1);
    }

    CDialog& m_dialog;
    QElapsedTimer m_clock;
    QTimer m_timer;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    bool m_rescued = false;
};

class QuitTest : public testing::Test {
  protected:
    void SetUp() override { ResetRunState(); }
    void TearDown() override {
        // The stopped workers end before the server and the scratch folder go.
        EXPECT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000));
        g_stopRequested = false;
    }

    // Some of the body is on its way (the file being written may not show it yet).
    bool Arriving(const std::string& name) { return server.PiecesSent(name) >= 3; }
    void AddGame(const std::string& file, std::string body,
                 std::chrono::milliseconds pieceDelay = 0ms) {
        m_list += CatalogueServer::Line(
            file, server.FileUrl(file),
            static_cast<int>(std::max<std::size_t>(1, body.size() / 1024)), file, file);
        server.AddFile(file, std::move(body));
        server.SetDelay(file, pieceDelay);
    }

    std::string Temp(const std::string& name) const { return env.TempDir() + name; }
    std::vector<std::string> TempFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(env.TempDir())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    int Requests(const std::string& path) {
        int count = 0;
        for (const SeenRequest& request : server.loop.Seen()) {
            // Through the proxy, the target names scheme and host first.
            std::string target = request.target;
            if (target.rfind("http://", 0) == 0) {
                const std::size_t slash = target.find('/', 7);
                target = slash == std::string::npos ? "/" : target.substr(slash);
            }
            count += target == path;
        }
        return count;
    }
    QPushButton* ExitNow() {
        return qobject_cast<QPushButton*>(dialog.GetDlgItem(IDC_EXIT_NOW)->GetWidget());
    }
    // The "Install now!" button of the first open prompt.
    QPushButton* InstallNow() {
        if (dialog.GetWidget() == nullptr) {
            return nullptr;
        }
        for (auto* button : dialog.GetWidget()->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->text() == "Install now!") {
                return button;
            }
        }
        return nullptr;
    }
    void Click(QMessageBox* box, QMessageBox::StandardButton button) {
        answered.push_back(box->text().toStdString());
        BoxAnswerer::Click(box, button);
    }

    // Runs the window until it ends; the test's script acts meanwhile.
    void RunWindow(Script& script, std::size_t steps) {
        server.SetList(m_list);
        app.m_pMainWnd = &dialog;
        result = dialog.DoModal();
        app.m_pMainWnd = nullptr;
        EXPECT_FALSE(script.Rescued()) << "the window did not end by itself";
        EXPECT_EQ(script.StepsRun(), steps);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(g_stopRequested);
        ASSERT_TRUE(PumpUntil([] { return CWinThread::RunningThreads() == 0; }, 30000));
        PumpFor(100);
        EXPECT_EQ(OpenMessageBox(), nullptr) << "a box outlived the window";
    }

    ScratchEnv env;
    CatalogueServer server;
    CWinApp app;
    CDownloaderDlg dialog;
    std::vector<std::string> answered;  // the texts of the boxes answered, in order
    intptr_t result = -1;
    std::string m_list;
};

TEST_F(QuitTest, DuringAnInstallerTransfer) {
    AddGame("slow.bin", PatternBody(256 * 1024), 20ms);
    AddGame("next.bin", PatternBody(1024));
    Script script(dialog);
    script
        .When([&] { return g_gameList[0].state == Downloading && Arriving("slow.bin"); },
              [&] { ExitNow()->click(); })
        .When([] { return BoxSaying(kQuestion) != nullptr; },
              [&] { Click(BoxSaying(kQuestion), QMessageBox::Yes); });
    RunWindow(script, 2);

    EXPECT_EQ(answered, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
    EXPECT_EQ(Requests("/files/next.bin"), 0) << "nothing starts after the exit";
}

TEST_F(QuitTest, DuringTheListTransfer) {
    AddGame("game.bin", PatternBody(1024));
    m_list += std::string(64 * 1024, '\n');  // empty lines, in no hurry
    server.SetDelay("list", 20ms);
    Script script(dialog);
    script.When([&] { return Arriving("list"); }, [&] { ExitNow()->click(); })
        .When([] { return BoxSaying(kQuestion) != nullptr; },
              [&] { Click(BoxSaying(kQuestion), QMessageBox::Yes); });
    RunWindow(script, 2);

    EXPECT_EQ(answered, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
    EXPECT_FALSE(dialog.GetRunState().listLoaded) << "the stopped list is not loaded";
    EXPECT_EQ(g_gameList[0].state, Empty);
    EXPECT_EQ(Requests("/files/game.bin"), 0);
}

TEST_F(QuitTest, WhileAPromptsReminderIsOpen) {
    // The first installer is a real program; it must not run once the user has left.
    const std::string marker = env.Path("ran");
    AddGame("first.sh", "#!/bin/sh\necho ran > '" + marker + "'\n");
    AddGame("slow.bin", PatternBody(256 * 1024), 20ms);
    Script script(dialog);
    script
        .When([&] { return g_gameList[0].state == Ready && InstallNow() != nullptr; },
              [&] { InstallNow()->click(); })
        .When([] { return BoxSaying(kReminder) != nullptr; }, [&] { ExitNow()->click(); })
        .When([] { return BoxSaying(kQuestion) != nullptr; },
              [&] { Click(BoxSaying(kQuestion), QMessageBox::Yes); })
        // The window cannot end under the reminder's loop: the reminder must still be there to
        // be answered.
        .When([] { return g_stopRequested && BoxSaying(kReminder) != nullptr; },
              [&] { Click(BoxSaying(kReminder), QMessageBox::Ok); });
    RunWindow(script, 4);

    // No security question for an installer the clean-up has deleted, and nothing started.
    EXPECT_EQ(answered, (std::vector<std::string>{kQuestion, kReminder}));
    EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
    PumpFor(300);
    EXPECT_FALSE(FileExists(marker));
    EXPECT_EQ(g_gameList[0].state, Ready) << "the late install result changes nothing";
}

TEST_F(QuitTest, QuestionOpenWhenTheLastTransferEnds) {
    AddGame("last.bin", PatternBody(64 * 1024), 10ms);
    Script script(dialog);
    script
        .When([&] { return g_gameList[0].state == Downloading && Arriving("last.bin"); },
              [&] { ExitNow()->click(); })
        // Notices go on while the question is open: the transfer ends, its prompt opens.
        .When([&] { return dialog.GetRunState().allDone && BoxSaying(kQuestion) != nullptr; },
              [&] {
                  EXPECT_EQ(g_gameList[0].state, Ready);
                  EXPECT_NE(InstallNow(), nullptr) << "its prompt is open";
                  EXPECT_EQ(ReadFile(Temp("last.bin")), PatternBody(64 * 1024));
                  Click(BoxSaying(kQuestion), QMessageBox::Yes);
              });
    RunWindow(script, 2);

    EXPECT_EQ(answered, std::vector<std::string>{kQuestion});
    EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
}

// A worker that waits for headers when the exit is confirmed stops at once, even while a box keeps
// the window's loop, and the process, alive for long after: nothing it fetches later is kept.
TEST_F(QuitTest, ExitWhileTheNextHeadersAreHeldBackAndABoxStaysOpen) {
    using Clock = std::chrono::steady_clock;
    const std::string marker = env.Path("ran");
    AddGame("first.sh", "#!/bin/sh\necho ran > '" + marker + "'\n");
    std::atomic<bool> asked{false};
    std::mutex timesLock;
    Clock::time_point released{};
    server.Get("/held/held.bin", [&](const httplib::Request&, httplib::Response& r) {
        asked = true;
        server.loop.WaitForRelease(3s);  // the headers are held back for 3 s
        {
            std::lock_guard guard(timesLock);
            released = Clock::now();
        }
        r.set_content(PatternBody(64 * 1024), "application/octet-stream");
    });
    m_list += CatalogueServer::Line("Held", server.Url("/held/held.bin"), 64, "held.bin", "Held");

    Clock::time_point confirmed{};
    Clock::time_point workerEnded{};
    Script script(dialog);
    script
        .When([&] { return g_gameList[0].state == Ready && InstallNow() != nullptr; },
              [&] { InstallNow()->click(); })
        .When([&] { return BoxSaying(kReminder) != nullptr && asked; }, [&] { ExitNow()->click(); })
        .When([] { return BoxSaying(kQuestion) != nullptr; },
              [&] {
                  EXPECT_EQ(g_gameList[1].state, Downloading);
                  confirmed = Clock::now();
                  Click(BoxSaying(kQuestion), QMessageBox::Yes);
              })
        .When([] { return g_stopRequested && CWinThread::RunningThreads() == 0; },
              [&] { workerEnded = Clock::now(); })
        // The reminder keeps the process alive 5 s after the exit, past the held headers.
        .When([&] { return Clock::now() - confirmed > 5s && BoxSaying(kReminder) != nullptr; },
              [&] {
                  EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
                  Click(BoxSaying(kReminder), QMessageBox::Ok);
              });
    RunWindow(script, 5);

    EXPECT_EQ(answered, (std::vector<std::string>{kQuestion, kReminder}));
    EXPECT_TRUE(TempFiles().empty()) << testing::PrintToString(TempFiles());
    EXPECT_EQ(Requests("/held/held.bin"), 1);
    std::lock_guard guard(timesLock);
    EXPECT_NE(released, Clock::time_point{})
        << "the server let the headers go while the box was open";
    EXPECT_LT(workerEnded, released) << "the worker had ended before its headers came";
    EXPECT_LT(workerEnded - confirmed, 2s);
    EXPECT_FALSE(FileExists(marker));
}

}  // namespace
