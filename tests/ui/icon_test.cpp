// The images a window's icon offers the window system: each is converted and sent when the window
// is made, so a window offers the sizes it is shown at.
#include <gtest/gtest.h>

#include <QIcon>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "res/resource.h"
#include "tests/support/scratch.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

constexpr UINT kPlainDialog = 920;
const DialogTemplate kPlain = {
    kPlainDialog, "Plain", 0, 0, 100, 40, WS_POPUP | WS_CAPTION, 0, "MS Sans Serif", 8, nullptr, 0};
const DialogTemplate* const kDialogs[] = {&kPlain};
const ResourceSet kResources = {kDialogs, 1, nullptr, 0, nullptr, 0};
const bool kRegistered = RegisterResourceSet(&kResources);

std::vector<int> Offered(CWnd& window) {
    std::vector<int> widths;
    for (const QSize& size : window.GetWidget()->windowIcon().availableSizes()) {
        widths.push_back(size.width());
    }
    std::sort(widths.begin(), widths.end());
    return widths;
}

// The window system shows a big icon at any size and a small one in the title bar only.
TEST(WindowIcon, ABigIconOffersEveryImageAndASmallOneAloneTheTitleBarsSizes) {
    ASSERT_TRUE(kRegistered);
    ScratchEnv env;
    HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME));
    ASSERT_NE(icon, nullptr);
    const std::vector<int> every = {16, 32, 48, 64, 128, 256};
    const std::vector<int> small = {16, 32, 48};

    CDialog smallOnly(kPlainDialog);
    ASSERT_TRUE(smallOnly.Create(kPlainDialog));
    smallOnly.SetIcon(icon, FALSE);
    EXPECT_EQ(Offered(smallOnly), small);
    EXPECT_EQ(smallOnly.GetIcon(FALSE), icon);
    // Either order of the two calls: the big icon's images stand.
    CDialog bigFirst(kPlainDialog);
    ASSERT_TRUE(bigFirst.Create(kPlainDialog));
    bigFirst.SetIcon(icon, TRUE);
    bigFirst.SetIcon(icon, FALSE);
    EXPECT_EQ(Offered(bigFirst), every);
    smallOnly.SetIcon(icon, TRUE);
    EXPECT_EQ(Offered(smallOnly), every);
}

}  // namespace
