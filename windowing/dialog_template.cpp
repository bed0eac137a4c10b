// The template font, dialog units, fitting a template to its font and screen, and a template's
// controls built as widgets.
#include "windowing/dialog_template.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <deque>
#include <optional>

#include "windowing/controls.h"

namespace {

// Room kept for the window manager's frame around a dialog's client area: borders and a title bar.
constexpr QSize kFrameAllowance(16, 48);
// Below this a dialog is not made smaller to fit a screen: the text would no longer be readable.
constexpr double kSmallestPointSize = 5.0;

bool IsTextItem(const DialogItem& item) {
    return item.kind == ControlClass::Static && (item.style & 0x1F) != SS_ICON;
}

bool OverlapsHorizontally(const QRect& a, const QRect& b) {
    return a.left() <= b.right() && b.left() <= a.right();
}

bool OverlapsVertically(const QRect& a, const QRect& b) {
    return a.top() <= b.bottom() && b.top() <= a.bottom();
}

// How far a text at `start` may widen: to the nearest control on its right, or the dialog's
// edge.
int RightLimit(const QRect& start, const std::vector<QRect>& others, int clientWidth) {
    int rightLimit = clientWidth;
    for (const QRect& other : others) {
        if (other.left() > start.right() && OverlapsVertically(other, start)) {
            rightLimit = std::min(rightLimit, other.left());
        }
    }
    return rightLimit;
}

// A text of `width` × `height` at `start`'s corner, moved up just enough to end above the nearest
// control below it.
QRect PlaceAboveNextBelow(const QRect& start, int width, int height,
                          const std::vector<QRect>& others) {
    const QRect band(start.left(), start.top(), width, height);
    std::optional<int> below;
    for (const QRect& other : others) {
        if (other.top() > start.bottom() && OverlapsHorizontally(other, band)) {
            below = std::min(below.value_or(other.top()), other.top());
        }
    }
    int top = start.top();
    if (below && top + height > *below) {
        top = *below - height;  // grow upwards just enough
    }
    return QRect(start.left(), top, width, height);
}

// The smallest rectangle, grown from `start`, in which the text fits and which meets no other
// control: wider first (the text keeps its lines' height), then taller, down and, where a control
// sits right below, up. `others` are the other controls' rectangles; `clientWidth` is the dialog's.
QRect GrowTextRect(const QFont& font, const QString& text, const QRect& start,
                   const std::vector<QRect>& others, int clientWidth, int gapX) {
    auto fits = [&](const QRect& rect) {
        QSize need = StaticTextExtent(font, text, rect.width());
        return need.width() <= rect.width() && need.height() <= rect.height();
    };
    auto free = [&](const QRect& rect) {
        return rect.left() >= 0 && rect.top() >= 0 &&
               std::none_of(others.begin(), others.end(),
                            [&](const QRect& other) { return rect.intersects(other); });
    };
    if (fits(start)) {
        return start;
    }

    // Less a gap before what limits it.
    const int maxWidth =
        std::max(start.width(), RightLimit(start, others, clientWidth) - gapX - start.left());

    // Wider at the same height, as little as needed.
    QRect wide(start.topLeft(), QSize(maxWidth, start.height()));
    if (fits(wide) && free(wide)) {
        int low = start.width();  // does not fit
        int high = maxWidth;      // fits
        while (high - low > 1) {
            int middle = (low + high) / 2;
            (fits(QRect(start.topLeft(), QSize(middle, start.height()))) ? high : low) = middle;
        }
        return QRect(start.topLeft(), QSize(high, start.height()));
    }

    // Taller: at the template's width (or the longest word's), else at the widest.
    const int wordWidth = std::min(
        maxWidth, std::max(start.width(), StaticTextExtent(font, text, start.width()).width()));
    for (int width : {wordWidth, maxWidth}) {
        const int height = std::max(start.height(), StaticTextExtent(font, text, width).height());
        const QRect candidate = PlaceAboveNextBelow(start, width, height, others);
        if (fits(candidate) && free(candidate)) {
            return candidate;
        }
    }
    // Nothing around has room: down at the longest word's width, over whatever is there, rather
    // than cut the text.
    return QRect(start.topLeft(),
                 QSize(wordWidth, StaticTextExtent(font, text, wordWidth).height()));
}

}  // namespace

QFont DialogFont(const DialogTemplate& dialog) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const double scale = (dialog.pointSize > 0 ? dialog.pointSize : 8) / 8.0;
    if (dialog.fontName != nullptr && std::strcmp(dialog.fontName, "MS Sans Serif") != 0) {
        font.setFamily(QString::fromLocal8Bit(dialog.fontName));
    }
    if (scale != 1.0) {
        if (font.pointSizeF() > 0) {
            font.setPointSizeF(font.pointSizeF() * scale);
        } else {
            font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale + 0.5)));
        }
    }
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded, as dialog boxes measure their font.
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(letters / 26 + 1) / 2, metrics.height()};
}

QSize StaticTextExtent(const QFont& font, const QString& text, int width) {
    // The flags a left-aligned, word-wrapping label draws with.
    return QFontMetrics(font)
        .boundingRect(QRect(0, 0, std::max(width, 1), 1 << 20),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text)
        .size();
}

DialogLayout LayOutDialog(const DialogTemplate& dialog, const QFont& font) {
    DialogLayout layout{font, BaseUnitsOf(font), {}, {}};
    const DialogBaseUnits& units = layout.units;
    layout.client = QSize(DluToPixelsX(units, dialog.cx), DluToPixelsY(units, dialog.cy));
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItem& item = dialog.items[i];
        layout.items.emplace_back(DluToPixelsX(units, item.x), DluToPixelsY(units, item.y),
                                  DluToPixelsX(units, item.cx), DluToPixelsY(units, item.cy));
    }
    for (int i = 0; i < dialog.itemCount; ++i) {
        if (!IsTextItem(dialog.items[i])) {
            continue;
        }
        std::vector<QRect> others;
        for (int j = 0; j < dialog.itemCount; ++j) {
            if (j != i) {
                others.push_back(layout.items[j]);
            }
        }
        const QRect start = layout.items[i];
        const QRect grown = GrowTextRect(font, StaticTextOf(dialog.items[i]), start, others,
                                         layout.client.width(), DluToPixelsX(units, 2));
        layout.items[i] = grown;
        // A text grown past the client area takes the dialog with it, keeping its margin.
        if (grown.right() >= layout.client.width()) {
            layout.client.setWidth(grown.right() + 1 +
                                   std::max(0, layout.client.width() - start.right() - 1));
        }
        if (grown.bottom() >= layout.client.height()) {
            layout.client.setHeight(grown.bottom() + 1 +
                                    std::max(0, layout.client.height() - start.bottom() - 1));
        }
    }
    return layout;
}

QSize DialogRoom(const QScreen* screen) {
    if (screen == nullptr) {
        return QSize(1 << 20, 1 << 20);
    }
    return (screen->availableGeometry().size() - kFrameAllowance).expandedTo(QSize(1, 1));
}

DialogLayout FitDialog(const DialogTemplate& dialog, QSize room) {
    QFont font = DialogFont(dialog);
    DialogLayout layout = LayOutDialog(dialog, font);
    auto tooLarge = [&] {
        return layout.client.width() > room.width() || layout.client.height() > room.height();
    };
    if (!tooLarge()) {
        return layout;
    }
    // The font in points, whatever way it was given: the size the user sees. Start from the
    // proportional guess and settle on the largest quarter point that fits: text extents do not
    // scale exactly with the font.
    const double natural = font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
    auto layOutAt = [&](double size) {
        font.setPointSizeF(size);
        layout = LayOutDialog(dialog, font);
        return !tooLarge();
    };
    double size = natural * std::min(double(room.width()) / layout.client.width(),
                                     double(room.height()) / layout.client.height());
    size = std::max(kSmallestPointSize, std::floor(size * 4) / 4);
    if (layOutAt(size)) {
        while (size + 0.25 < natural && layOutAt(size + 0.25)) {
            size += 0.25;
        }
        layOutAt(size);
    } else {
        while (size > kSmallestPointSize && !layOutAt(size - 0.25)) {
            size -= 0.25;
        }
    }
    return layout;
}

namespace {

QRect DluRect(const DialogItem& item) {
    return QRect(item.x, item.y, item.cx, item.cy);
}

// The text item that labels item `c`: the nearest one right above it, with nothing between them,
// in the template's own units so the pairing does not depend on the font; -1 for none.
int LabelOf(const DialogTemplate& dialog, int c) {
    const QRect target = DluRect(dialog.items[c]);
    int label = -1;
    for (int t = 0; t < dialog.itemCount; ++t) {
        const QRect text = DluRect(dialog.items[t]);
        if (!IsTextItem(dialog.items[t]) || text.bottom() >= target.top() ||
            !OverlapsHorizontally(text, target) ||
            (label >= 0 && DluRect(dialog.items[label]).bottom() > text.bottom())) {
            continue;
        }
        label = t;
    }
    if (label < 0) {
        return -1;
    }
    const int labelBottom = DluRect(dialog.items[label]).bottom();
    const QRect gapBetween(target.left(), labelBottom + 1, target.width(),
                           target.top() - labelBottom - 1);
    for (int o = 0; o < dialog.itemCount; ++o) {
        if (o != c && o != label && gapBetween.isValid() &&
            DluRect(dialog.items[o]).intersects(gapBetween)) {
            return -1;
        }
    }
    return label;
}

// Focus, state and accessible name as the item's styles say.
void ApplyItemStyle(const DialogItem& item, QWidget* control, QWidget*& previousTabStop) {
    if (item.kind == ControlClass::Static) {
        control->setFocusPolicy(Qt::NoFocus);
    } else if (item.style & WS_TABSTOP) {
        control->setFocusPolicy(Qt::StrongFocus);
        if (previousTabStop != nullptr) {
            QWidget::setTabOrder(previousTabStop, control);
        }
        previousTabStop = control;
    } else {
        control->setFocusPolicy(Qt::ClickFocus);
    }
    if (item.style & WS_DISABLED) {
        control->setEnabled(false);
    }
    control->setVisible((item.style & WS_VISIBLE) != 0);
    if (item.accessibleName != nullptr) {
        control->setAccessibleName(QString::fromLocal8Bit(item.accessibleName));
    }
}

// What a template's layout depends on: its rectangles and styles, the texts it measures, the
// font and the room on the screen.
struct LayoutKey {
    QSize room;
    QFont font;
    short cx, cy;
    std::vector<std::array<int, 6>> items;  // kind, style and rectangle of each
    std::vector<QString> texts;             // of the text items, as shown

    bool operator==(const LayoutKey&) const = default;
};

LayoutKey KeyOf(const DialogTemplate& dialog, QSize room) {
    LayoutKey key{room, DialogFont(dialog), dialog.cx, dialog.cy, {}, {}};
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItem& item = dialog.items[i];
        key.items.push_back({static_cast<int>(item.kind), static_cast<int>(item.style), item.x,
                             item.y, item.cx, item.cy});
        if (IsTextItem(item)) {
            key.texts.push_back(StaticTextOf(item));
        }
    }
    return key;
}

}  // namespace

const DialogLayout& FittedLayout(const DialogTemplate& dialog, QSize room) {
    // A prompt opens for every installer that arrives: its texts are measured once, not for each.
    // A handful of shapes is all a run has; past that the oldest goes.
    constexpr std::size_t kMostKept = 8;
    // Never destroyed: its fonts would outlive the application's font engines at exit. It stays
    // reachable until the process ends.
    static auto& kept = *new std::deque<std::pair<LayoutKey, DialogLayout>>;
    LayoutKey key = KeyOf(dialog, room);
    for (const auto& [known, layout] : kept) {
        if (known == key) {
            return layout;
        }
    }
    if (kept.size() == kMostKept) {
        kept.pop_front();
    }
    kept.emplace_back(std::move(key), FitDialog(dialog, room));
    return kept.back().second;
}

void BuildDialogWidgets(const DialogTemplate& dialog, QWidget* dialogWidget, CWnd* owner) {
    const DialogLayout layout = FittedLayout(dialog, DialogRoom(dialogWidget->screen()));
    dialogWidget->setFont(layout.font);
    dialogWidget->setFixedSize(layout.client);

    std::vector<QWidget*> controls;
    QWidget* previousTabStop = nullptr;
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItem& item = dialog.items[i];
        QWidget* control = CreateControlWidget(item, dialogWidget, owner);
        controls.push_back(control);
        control->setFont(layout.font);
        control->setGeometry(layout.items[static_cast<std::size_t>(i)]);
        ApplyItemStyle(item, control, previousTabStop);
    }

    // A static text labels the control right below it.
    for (int c = 0; c < dialog.itemCount; ++c) {
        if (dialog.items[c].kind == ControlClass::Static || dialog.items[c].accessibleName) {
            continue;
        }
        const int label = LabelOf(dialog, c);
        auto* labelWidget =
            label < 0 ? nullptr : qobject_cast<QLabel*>(controls[static_cast<std::size_t>(label)]);
        if (labelWidget != nullptr) {
            labelWidget->setBuddy(controls[static_cast<std::size_t>(c)]);
            controls[static_cast<std::size_t>(c)]->setAccessibleName(labelWidget->text());
        }
    }
}

QWidget* FindControl(QWidget* dialogWidget, int id) {
    if (dialogWidget == nullptr) {
        return nullptr;
    }
    for (QObject* child : dialogWidget->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget != nullptr && !widget->isWindow() && ControlIdOf(widget) == id) {
            return widget;
        }
    }
    return nullptr;
}
