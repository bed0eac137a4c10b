// The progress bar takes a new position without painting on the spot: the window's thread gets
// many progress notices per installer, and a synchronous paint and flush for each one kept it
// busy. What the window shows must still be the position set, once the event loop has turned.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QProgressBar>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <memory>
#include <vector>

#include "tests/support/pump.h"
#include "tests/support/scratch.h"
#include "windowing/controls.h"
#include "windowing/dialog.h"
#include "windowing/dialog_template.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

constexpr UINT kBarDialog = 910;
constexpr int kBarId = 1;

const DialogItem kBarItems[] = {
    {ControlClass::Progress, kBarId, "", 7, 7, 200, 14, WS_CHILD | WS_VISIBLE | WS_BORDER},
};
const DialogTemplate kBar = {
    kBarDialog, "Bar",           0, 0,         214, 28, WS_POPUP | WS_CAPTION | WS_VISIBLE,
    0,          "MS Sans Serif", 8, kBarItems, 1};
const DialogTemplate* const kDialogs[] = {&kBar};
const ResourceSet kResources = {kDialogs, 1, nullptr, 0, nullptr, 0};
const bool kRegistered = RegisterResourceSet(&kResources);

// Notes each paint of the bar into the window and the position it painted.
class PaintRecorder : public QObject {
  public:
    explicit PaintRecorder(QProgressBar* bar) : m_bar(bar) { bar->installEventFilter(this); }
    std::vector<int> painted;
    bool grabbing = false;  // a paint into a picture of the bar, not into the window

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_bar && event->type() == QEvent::Paint && !grabbing) {
            painted.push_back(m_bar->value());
        }
        return false;
    }

  private:
    QProgressBar* m_bar;
};

class ProgressRepaint : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kRegistered);
        ASSERT_TRUE(dialog.Create(kBarDialog));
        ASSERT_TRUE(bar.SubclassDlgItem(kBarId, &dialog));
        widget = qobject_cast<QProgressBar*>(bar.GetWidget());
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.GetWidget()));
        PumpFor(20);
        recorder = std::make_unique<PaintRecorder>(widget);
    }

    // The bar as the window shows it now, against the bar drawn afresh at its current value.
    bool ShowsItsValue() {
        const QPoint at = widget->mapTo(dialog.GetWidget(), QPoint(0, 0));
        const QImage shown = dialog.GetWidget()
                                 ->screen()
                                 ->grabWindow(dialog.GetWidget()->winId(), at.x(), at.y(),
                                              widget->width(), widget->height())
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        recorder->grabbing = true;
        const QImage drawn = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        recorder->grabbing = false;
        return !shown.isNull() && shown == drawn;
    }

    ScratchEnv env;
    CDialog dialog{kBarDialog};
    CProgressCtrl bar;
    QProgressBar* widget = nullptr;
    std::unique_ptr<PaintRecorder> recorder;
};

TEST_F(ProgressRepaint, APositionIsShownOnceTheLoopTurnsAndNotPaintedOnTheSpot) {
    EXPECT_EQ(bar.SetPos(30), 0);
    EXPECT_TRUE(recorder->painted.empty());
    EXPECT_EQ(bar.GetPos(), 30);
    EXPECT_EQ(widget->value(), 30);
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(reader->valueInterface(), nullptr);
    EXPECT_EQ(reader->valueInterface()->currentValue().toInt(), 30);

    ASSERT_TRUE(PumpUntil([&] { return !recorder->painted.empty(); }));
    EXPECT_EQ(recorder->painted.back(), 30);
    EXPECT_TRUE(ShowsItsValue());

    // A run of positions between two turns of the loop: one paint, of the last one.
    recorder->painted.clear();
    for (int position = 31; position <= 90; ++position) {
        bar.SetPos(position);
    }
    EXPECT_TRUE(recorder->painted.empty());
    EXPECT_FALSE(ShowsItsValue());  // the window still shows 30
    ASSERT_TRUE(PumpUntil([&] { return !recorder->painted.empty(); }));
    PumpFor(20);
    EXPECT_EQ(recorder->painted, std::vector<int>{90});
    EXPECT_EQ(reader->valueInterface()->currentValue().toInt(), 90);
    EXPECT_TRUE(ShowsItsValue());
}

TEST_F(ProgressRepaint, PositionsOutsideTheRangeShowAtTheNearestEndAndTheSameOneAsksNoPaint) {
    const struct {
        int position;
        int shown;
        int previous;
    } cases[] = {{250, 100, 0}, {100, 100, 100}, {-5, 0, 100}, {0, 0, 0}, {64, 64, 0}};
    for (const auto& c : cases) {
        recorder->painted.clear();
        EXPECT_EQ(bar.SetPos(c.position), c.previous) << c.position;
        EXPECT_EQ(bar.GetPos(), c.shown) << c.position;
        PumpFor(30);
        // A position the bar already has changes nothing it shows, so it asks for no paint.
        EXPECT_EQ(recorder->painted.size(), c.shown == c.previous ? 0u : 1u) << c.position;
        EXPECT_TRUE(ShowsItsValue()) << c.position;
    }
}

}  // namespace
