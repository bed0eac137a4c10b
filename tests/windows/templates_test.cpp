/*
 * Holds created dialogs against a table that carries texts, ids, geometry and tab order, so a
 * change to a template's layout must be repeated here. The parameterised test creates one window
 * per row, works out the dialog units from the window's own font and converts the table's
 * rectangles to pixels before comparing. Separate tests cover list selection, the progress range,
 * centring, string loading with a short buffer and the icons.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <set>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/dialog.h"
#include "platform/dialog_template.h"
#include "platform/resources.h"
#include "platform/win_types.h"
#include "res/resource.h"

namespace {

enum class Kind { Button, List, Progress, Text, Icon };

// Items are matched by position, not by id, because IDC_STATIC occurs more than once.
struct ExpectedItem {
    Kind kind;
    int id;
    const char* text;
    // In dialog units, relative to the dialog: "Exit Now" starts at 125 and is 17 high, so it ends
    // at 142 of the dialog's 151.
    int x, y, cx, cy;
};

struct ExpectedDialog {
    UINT id;
    const char* caption;
    int cx, cy;
    std::vector<ExpectedItem> items;  // in template order
    // Begins with the control that has the focus at first; a control that Tab skips, such as the
    // prompt's list, is left out.
    std::vector<int> tabOrder;
    int defaultButton;  // 0: none
    bool minimiseBox;
    bool visibleWhenCreated;
};

const std::vector<ExpectedDialog>& Dialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {IDD_ABOUTBOX,
         "About Plumwick",
         235,
         55,
         {{Kind::Icon, IDC_STATIC, "", 11, 17, 20, 20},
          {Kind::Text, IDC_STATIC, "Korvane Games Download Utility Version 1.0", 40, 10, 119, 8},
          {Kind::Text, IDC_STATIC, "Copyright (C) 2026 Korvane Games", 40, 25, 119, 8},
          {Kind::Button, IDOK, "OK", 178, 7, 50, 14}},
         {IDOK},
         IDOK,
         false,
         false},
        {IDD_DOWNLOADER_DIALOG,
         "Korvane Games Download Utility",
         320,
         151,
         {{Kind::List, 1002, "", 7, 36, 306, 65},
          {Kind::Progress, 1003, "", 7, 106, 306, 14},
          {Kind::Button, 1011, "Exit Now", 7, 125, 55, 17},
          {Kind::Text, IDC_STATIC,
           "You are now downloading all Korvane games that you do not currently have.  You will "
           "be prompted to install each game after it is downloaded.",
           7, 13, 300, 19}},
         {1002, 1011},
         0,
         true,
         true},
        {IDD_INSTALL_PROMPT,
         "Plumwick message: Installer Ready",
         207,
         46,
         {{Kind::Button, 1009, "Install now!", 7, 25, 96, 15},
          {Kind::Button, 1010, "Skip Install", 147, 25, 53, 15},
          {Kind::List, 1002, "", 7, 7, 193, 16},
          {Kind::Text, IDC_STATIC, "or", 121, 30, 8, 10}},
         {1009, 1010},
         0,
         false,
         false},
    };
    return dialogs;
}

// The class checks come first and Text is the fallback. Icon and Text are both QLabel widgets,
// told apart by whether a pixmap is set.
Kind KindOf(QWidget* widget) {
    if (qobject_cast<QPushButton*>(widget))
        return Kind::Button;
    if (qobject_cast<QListWidget*>(widget))
        return Kind::List;
    if (qobject_cast<QProgressBar*>(widget))
        return Kind::Progress;
    auto* label = qobject_cast<QLabel*>(widget);
    return label != nullptr && !label->pixmap().isNull() ? Kind::Icon : Kind::Text;
}

// Widgets other than buttons and labels give an empty string, as their rows expect.
QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return {};
}

class TemplateBuilds : public ::testing::TestWithParam<ExpectedDialog> {};

// Compares the window first, then each control, then the focus order. ASSERT guards the pointers
// and counts that later lines use.
TEST_P(TemplateBuilds, WithItsTextsIdsGeometryTabOrderAndDefaultButton) {
    const ExpectedDialog& expected = GetParam();
    CDialog dialog(expected.id);
    ASSERT_TRUE(dialog.Create(expected.id));
    QWidget* window = dialog.GetWidget();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle().toStdString(), expected.caption);
    EXPECT_EQ(window->isVisible(), expected.visibleWhenCreated);
    EXPECT_EQ(bool(window->windowFlags() & Qt::WindowMinimizeButtonHint), expected.minimiseBox);
    EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_NE(dialog.GetSystemMenu(FALSE), nullptr);

    // The font is the system's sans-serif at 8 points, and the units come from it.
    EXPECT_EQ(window->font().pointSize(), 8);
    // The sizes in pixels depend on the font that is found for 8 points, so the units are measured
    // from the window and not written down here.
    DialogBaseUnits units = BaseUnitsOf(window->font());
    ASSERT_GT(units.averageWidth, 2);
    ASSERT_GT(units.height, 6);
    EXPECT_EQ(window->size(),
              QSize(DluToPixelsX(units, expected.cx), DluToPixelsY(units, expected.cy)));

    // Without the direct-children option the inner widgets of the lists would be counted too and
    // shift the pairing of control i with item i.
    QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), static_cast<qsizetype>(expected.items.size()));
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        const ExpectedItem& item = expected.items[i];
        QWidget* control = controls[static_cast<qsizetype>(i)];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(KindOf(control), item.kind);
        EXPECT_EQ(ControlIdOf(control), item.id);
        EXPECT_EQ(TextOf(control).toStdString(), item.kind == Kind::Icon ? "" : item.text);
        // Holds for dialogs created hidden as well, since it asks about visibility relative to the
        // window.
        EXPECT_TRUE(control->isVisibleTo(window));
        EXPECT_EQ(control->geometry(),
                  QRect(DluToPixelsX(units, item.x), DluToPixelsY(units, item.y),
                        DluToPixelsX(units, item.cx), DluToPixelsY(units, item.cy)));
        // The proportions of the template hold whatever the font: within rounding.
        EXPECT_NEAR(double(control->width()) / window->width(), double(item.cx) / expected.cx,
                    1.5 / window->width());
        EXPECT_NEAR(double(control->y()) / window->height(), double(item.y) / expected.cy,
                    1.5 / window->height());
        // A defaultButton of 0 matches no button, so none may be the default.
        EXPECT_EQ(IsDefaultPushButton(control),
                  item.id == expected.defaultButton && item.kind == Kind::Button);
    }

    // The focus starts on the first tab stop, and Tab walks the tab stops in template order.
    ASSERT_NE(window->focusWidget(), nullptr);
    EXPECT_EQ(ControlIdOf(window->focusWidget()), expected.tabOrder.front());
    // Follows Qt's circular focus chain once round, keeping only direct children that accept Tab;
    // the prompt should give 1009, 1010. The limit of 10 ends a walk that collects tab stops
    // without coming back to the start.
    std::vector<int> chain;
    QWidget* at = window->focusWidget();
    do {
        if (at != window && (at->focusPolicy() & Qt::TabFocus) && at->parentWidget() == window) {
            chain.push_back(ControlIdOf(at));
        }
        at = at->nextInFocusChain();
    } while (at != window->focusWidget() && chain.size() < 10);
    EXPECT_EQ(chain, expected.tabOrder);
}

// Test names must be unique, so each row needs its own dialog id.
INSTANTIATE_TEST_SUITE_P(Dialogs, TemplateBuilds, ::testing::ValuesIn(Dialogs()),
                         [](const auto& info) { return "Dialog" + std::to_string(info.param.id); });

TEST(Templates, ListStylesOfTheMainWindowAndThePrompt) {
    CDialog main(IDD_DOWNLOADER_DIALOG);
    CDialog prompt(IDD_INSTALL_PROMPT);
    ASSERT_TRUE(main.Create(IDD_DOWNLOADER_DIALOG));
    ASSERT_TRUE(prompt.Create(IDD_INSTALL_PROMPT));
    auto* mainList = qobject_cast<QListWidget*>(main.GetDlgItem(1002)->GetWidget());
    auto* promptList = qobject_cast<QListWidget*>(prompt.GetDlgItem(1002)->GetWidget());
    ASSERT_TRUE(mainList && promptList);
    EXPECT_EQ(mainList->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(promptList->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_FALSE(promptList->focusPolicy() & Qt::TabFocus);
    auto* bar = qobject_cast<QProgressBar*>(main.GetDlgItem(1003)->GetWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    // The prompt is centred on the screen.
    QRect area = prompt.GetWidget()->screen()->availableGeometry();
    // One pixel covers halving an odd difference.
    EXPECT_NEAR(prompt.GetWidget()->geometry().center().x(), area.center().x(), 1);
    EXPECT_NEAR(prompt.GetWidget()->geometry().center().y(), area.center().y(), 1);
}

TEST(Resources, StringTableAndIcon) {
    char text[64];
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, text, sizeof text), 16);
    EXPECT_STREQ(text, "&About Tolvix...");
    // Returns 0 and empties the buffer rather than leaving the previous text in it.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 4242, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // Seven bytes hold 6 characters and the terminator; the return value counts only the
    // characters.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, text, 7), 6);
    EXPECT_STREQ(text, "&About");

    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon, LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME)));
    EXPECT_EQ(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(4242)), nullptr);

    const IconResource* resource = FindIconResource(IDR_MAINFRAME);
    ASSERT_NE(resource, nullptr);
    for (auto [image, size] :
         {std::pair{resource->image32, 32}, std::pair{resource->image16, 16}}) {
        QImage picture = QPixmap(image).toImage();
        EXPECT_EQ(picture.size(), QSize(size, size));
        // Collects each distinct colour once, so size() after the scan is the colour count.
        std::set<QRgb> colours;
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                colours.insert(picture.pixel(x, y));
            }
        }
        EXPECT_LE(colours.size(), 16u);
        EXPECT_GE(colours.size(), 3u);  // a drawing, not a blank
    }
}

}  // namespace
