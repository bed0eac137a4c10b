// Trying again from the window: a failed line says why and offers another try, which runs at once
// or after the transfer under way; a failed list does the same from its first line; and the
// status line says when a transfer waits for the network.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMessageBox>
#include <atomic>
#include <string>
#include <vector>

#include "catalogue/game_list.h"
#include "res/resource.h"
#include "tests/support/box_helper.h"
#include "tests/support/catalogue_server.h"
#include "tests/support/scratch.h"
#include "tests/ui/main_window_fixture.h"
#include "transfer/transfer_notices.h"

namespace {

class MainWindowRetry : public MainWindow {
  protected:
    // `file` answers 404 to its first request and its body to every later one.
    void ServeFailingOnce(const std::string& file) {
        catalogue.Get(
            "/flaky/" + file, [this, file](const httplib::Request&, httplib::Response& response) {
                if (m_flakyAsked++ == 0) {
                    response.status = 404;
                    return;
                }
                response.set_content(CatalogueServer::Body(file, 4), "application/octet-stream");
            });
    }
    std::string FlakyLine(const std::string& title, const std::string& file) {
        return CatalogueServer::Line(title, catalogue.Url("/flaky/" + file), 4, file, title);
    }
    QLabel* StatusLine() {
        return qobject_cast<QLabel*>(dialog.GetDlgItem(IDC_STATUS_LINE)->GetWidget());
    }
    // Answers the next box with `button`, noting its text and default button.
    void AnswerNextBox(BoxAnswerer& boxes, QMessageBox::StandardButton button) {
        boxes.Then([this, button](QMessageBox* box) {
            m_default = box->defaultButton() == box->button(QMessageBox::Yes);
            BoxAnswerer::Click(box, button);
        });
    }

    std::atomic<int> m_flakyAsked{0};
    bool m_default = false;  // Yes was the last answered box's default
};

TEST_F(MainWindowRetry, AFailedLineSaysWhyAndYesFetchesItAtOnceWhenNothingRuns) {
    ServeFailingOnce("moon.sh");
    catalogue.SetList(FlakyLine("Moon Garden", "moon.sh"));
    BoxAnswerer boxes;
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        ASSERT_EQ(g_gameList[0].state, Failed);

        // No: nothing changes, nothing is asked for.
        AnswerNextBox(boxes, QMessageBox::No);
        ClickLine(0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.seen.size() == 1; }));
        EXPECT_EQ(boxes.seen[0].text.toStdString(),
                  "The file is not on the server. (HTTP status 404)\n\nTry again now?");
        EXPECT_TRUE(m_default) << "Yes is the default";
        PumpFor(100);
        EXPECT_EQ(g_gameList[0].state, Failed);
        EXPECT_EQ(m_flakyAsked, 1);

        AnswerNextBox(boxes, QMessageBox::Yes);
        ClickLine(0);
        ASSERT_TRUE(PumpUntil([] { return g_gameList[0].state == Ready; }));
        EXPECT_EQ(m_flakyAsked, 2);
        EXPECT_EQ(ReadFile(Temp("moon.sh")), CatalogueServer::Body("moon.sh", 4));
        EXPECT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(dialog.GetRunState().transfersFailed, 0);
        CloseOtherWindows();
    });
}

TEST_F(MainWindowRetry, ARetryWhileAnotherArrivesRunsAfterIt) {
    ServeFailingOnce("moon.sh");
    catalogue.AddFile("tide.sh", CatalogueServer::Body("tide.sh", 8));
    catalogue.SetList(FlakyLine("Moon Garden", "moon.sh") +
                      CatalogueServer::Line("Tide Pool", catalogue.FileUrl("tide.sh"), 8, "tide.sh",
                                            "Tide Pool"));
    catalogue.Hold("tide.sh");
    BoxAnswerer boxes;
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([] { return g_gameList[1].state == Downloading; }));
        ASSERT_EQ(g_gameList[0].state, Failed);
        AnswerNextBox(boxes, QMessageBox::Yes);
        ClickLine(0);
        ASSERT_TRUE(PumpUntil([] { return g_gameList[0].state == Waiting; }));
        PumpFor(200);
        EXPECT_EQ(g_gameList[1].state, Downloading) << "the running transfer goes on";
        EXPECT_EQ(m_flakyAsked, 1);
        EXPECT_EQ(dialog.m_list.GetCurSel(), 1) << "the running transfer's line stays selected";

        loop().Release();
        ASSERT_TRUE(PumpUntil([] { return g_gameList[0].state == Ready; }));
        EXPECT_EQ(g_gameList[1].state, Ready);
        EXPECT_EQ(m_flakyAsked, 2);
        CloseOtherWindows();
    });
}

TEST_F(MainWindowRetry, AFailedListRetriedFromItsFirstLineLoads) {
    catalogue.SetList("gone", 404);
    BoxAnswerer boxes;
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        ASSERT_EQ(dialog.GetRunState().listProblem, ListProblem::NotDownloaded);
        ClickLine(2);  // only the first line asks
        PumpFor(100);
        EXPECT_TRUE(boxes.seen.empty());

        catalogue.ServeGames({{"Moon Garden", "moon.sh", 2}});
        AnswerNextBox(boxes, QMessageBox::Yes);
        ClickLine(0);
        ASSERT_TRUE(PumpUntil([&] { return boxes.seen.size() == 1; }));
        EXPECT_EQ(boxes.seen[0].text.toStdString(),
                  "The file is not on the server. (HTTP status 404)\n\nTry again now?");
        EXPECT_TRUE(m_default);
        ASSERT_TRUE(PumpUntil([] { return g_gameList[0].state == Ready; }));
        EXPECT_EQ(dialog.GetRunState().listProblem, ListProblem::None);
        EXPECT_EQ(Lines(), std::vector<std::string>{
                               "Moon Garden -  Installer downloaded, ready and waiting!"});
        CloseOtherWindows();
    });
}

TEST_F(MainWindowRetry, TheStatusLineSaysWhileTheTransferUnderWayWaits) {
    ServeRunWithHeldSecond();
    RunModal([&] {
        ASSERT_TRUE(SecondIsArriving());
        const HWND window = dialog.GetSafeHwnd();
        ASSERT_TRUE(PostTransferWaiting(window, 1, 19'200));
        ASSERT_TRUE(PumpUntil([&] {
            return StatusLine()->text().endsWith(
                " \u00b7 waiting for the network \u00b7 next try in 20 s");
        })) << StatusLine()->text().toStdString();
        EXPECT_TRUE(StatusLine()->text().startsWith("2 of 3 \u00b7 "))
            << StatusLine()->text().toStdString();

        PostTransferWaiting(window, 0, 5'000);  // a transfer that is done waits no more
        PumpFor(100);
        EXPECT_TRUE(StatusLine()->text().endsWith("next try in 20 s"));

        PostTransferWaiting(window, 1, 0);
        ASSERT_TRUE(PumpUntil([&] { return !StatusLine()->text().contains("waiting"); }))
            << StatusLine()->text().toStdString();
        EXPECT_TRUE(StatusLine()->text().startsWith("2 of 3 \u00b7 "));
        loop().Release();
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        CloseOtherWindows();
    });
}

TEST_F(MainWindowRetry, TheStatusLineSaysWhileTheListWaits) {
    catalogue.ServeGames({{"Moon Garden", "moon.sh", 1}});
    catalogue.HoldList();
    RunModal([&] {
        PumpFor(100);
        ASSERT_TRUE(PostTransferWaiting(dialog.GetSafeHwnd(), LIST_INDEX, 30'000));
        EXPECT_TRUE(PumpUntil([&] {
            return StatusLine()->text() == "waiting for the network \u00b7 next try in 30 s";
        })) << StatusLine()->text().toStdString();
        loop().Release();
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        EXPECT_EQ(StatusLine()->text(), "");
        CloseOtherWindows();
    });
}

}  // namespace
