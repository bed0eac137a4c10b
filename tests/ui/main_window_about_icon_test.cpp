// The main window's system menu and icon: the About box the menu's entry and its command range
// open, and the icon painted centred while the window is minimised.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <ios>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/headless_run.h"
#include "tests/ui/main_window_fixture.h"
#include "ui/about_dlg.h"
#include "ui/downloader_dlg.h"
#include "windowing/menu.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

// Closes every About box that opens with its OK button, noting how it was shown.
class AboutCloser {
  public:
    // Polling by timer is what lets this reach a modal box: the call that opened the box is
    // blocked, but the box's own event loop still fires the timer. The lambda holds this object's
    // address, and the connection ends with the timer, a member of the same object.
    explicit AboutCloser(CDownloaderDlg& owner) : m_owner(owner) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }

    // Plain copies taken while the box is open, so they can be checked after its widget has gone.
    struct Seen {
        std::string caption;
        bool modal;
        bool ownerDisabled;
        bool ownedByMain;
    };
    std::vector<Seen> seen;

  private:
    // Handles at most one box per tick and returns right after the click, because closing a box
    // may destroy widgets that the list being walked still points to. A further box is found on a
    // later tick.
    void Poll() {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* about = dynamic_cast<CAboutDlg*>(CWnd::FromWidget(widget));
            // A box can stay visible for a while after its click, so those already dealt with are
            // passed over; otherwise one box would be counted twice.
            if (about == nullptr || !widget->isVisible() ||
                std::find(m_closing.begin(), m_closing.end(), widget) != m_closing.end()) {
                continue;
            }
            m_closing.emplace_back(widget);
            // Recorded before the click, as closing the box enables the owner again. The owner
            // counts as disabled only if both its window and its exit button are.
            seen.push_back({widget->windowTitle().toStdString(), about->IsModal(),
                            !m_owner.IsWindowEnabled() &&
                                !m_owner.GetDlgItem(IDC_EXIT_NOW)->GetWidget()->isEnabled(),
                            widget->parentWidget() == m_owner.GetWidget()});
            // The click may run events, and a tick in the middle of it would enter this method
            // again.
            m_timer.stop();
            QTest::mouseClick(about->GetDlgItem(IDOK)->GetWidget(), Qt::LeftButton);
            m_timer.start();
            return;
        }
    }

    CDownloaderDlg& m_owner;
    QTimer m_timer;
    // Guarded pointers: a new box may reuse the address of one already gone.
    std::vector<QPointer<QWidget>> m_closing;
};

TEST_F(MainWindow, SystemCommandsOfTheAboutRangeOpenTheAboutBox) {
    // The list request fails with 404, so the run ends with no installer to fetch and no prompt
    // gets in the way.
    catalogue.SetList("", 404);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        AboutCloser about(dialog);

        // The entry added to the system menu.
        CMenu* menu = dialog.GetSystemMenu(FALSE);
        ASSERT_NE(menu, nullptr);
        QList<QAction*> actions = menu->GetMenu()->actions();
        // Makes sure that the index size - 2 used for the separator is valid.
        ASSERT_GE(actions.size(), 2);
        EXPECT_TRUE(actions[actions.size() - 2]->isSeparator());
        EXPECT_EQ(actions.last()->text(), "&About Tolvix...");
        EXPECT_EQ(actions.last()->data().toULongLong(), IDM_ABOUTBOX);
        // Comes back only once the box has been closed by the timer, so the count is already 1 on
        // the next line.
        actions.last()->trigger();
        ASSERT_EQ(about.seen.size(), 1u);

        // One box is already counted from the menu entry. After 0x11 the total is 0x11 - 0x10 + 1
        // = 2, and after 0x1F it is 16, so each command opens exactly one box.
        for (UINT id = 0x11; id <= 0x1F; ++id) {
            dialog.SendMessage(WM_SYSCOMMAND, id, 0);
            EXPECT_EQ(about.seen.size(), id - 0x10 + 1) << std::hex << id;
        }
        for (const AboutCloser::Seen& seen : about.seen) {
            EXPECT_EQ(seen.caption, "About Plumwick");
            EXPECT_TRUE(seen.modal);
            EXPECT_TRUE(seen.ownerDisabled);
            EXPECT_TRUE(seen.ownedByMain);
        }
        EXPECT_TRUE(dialog.IsWindowEnabled());
        EXPECT_TRUE(ExitNow()->isEnabled());

        const std::size_t opened = about.seen.size();
        // 0x0F and 0x20 lie just outside the range at either end. 0x110 and 0xF010 have the low
        // byte 0x10, so a test of that byte alone would wrongly open the box for them.
        for (UINT id : {0x00u, 0x0Fu, 0x20u, 0x2Fu, 0x110u, 0xF010u, SC_MINIMIZE, SC_RESTORE}) {
            dialog.SendMessage(WM_SYSCOMMAND, id, 0);
            // Longer than the closer's 5 ms interval, so a box that opened late would still be
            // noticed.
            PumpFor(30);
            EXPECT_EQ(about.seen.size(), opened) << std::hex << id;
            EXPECT_TRUE(dialog.IsWindowVisible());
        }
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

TEST(MinimisedIcon, IsCentredWithTruncatingDivision) {
    struct Case {
        RECT client;
        int iconWidth, iconHeight;
        int x, y;
    };
    // The expected values follow (client - icon + 1) / 2. A width of 36 with an icon of 32 gives 5
    // / 2 = 2, and 37 gives 6 / 2 = 3. An icon larger than the client gives a zero or negative
    // origin, rounded toward zero.
    const Case cases[] = {
        {{0, 0, 36, 36}, 32, 32, 2, 2},   {{0, 0, 37, 35}, 32, 32, 3, 2},
        {{0, 0, 34, 39}, 32, 32, 1, 4},   {{0, 0, 30, 30}, 32, 32, 0, 0},  // -1 / 2 is 0, not -1
        {{0, 0, 27, 16}, 32, 32, -2, -7},                                  // -15 / 2 is -7
        {{10, 20, 46, 56}, 32, 32, 2, 2},  // the client's size counts, not its edges
        {{0, 0, 36, 36}, 16, 16, 10, 10},
    };
    for (const Case& c : cases) {
        // No case expects -99, so an output that was never written fails the comparison.
        int x = -99;
        int y = -99;
        MinimisedIconOrigin(c.client, c.iconWidth, c.iconHeight, &x, &y);
        EXPECT_EQ(x, c.x) << c.client.right - c.client.left << " wide, icon " << c.iconWidth;
        EXPECT_EQ(y, c.y) << c.client.bottom - c.client.top << " high, icon " << c.iconHeight;
    }
}

TEST_F(MainWindow, PaintsItsIconCentredWhileMinimised) {
    catalogue.SetList("", 404);
    RunModal([&] {
        ASSERT_TRUE(PumpUntil([&] { return AllDone(); }));
        HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
        EXPECT_EQ(dialog.GetIcon(TRUE), icon);
        EXPECT_EQ(dialog.GetIcon(FALSE), icon);
        EXPECT_EQ(dialog.SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(icon));

        dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        if (!dialog.IsIconic()) {
            GTEST_SKIP() << "this platform does not minimise windows";
        }
        QWidget* window = dialog.GetWidget();
        // At this size a 32-pixel icon starts at (36 - 32 + 1) / 2 = 2 in both directions, the
        // origin used below.
        window->setFixedSize(36, 36);
        QImage painted(window->size(), QImage::Format_ARGB32_Premultiplied);
        // A colour that shows up any pixel the window leaves unpainted: the corner checks below
        // would then find magenta instead of the background.
        painted.fill(Qt::magenta);
        // Empty flags leave out Qt's own background and the child widgets, so what reaches the
        // image is what the window paints itself.
        window->render(&painted, QPoint(), QRegion(), QWidget::RenderFlags());

        // The icon over the erased background, at (2, 2) and nowhere else.
        const QColor background = window->palette().window().color();
        // Filled with the background first, because transparent parts of the icon must let it
        // through just as they do in the window.
        QImage expected(32, 32, QImage::Format_ARGB32_Premultiplied);
        expected.fill(background);
        {
            // The inner block ends the painter before the image is compared.
            QPainter painter(&expected);
            painter.drawImage(0, 0, QImage(FindIconResource(IDR_MAINFRAME)->image32));
        }
        EXPECT_EQ(painted.copy(2, 2, 32, 32), expected);
        // Copies shifted by one pixel must differ, which pins the icon to exactly (2, 2).
        EXPECT_NE(painted.copy(3, 2, 32, 32), expected);
        EXPECT_NE(painted.copy(2, 1, 32, 32), expected);
        // The icon covers pixels 2 to 33 each way, so both corners lie outside it.
        EXPECT_EQ(painted.pixelColor(0, 0), background);
        EXPECT_EQ(painted.pixelColor(35, 35), background);

        dialog.SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_FALSE(dialog.IsIconic());
        QTest::keyClick(List(), Qt::Key_Escape);
    });
}

}  // namespace
