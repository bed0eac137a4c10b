// The layer's controls and boxes where Qt's defaults differ from what the program relies on: the
// progress bar's segments, a Yes that no single key answers, and where the focus goes when a box
// closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QMessageBox>
#include <QPaintEvent>
#include <QProgressBar>
#include <QRegion>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <string>
#include <vector>

#include "tests/support/box_helper.h"
#include "tests/support/scratch.h"
#include "tests/windowing/small_templates.h"
#include "windowing/app.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/message_box.h"
#include "windowing/win_types.h"

namespace {

// Runs of the highlight colour along the middle of the bar's filled half.
int FilledRuns(DWORD style) {
    QWidget parent;
    const DialogItem item{ControlClass::Progress, kSmallBar, "", 7, 106, 306, 14, style};
    auto* bar = qobject_cast<QProgressBar*>(CreateControlWidget(item, &parent, nullptr));
    bar->resize(300, 20);
    bar->setValue(50);
    const QImage image = bar->grab().toImage();
    const QRgb highlight = bar->palette().color(QPalette::Highlight).rgb();
    int runs = 0;
    bool inRun = false;
    for (int x = 0; x < image.width() / 2; ++x) {
        const bool filled = image.pixel(x, image.height() / 2) == highlight;
        runs += filled && !inRun;
        inRun = filled;
    }
    return runs;
}

// A list box's lines as the list paints them, selected line `selected` (-1: none).
QImage ListLines(QListWidget& list, QAbstractItemDelegate* delegate, int selected) {
    if (delegate != nullptr) {
        list.setItemDelegate(delegate);
    }
    list.clearSelection();
    if (selected >= 0) {
        list.item(selected)->setSelected(true);
    }
    return list.viewport()->grab().toImage();
}

TEST(ListBox, LinesLookAsTheStyleDrawsThem) {
    QWidget parent;
    const DialogItem item{ControlClass::ListBox,
                          1002,
                          "",
                          7,
                          7,
                          300,
                          80,
                          WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL};
    auto* list = dynamic_cast<QListWidget*>(CreateControlWidget(item, &parent, nullptr));
    ASSERT_NE(list, nullptr);
    list->resize(300, 120);
    for (const char* line :
         {"Starfall - Ready", "Moonrise Gold 1.5 (Downloading)", "", "Ümlaut & Co"}) {
        list->addItem(QString::fromUtf8(line));
    }
    parent.show();
    for (int selected : {-1, 1}) {
        SCOPED_TRACE(selected);
        const QImage shown = ListLines(*list, nullptr, selected);
        QStyledItemDelegate plain;
        QAbstractItemDelegate* own = list->itemDelegate();
        const QImage expected = ListLines(*list, &plain, selected);
        list->setItemDelegate(own);
        ASSERT_EQ(shown.size(), expected.size());
        // The text is there: more than the background's and the selection's colours.
        QSet<QRgb> colours;
        for (int x = 0; x < shown.width(); ++x) {
            colours.insert(shown.pixel(x, list->visualItemRect(list->item(1)).center().y()));
        }
        EXPECT_GT(colours.size(), 3);
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                differing += shown.pixel(x, y) != expected.pixel(x, y) ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

// The region each paint of a widget covered, since the last Clear.
class PaintedRegion : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
    QRegion region;
};

TEST(ListBox, ANewTextRepaintsThatLineOnly) {
    QWidget parent;
    const DialogItem item{ControlClass::ListBox,
                          1000,
                          "",
                          7,
                          7,
                          300,
                          120,
                          WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL};
    auto* list = dynamic_cast<QListWidget*>(CreateControlWidget(item, &parent, nullptr));
    ASSERT_NE(list, nullptr);
    list->resize(300, 150);
    for (int i = 0; i < 100; ++i) {
        list->addItem(QStringLiteral("Small Game %1 - Waiting").arg(i));
    }
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QTest::qWait(20);
    PaintedRegion painted;
    list->viewport()->installEventFilter(&painted);
    for (int line : {3, 4}) {
        SCOPED_TRACE(line);
        painted.region = QRegion();
        list->item(line)->setText(QStringLiteral("Small Game %1 - Downloading").arg(line));
        QTest::qWait(20);
        EXPECT_EQ(painted.region.boundingRect(), list->visualItemRect(list->item(line)));
    }
    // The first line sets the size of every line: all of them are laid out again.
    painted.region = QRegion();
    list->item(0)->setText(QStringLiteral("A longer first line than any other of the list"));
    QTest::qWait(20);
    EXPECT_EQ(painted.region.boundingRect(), list->viewport()->rect());
}

TEST(ProgressBar, SegmentedUnlessTheTemplateAsksForASmoothOne) {
    EXPECT_GE(FilledRuns(WS_CHILD | WS_VISIBLE | WS_BORDER), 3);
    QWidget parent;
    const DialogItem smooth{ControlClass::Progress, kSmallBar, "", 7, 106, 306, 14, PBS_SMOOTH};
    EXPECT_TRUE(CreateControlWidget(smooth, &parent, nullptr)->styleSheet().isEmpty());
}

// Keys pressed in a Yes/No box with No the default, and what they answer (0: nothing yet).
struct KeysCase {
    const char* name;
    YesAnswer yes;
    std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>> keys;
    int answer;
};

class YesNoKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(YesNoKeys, AnswerOnlyAsTheyMay) {
    const KeysCase& c = GetParam();
    ScratchEnv env;
    BoxAnswerer boxes;
    bool openAfterKeys = false;
    boxes.Then([&](QMessageBox* box) {
        for (auto [key, modifiers] : c.keys) {
            QTest::keyClick(box->focusWidget(), key, modifiers);
        }
        QTest::qWait(300);  // an access key clicks its button after a short animation
        openAfterKeys = box->isVisible();
        if (openAfterKeys) {
            box->reject();
        }
    });
    const int answer = RunMessageBox(nullptr, "Run it?", "Question",
                                     MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2, c.yes);
    EXPECT_EQ(openAfterKeys, c.answer == 0);
    EXPECT_EQ(answer, c.answer == 0 ? IDNO : c.answer);
}

using Keys = std::vector<std::pair<Qt::Key, Qt::KeyboardModifiers>>;

INSTANTIATE_TEST_SUITE_P(
    Boxes, YesNoKeys,
    testing::Values(
        KeysCase{"LetterY", YesAnswer::Deliberately, Keys{{Qt::Key_Y, Qt::NoModifier}}, 0},
        KeysCase{"AltY", YesAnswer::Deliberately, Keys{{Qt::Key_Y, Qt::AltModifier}}, 0},
        KeysCase{"ShiftY", YesAnswer::Deliberately, Keys{{Qt::Key_Y, Qt::ShiftModifier}}, 0},
        KeysCase{"SpaceIsTheDefaultNo", YesAnswer::Deliberately,
                 Keys{{Qt::Key_Space, Qt::NoModifier}}, IDNO},
        KeysCase{"EnterIsTheDefaultNo", YesAnswer::Deliberately,
                 Keys{{Qt::Key_Return, Qt::NoModifier}}, IDNO},
        KeysCase{"TabThenSpace", YesAnswer::Deliberately,
                 Keys{{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Space, Qt::NoModifier}}, IDYES},
        KeysCase{"TabThenEnter", YesAnswer::Deliberately,
                 Keys{{Qt::Key_Tab, Qt::NoModifier}, {Qt::Key_Return, Qt::NoModifier}}, IDYES},
        // Without the flag a box keeps Yes's access key.
        KeysCase{"LetterYOfAnOrdinaryBox", YesAnswer::AnyWay, Keys{{Qt::Key_Y, Qt::NoModifier}},
                 IDYES}),
    [](const auto& info) { return std::string(info.param.name); });

// Help that cannot start from F1 in the About box, over the disabled main window: the box is the
// About box's, and once it is closed the About box has the focus again, so Esc closes it.
TEST(BoxFocus, GoesBackToTheWindowThatWasActive) {
    ScratchEnv env;
    CWinApp app;
    CDialog main(kSmallMain);
    app.m_pMainWnd = &main;
    ASSERT_TRUE(main.Create(kSmallMain));
    main.ShowWindow(SW_SHOWNORMAL);
    ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == main.GetWidget(); }));

    CDialog about(kSmallBox, &main);
    BoxAnswerer boxes;
    boxes.Then([&](QMessageBox* box) { QTest::keyClick(box->focusWidget(), Qt::Key_Return); });
    bool escClosed = false;
    QWidget* aboutWidget = nullptr;
    QTimer::singleShot(1, [&] {
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == about.GetWidget(); }));
        aboutWidget = about.GetWidget();
        QTest::keyClick(about.GetWidget()->focusWidget(), Qt::Key_F1);
        ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == about.GetWidget(); }))
            << "the focus went elsewhere after the box";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        escClosed = true;
    });
    QTimer::singleShot(10000, [&] {
        if (about.IsModal()) {
            about.EndDialog(-2);
        }
    });
    EXPECT_EQ(about.DoModal(), IDCANCEL);
    EXPECT_TRUE(escClosed);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text.toStdString(), "Failed to launch help.");
    EXPECT_EQ(boxes.seen[0].owner, aboutWidget);
    app.m_pMainWnd = nullptr;
}

}  // namespace
