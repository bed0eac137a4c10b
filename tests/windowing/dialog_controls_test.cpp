// A dialog's list box and progress bar: which selections are reported, and positions outside the
// bar's range.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QPalette>
#include <QTest>
#include <string>
#include <vector>

#include "tests/support/pump.h"
#include "tests/windowing/dialog_fixture.h"
#include "tests/windowing/small_templates.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"

namespace {

constexpr UINT kTwoListsDialog = 911;
constexpr int kShowingList = 1;
constexpr int kChoosingList = 2;
const DialogItem kTwoListsItems[] = {
    {ControlClass::ListBox, kShowingList, "", 5, 5, 90, 12,
     WS_CHILD | WS_VISIBLE | WS_BORDER | LBS_NOSEL | LBS_NOINTEGRALHEIGHT},
    {ControlClass::ListBox, kChoosingList, "", 5, 20, 90, 30,
     WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | LBS_NOTIFY},
};
const DialogTemplate kTwoLists = {kTwoListsDialog,
                                  "Two lists",
                                  0,
                                  0,
                                  100,
                                  55,
                                  WS_POPUP | WS_CAPTION | WS_VISIBLE,
                                  0,
                                  "MS Sans Serif",
                                  8,
                                  kTwoListsItems,
                                  2};
const DialogTemplate* const kTwoListsDialogs[] = {&kTwoLists};
const ResourceSet kTwoListsResources = {kTwoListsDialogs, 1, nullptr, 0, nullptr, 0};
const bool kTwoListsRegistered = RegisterResourceSet(&kTwoListsResources);

// Counts the paints of a widget.
class PaintCount : public QObject {
  public:
    explicit PaintCount(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A list that selects shows its selection in the colours of an active or an inactive window, so it
// is painted again when its window is activated or left; a list that only shows lines is not,
// unless the palette gives an inactive window other colours.
TEST_F(Windows, OnlyAListThatSelectsOrAPaletteThatDiffersRepaintsOnActivation) {
    ASSERT_TRUE(kTwoListsRegistered);
    for (bool inactiveDiffers : {false, true}) {
        SCOPED_TRACE(inactiveDiffers);
        CDialog dialog(kTwoListsDialog);
        ASSERT_TRUE(dialog.Create(kTwoListsDialog));
        QWidget* window = dialog.GetWidget();
        QPalette palette = window->palette();
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            const auto r = static_cast<QPalette::ColorRole>(role);
            palette.setBrush(QPalette::Inactive, r, palette.brush(QPalette::Active, r));
        }
        if (inactiveDiffers) {
            palette.setColor(QPalette::Inactive, QPalette::Text, Qt::darkGray);
        }
        window->setPalette(palette);
        CListBox showing, choosing;
        ASSERT_TRUE(showing.SubclassDlgItem(kShowingList, &dialog));
        ASSERT_TRUE(choosing.SubclassDlgItem(kChoosingList, &dialog));
        showing.InsertString(-1, "Small Game");
        choosing.InsertString(-1, "Small Game");
        choosing.SetCurSel(0);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        PumpFor(50);
        PaintCount showingPaints(qobject_cast<QListWidget*>(showing.GetWidget())->viewport());
        PaintCount choosingPaints(qobject_cast<QListWidget*>(choosing.GetWidget())->viewport());
        for (QEvent::Type change : {QEvent::WindowDeactivate, QEvent::WindowActivate}) {
            QEvent event(change);
            QApplication::sendEvent(window, &event);
            PumpFor(20);
        }
        EXPECT_GE(choosingPaints.paints, 2);
        EXPECT_EQ(showingPaints.paints > 0, inactiveDiffers);
    }
}

TEST_F(Windows, ListNotifiesOnlyForTheUsersSelection) {
    Recorder dialog(kSmallMain);
    dialog.listId = kSmallList;
    ASSERT_TRUE(dialog.Create(kSmallMain));
    CListBox& list = dialog.m_list;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.InsertString(i, ("line " + std::to_string(i)).c_str()), i);
    }
    EXPECT_EQ(list.InsertString(1, "between"), 1);
    EXPECT_EQ(list.GetText(1), "between");
    EXPECT_EQ(list.GetCount(), 5);
    list.SetCurSel(2);
    EXPECT_EQ(list.GetCurSel(), 2);
    // A line rewritten in place keeps the selection; past the last line there is none to rewrite.
    EXPECT_EQ(list.SetString(2, "rewritten"), 2);
    EXPECT_EQ(list.GetText(2), "rewritten");
    EXPECT_EQ(list.GetCurSel(), 2);
    EXPECT_EQ(list.SetString(5, "none"), LB_ERR);
    EXPECT_EQ(list.GetCount(), 5);
    list.SetCurSel(-1);
    EXPECT_EQ(list.GetCurSel(), LB_ERR);
    list.SetCurSel(3);
    list.ResetContent();
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_TRUE(dialog.selections.empty());

    for (int i = 0; i < 4; ++i) {
        list.InsertString(i, ("line " + std::to_string(i)).c_str());
    }
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    auto click = [&](int line) {
        QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                          widget->visualItemRect(widget->item(line)).center());
    };
    click(1);
    // A key moves the current line and reports nothing; Space on it reports as a click does.
    QTest::keyClick(widget, Qt::Key_Down);
    QTest::keyClick(widget, Qt::Key_Space);
    // Every click reports, also on the line that is selected already, by the user or the program.
    click(2);
    list.SetCurSel(3);
    click(3);
    // Two quick clicks are two, also when each one clears the selection, as the main window does.
    dialog.onSelChange = [&] { list.SetCurSel(-1); };
    click(0);
    click(0);
    EXPECT_EQ(dialog.selections, (std::vector<int>{1, 2, 2, 3, 0, 0}));
    // Other buttons and the space below the last line report nothing.
    QTest::mouseClick(widget->viewport(), Qt::RightButton, {},
                      widget->visualItemRect(widget->item(1)).center());
    QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                      QPoint(5, widget->viewport()->height() - 2));
    EXPECT_EQ(dialog.selections, (std::vector<int>{1, 2, 2, 3, 0, 0}));
}

TEST_F(Windows, ALineRewrittenWithItsOwnTextIsLeftAsItIs) {
    CDialog dialog(kSmallMain);
    ASSERT_TRUE(dialog.Create(kSmallMain));
    CListBox list;
    ASSERT_TRUE(list.SubclassDlgItem(kSmallList, &dialog));
    auto* widget = qobject_cast<QListWidget*>(list.GetWidget());
    int changes = 0;
    QObject::connect(widget->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
    struct Case {
        const char* before;
        const char* after;
        bool changes;
    };
    for (const Case& c :
         {Case{"Small Game 1 - Ready", "Small Game 1 - Ready", false},
          Case{"Small Game 1 - Ready", "Small Game 1 - Readz", true},
          Case{"Caf\xc3\xa9 \xe2\x80\x93 pr\xc3\xaat", "Caf\xc3\xa9 \xe2\x80\x93 pr\xc3\xaat",
               false},
          Case{"Caf\xc3\xa9", "Caf\xc3\xa8", true}, Case{"", "", false}, Case{"a", "", true}}) {
        SCOPED_TRACE(c.before + std::string(" -> ") + c.after);
        list.ResetContent();
        list.InsertString(-1, c.before);
        changes = 0;
        EXPECT_EQ(list.SetString(0, c.after), 0);
        EXPECT_EQ(changes > 0, c.changes);
        EXPECT_EQ(list.GetText(0), c.after);
    }
}

TEST_F(Windows, ProgressShowsPositionsOutsideTheRangeAtTheNearestEnd) {
    CDialog dialog(kSmallMain);
    ASSERT_TRUE(dialog.Create(kSmallMain));
    CProgressCtrl bar;
    ASSERT_TRUE(bar.SubclassDlgItem(kSmallBar, &dialog));
    for (auto [position, shown] : {std::pair{50, 50}, {-5, 0}, {100, 100}, {250, 100}, {0, 0}}) {
        bar.SetPos(position);
        EXPECT_EQ(bar.GetPos(), shown) << position;
    }
}

}  // namespace
