/*
 * Builds the three dialogs from their templates and compares the live widgets with a table of
 * expected texts, ids and tab order, and with the geometry the template table gives in dialog
 * units. The layout functions are then tested without windows: fitting a dialog to a small screen,
 * reusing a kept layout, and growing a text that needs more room than its rectangle. ExpectSound
 * holds the rules a layout must keep and is shared by the fitting and growing tests. The last
 * tests cover list styles, the prompt's place on the screen, the string table and the icon.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <set>
#include <string>
#include <vector>

#include "res/resource.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

enum class Kind { Button, List, Progress, Text, Icon };

// The texts and ids the dialogs must have. Their geometry is the template table's, read from it,
// so a layout is changed in one place.
struct ExpectedItem {
    Kind kind;
    int id;
    const char* text;
};

// Items are compared by index with both the template's items and the window's child widgets, so
// their order matters. The first entry of tabOrder is also the control expected to have the focus
// at the start.
struct ExpectedDialog {
    UINT id;
    const char* caption;
    std::vector<ExpectedItem> items;  // in template order
    std::vector<int> tabOrder;
    int defaultButton;  // 0: none
    bool minimiseBox;
    bool visibleWhenCreated;
};

const std::vector<ExpectedDialog>& Dialogs() {
    static const std::vector<ExpectedDialog> dialogs = {
        {IDD_ABOUTBOX,
         "About Plumwick",
         {{Kind::Icon, IDC_STATIC, ""},
          {Kind::Text, IDC_STATIC, "Korvane Games Download Utility Version 1.0"},
          {Kind::Text, IDC_STATIC, "Copyright (C) 2026 Korvane Games"},
          {Kind::Button, IDOK, "OK"}},
         {IDOK},
         IDOK,
         false,
         false},
        {IDD_DOWNLOADER_DIALOG,
         "Korvane Games Download Utility",
         {{Kind::List, 1002, ""},
          {Kind::Progress, 1003, ""},
          {Kind::Button, 1011, "Exit Now"},
          {Kind::Text, IDC_STATIC,
           "You are now downloading all Korvane games that you do not currently have.  You will "
           "be prompted to install each game after it is downloaded."},
          {Kind::Text, 1012, ""}},
         {1002, 1011},
         0,
         true,
         true},
        {IDD_INSTALL_PROMPT,
         "Plumwick message: Installer Ready",
         {{Kind::Button, 1009, "Install now!"},
          {Kind::Button, 1010, "Skip Install"},
          {Kind::List, 1002, ""},
          {Kind::Text, IDC_STATIC, "or"}},
         {1009, 1010},
         0,
         false,
         false},
    };
    return dialogs;
}

// GoogleTest finds this overload by argument type and uses it to print a parameter; without it a
// failure would show the struct as raw bytes.
void PrintTo(const ExpectedDialog& dialog, std::ostream* out) {
    *out << "dialog " << dialog.id;
}

// Icon and Text are both labels, told apart by whether a pixmap is set. A widget of some other
// class also ends up as Text, so an unexpected control fails on its kind unless a text was
// expected there.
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

// Lists and progress bars have no text here and give an empty string, which matches the "" in
// their expected entries.
QString TextOf(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    return {};
}

class TemplateBuilds : public ::testing::TestWithParam<ExpectedDialog> {};

TEST_P(TemplateBuilds, WithItsTextsIdsGeometryTabOrderAndDefaultButton) {
    const ExpectedDialog& expected = GetParam();
    const DialogTemplate* table = FindDialogTemplate(expected.id);
    ASSERT_NE(table, nullptr);
    // Fatal, because the loop below indexes the template's items with the same counter as the
    // expected ones.
    ASSERT_EQ(table->itemCount, static_cast<int>(expected.items.size()));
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

    // The font is the desktop's general font at the user's size (the test screen has room for
    // every dialog at it), and the units come from it.
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    EXPECT_EQ(window->font().family(), general.family());
    EXPECT_EQ(window->font().pointSizeF(), general.pointSizeF());
    DialogBaseUnits units = BaseUnitsOf(window->font());
    // Guards the geometry checks: with units near zero, rectangles would shrink to almost nothing
    // and comparing them would prove little.
    ASSERT_GT(units.averageWidth, 2);
    ASSERT_GT(units.height, 6);
    EXPECT_EQ(window->size(),
              QSize(DluToPixelsX(units, table->cx), DluToPixelsY(units, table->cy)));

    // Direct children alone, since a list widget has inner widgets of its own, such as its
    // viewport, that would upset the count. Children come in the order they were added to the
    // window, which is what lets index i stand for template item i.
    QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), static_cast<qsizetype>(expected.items.size()));
    for (std::size_t i = 0; i < expected.items.size(); ++i) {
        const ExpectedItem& item = expected.items[i];
        const DialogItem& place = table->items[i];
        QWidget* control = controls[static_cast<qsizetype>(i)];
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(KindOf(control), item.kind);
        EXPECT_EQ(ControlIdOf(control), item.id);
        EXPECT_EQ(TextOf(control).toStdString(), item.kind == Kind::Icon ? "" : item.text);
        // Asks whether the control would show if the window did. Plain isVisible() would be false
        // for the controls of the two dialogs that are created hidden.
        EXPECT_TRUE(control->isVisibleTo(window));
        const QRect mapped(DluToPixelsX(units, place.x), DluToPixelsY(units, place.y),
                           DluToPixelsX(units, place.cx), DluToPixelsY(units, place.cy));
        if (item.kind == Kind::Text) {
            // A text keeps its place and grows where its text needs more room, never cut.
            EXPECT_TRUE(control->geometry().contains(mapped)) << control->geometry().x();
            // The height of 10000 leaves the wrapped text free to run down as far as it likes, so
            // the result is the height needed at the control's present width.
            QSize need =
                QFontMetrics(control->font())
                    .boundingRect(QRect(0, 0, control->width(), 10000),
                                  Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, TextOf(control))
                    .size();
            EXPECT_LE(need.width(), control->width()) << TextOf(control).toStdString();
            EXPECT_LE(need.height(), control->height()) << TextOf(control).toStdString();
            // Growing must not push a text into a neighbour; the control itself is passed over
            // because a rectangle meets itself.
            for (QWidget* other : controls) {
                EXPECT_TRUE(other == control || !other->geometry().intersects(control->geometry()))
                    << TextOf(control).toStdString() << " meets " << ControlIdOf(other);
            }
            EXPECT_TRUE(window->rect().contains(control->geometry()));
        } else {
            EXPECT_EQ(control->geometry(), mapped);
            // The proportions of the template hold whatever the font: within rounding.
            EXPECT_NEAR(double(control->width()) / window->width(), double(place.cx) / table->cx,
                        1.5 / window->width());
            // The tolerance is one and a half pixels, written as a share of the window: in a
            // window 300 pixels high it is 0.005.
            EXPECT_NEAR(double(control->y()) / window->height(), double(place.y) / table->cy,
                        1.5 / window->height());
        }
        // Where defaultButton is 0 no listed id matches, so a button drawn as default in the main
        // window or the prompt fails here.
        EXPECT_EQ(IsDefaultPushButton(control),
                  item.id == expected.defaultButton && item.kind == Kind::Button);
    }

    // The focus starts on the first tab stop, and Tab walks the tab stops in template order.
    ASSERT_NE(window->focusWidget(), nullptr);
    EXPECT_EQ(ControlIdOf(window->focusWidget()), expected.tabOrder.front());
    std::vector<int> chain;
    // A window remembers its focus widget even while hidden or inactive, so this also works for
    // dialogs not yet shown.
    QWidget* at = window->focusWidget();
    // The focus chain is a ring that also passes through the window and inner widgets, so those
    // are filtered out and the walk ends back at its start. The test comes after the step because
    // start and end are the same widget. The limit of 10 stops a walk that keeps collecting
    // controls without getting back to the start.
    do {
        if (at != window && (at->focusPolicy() & Qt::TabFocus) && at->parentWidget() == window) {
            chain.push_back(ControlIdOf(at));
        }
        at = at->nextInFocusChain();
    } while (at != window->focusWidget() && chain.size() < 10);
    EXPECT_EQ(chain, expected.tabOrder);
}

INSTANTIATE_TEST_SUITE_P(Dialogs, TemplateBuilds, ::testing::ValuesIn(Dialogs()),
                         [](const auto& info) { return "Dialog" + std::to_string(info.param.id); });

// Every text of a layout fits its rectangle, no rectangle meets another, and the others are the
// template's rectangles in the layout's units.
void ExpectSound(const DialogTemplate& dialog, const DialogLayout& layout) {
    // A fatal failure leaves just this helper, not the test that called it, but it does keep the
    // loop from indexing past the end of the layout.
    ASSERT_EQ(layout.items.size(), static_cast<std::size_t>(dialog.itemCount));
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItem& item = dialog.items[i];
        const QRect rect = layout.items[static_cast<std::size_t>(i)];
        const QRect mapped(DluToPixelsX(layout.units, item.x), DluToPixelsY(layout.units, item.y),
                           DluToPixelsX(layout.units, item.cx),
                           DluToPixelsY(layout.units, item.cy));
        SCOPED_TRACE("dialog " + std::to_string(dialog.id) + " item " + std::to_string(i));
        // The low five bits of a static control's style hold its type. An icon is a static control
        // too, but it has no text to grow for and must keep its exact rectangle like a button or a
        // list.
        if (item.kind == ControlClass::Static && (item.style & 0x1F) != SS_ICON) {
            QSize need =
                StaticTextExtent(layout.font, QString::fromLatin1(item.text), rect.width());
            EXPECT_LE(need.width(), rect.width());
            EXPECT_LE(need.height(), rect.height());
            EXPECT_TRUE(rect.contains(mapped));
        } else {
            EXPECT_EQ(rect, mapped);
        }
        EXPECT_TRUE(QRect(QPoint(0, 0), layout.client).contains(rect));
        for (std::size_t j = 0; j < layout.items.size(); ++j) {
            // The index comparison comes first and lets an item overlap itself.
            EXPECT_TRUE(j == static_cast<std::size_t>(i) || !layout.items[j].intersects(rect)) << j;
        }
    }
}

// Each dialog is laid out at its natural font and again for a room of 380 by 200 pixels. Which
// dialogs are too large depends on the desktop's font, so the test works out which case applies: a
// smaller font for one that does not fit, an unchanged font for one that does.
TEST(Templates, ADialogTooLargeForItsScreenTakesASmallerFontAndStaysWhole) {
    const QSize room(380, 200);
    for (UINT id : {IDD_ABOUTBOX, IDD_DOWNLOADER_DIALOG, IDD_INSTALL_PROMPT}) {
        const DialogTemplate& dialog = *FindDialogTemplate(id);
        const DialogLayout natural = LayOutDialog(dialog, DialogFont(dialog));
        const DialogLayout fitted = FitDialog(dialog, room);
        SCOPED_TRACE(id);
        EXPECT_LE(fitted.client.width(), room.width());
        EXPECT_LE(fitted.client.height(), room.height());
        if (natural.client.width() > room.width() || natural.client.height() > room.height()) {
            EXPECT_LT(fitted.font.pointSizeF(), natural.font.pointSizeF());
            // As large as fits: a quarter point more would not.
            QFont larger = fitted.font;
            larger.setPointSizeF(fitted.font.pointSizeF() + 0.25);
            const QSize over = LayOutDialog(dialog, larger).client;
            EXPECT_TRUE(over.width() > room.width() || over.height() > room.height());
        } else {
            EXPECT_EQ(fitted.font, natural.font);
        }
        ExpectSound(dialog, fitted);
    }
}

// FittedLayout returns a reference, so comparing addresses tells a layout that was kept from one
// computed again, which comparing contents could not.
TEST(Templates, AKeptLayoutIsTheFittedOneForTheSameShapeTextsAndRoom) {
    const DialogTemplate& prompt = *FindDialogTemplate(IDD_INSTALL_PROMPT);
    // Compares the kept layout with a fresh one and returns its address. The first address is read
    // again after other layouts have been asked for, so the test relies on a returned reference
    // staying valid across later calls.
    auto expectFitted = [](const DialogTemplate& dialog, QSize room) {
        const DialogLayout& kept = FittedLayout(dialog, room);
        const DialogLayout fresh = FitDialog(dialog, room);
        EXPECT_EQ(kept.font, fresh.font);
        EXPECT_EQ(kept.client, fresh.client);
        EXPECT_EQ(kept.items, fresh.items);
        return &kept;
    };
    const QSize room(1264, 976);
    const DialogLayout* first = expectFitted(prompt, room);
    EXPECT_EQ(&FittedLayout(prompt, room), first);  // laid out once

    // The same content elsewhere is the same shape; a longer text, or less room, is not.
    std::vector<DialogItem> items(prompt.items, prompt.items + prompt.itemCount);
    DialogTemplate copy = prompt;
    // The copy has the same values in another array, so getting the first layout back shows that
    // the lookup does not go by the address of the items.
    copy.items = items.data();
    EXPECT_EQ(&FittedLayout(copy, room), first);
    // The copy points at this vector, so the new text reaches it without further assignment. Item
    // 3 is the "or" between the buttons, and its rectangle has to change for the longer text.
    items[3].text = "or, once every other game is in, later on";
    EXPECT_NE(expectFitted(copy, room)->items[3], first->items[3]);
    // Half the width with the height kept: the natural layout cannot fit, so a smaller font has to
    // come out.
    const QSize small(first->client.width() / 2, first->client.height());
    EXPECT_LT(expectFitted(prompt, small)->font.pointSizeF(), first->font.pointSizeF());
}

// Calls LayOutDialog directly with the desktop's font, so nothing is shrunk to fit and a text can
// find room just by growing its rectangle.
TEST(Templates, ATextTooLargeForItsRectangleGrowsWhereThereIsRoom) {
    constexpr DWORD kText = WS_CHILD | WS_VISIBLE | SS_LEFT;
    constexpr DWORD kButton = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    const char* const line = "Download Utility Version 1.0";
    // Room on the right: the text widens and keeps its single line.
    const DialogItem open[] = {{ControlClass::Static, IDC_STATIC, line, 5, 10, 30, 8, kText}};
    // A button on its right and a text right below: two lines, grown upwards.
    const DialogItem boxed[] = {
        {ControlClass::Static, IDC_STATIC, line, 40, 10, 60, 8, kText},
        {ControlClass::Button, 1, "OK", 104, 7, 40, 14, kButton},
        {ControlClass::Static, IDC_STATIC, "Below", 40, 25, 60, 8, kText},
    };
    // The template keeps a pointer to the items, so the arrays above must outlive it. The dialog
    // is 150 by 40 units, which is the space a text may grow into.
    auto dialogOf = [](const DialogItem* items, int count) {
        return DialogTemplate{950, "Test",          0, 0,     150,  40, WS_POPUP | WS_CAPTION,
                              0,   "MS Sans Serif", 8, items, count};
    };
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int lineHeight = QFontMetrics(font).height();

    const DialogTemplate wide = dialogOf(open, 1);
    DialogLayout layout = LayOutDialog(wide, font);
    ExpectSound(wide, layout);
    // The text starts at 5 with a width of 30, which leaves 115 of the 150 units free on its
    // right. It takes some of that and keeps its height of 8 units.
    EXPECT_EQ(layout.items[0].height(), DluToPixelsY(layout.units, 8));
    EXPECT_GT(layout.items[0].width(), DluToPixelsX(layout.units, 30));
    EXPECT_LE(layout.items[0].height(), lineHeight);

    const DialogTemplate tall = dialogOf(boxed, 3);
    layout = LayOutDialog(tall, font);
    ExpectSound(tall, layout);
    // The text ends at 100 and the button starts at 104, so widening gains too little and it must
    // wrap. Below it 7 units are free, from 18 to 25, and above it 10.
    EXPECT_GE(layout.items[0].height(), 2 * lineHeight);
    EXPECT_LT(layout.items[0].top(), DluToPixelsY(layout.units, 10));  // upwards: "Below" is there
    // QRect's bottom() is the last row inside the rectangle, so one more is the first row under
    // it: the text fills the gap down to "Below" exactly.
    EXPECT_EQ(layout.items[0].bottom() + 1, layout.items[2].top());
}

TEST(Templates, TheTemplateFontIsTheDesktopsGeneralFontScaledFromEightPoints) {
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // A copy, so that changing its point size leaves the shared table as it is for the other
    // tests.
    DialogTemplate dialog = *FindDialogTemplate(IDD_ABOUTBOX);
    EXPECT_EQ(DialogFont(dialog), general);
    dialog.pointSize = 16;
    // 16 points are twice the base of 8, so a desktop font of 10 points would give 20.
    EXPECT_EQ(DialogFont(dialog).pointSizeF(), 2 * general.pointSizeF());
    EXPECT_EQ(DialogFont(dialog).family(), general.family());
}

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
    // Agrees with the prompt's expected tab order, which has its two buttons but not list 1002.
    EXPECT_FALSE(promptList->focusPolicy() & Qt::TabFocus);
    auto* bar = qobject_cast<QProgressBar*>(main.GetDlgItem(1003)->GetWidget());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);

    // The prompt is centred on the screen.
    QRect area = prompt.GetWidget()->screen()->availableGeometry();
    // One pixel of slack, because the centre of a rectangle with an even size falls between two
    // pixels and is rounded.
    EXPECT_NEAR(prompt.GetWidget()->geometry().center().x(), area.center().x(), 1);
    EXPECT_NEAR(prompt.GetWidget()->geometry().center().y(), area.center().y(), 1);
}

TEST(Resources, StringTableAndIcon) {
    char text[64];
    // The result counts characters without the terminating null: 6 for "&About", 1 for the space,
    // 6 for the name and 3 for the dots.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, text, sizeof text), 16);
    EXPECT_STREQ(text, "&About Tolvix...");
    // The buffer still holds the text loaded before, so the empty string checked next shows that
    // an unknown id clears it.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), 4242, text, sizeof text), 0);
    EXPECT_STREQ(text, "");
    // A buffer of 7 has room for 6 characters and the null, so the text is cut but still
    // terminated.
    EXPECT_EQ(LoadStringA(AfxGetInstanceHandle(), IDS_ABOUTBOX, text, 7), 6);
    EXPECT_STREQ(text, "&About");

    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    // Loading the same icon again must give the same handle, not a second one.
    EXPECT_EQ(icon, LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME)));
    EXPECT_EQ(LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(4242)), nullptr);

    const IconResource* resource = FindIconResource(IDR_MAINFRAME);
    ASSERT_NE(resource, nullptr);
    for (auto [image, size] :
         {std::pair{resource->image32, 32}, std::pair{resource->image16, 16}}) {
        QImage picture = QPixmap(image).toImage();
        EXPECT_EQ(picture.size(), QSize(size, size));
        // Collects the distinct pixel values of the picture. The alpha is part of the value, so
        // transparent counts as a colour as well.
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
