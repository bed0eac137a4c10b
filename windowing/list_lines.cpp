#include "windowing/list_lines.h"

#include <QAccessible>
#include <QEvent>
#include <QHelpEvent>
#include <QListWidget>
#include <QStyle>
#include <QToolTip>
#include <algorithm>

namespace {

class CutLineTip : public QObject {
  public:
    explicit CutLineTip(QListWidget* list) : QObject(list), m_list(list) {}
    bool eventFilter(QObject* target, QEvent* event) override;

  private:
    bool IsCut(const QListWidgetItem* line) const;
    QListWidget* m_list;
};

bool CutLineTip::IsCut(const QListWidgetItem* line) const {
    const QRect shown = m_list->visualItemRect(line);
    const int margin = LineTextMargin(m_list->style(), m_list);
    const int room =
        std::min(shown.right(), m_list->viewport()->width()) - shown.left() - 2 * margin;
    return m_list->fontMetrics().horizontalAdvance(line->text()) > room;
}

bool CutLineTip::eventFilter(QObject* target, QEvent* event) {
    // The type first: the viewport still gets events while the list is being destroyed, when
    // the list can no longer be asked for anything.
    if (event->type() != QEvent::ToolTip || target != m_list->viewport()) {
        return false;
    }
    auto* help = static_cast<QHelpEvent*>(event);
    QListWidgetItem* line = m_list->itemAt(help->pos());
    if (line == nullptr || !IsCut(line)) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), line->text(), m_list->viewport(),
                       m_list->visualItemRect(line));
    return true;
}

}  // namespace

int LineTextMargin(const QStyle* style, const QWidget* list) {
    // Inside the focus frame's margin, as the style lays out an item's text.
    return style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
}

void ShowCutLinesWhole(QListWidget* list) {
    list->viewport()->installEventFilter(new CutLineTip(list));  // owned by the list
}

void AnnounceLineChange(QListWidget* list, int row) {
    // A list's cells are its children in row order, as Qt's accessible list counts them.
    QAccessibleEvent changed(list, QAccessible::NameChanged);
    changed.setChild(row);
    QAccessible::updateAccessibility(&changed);
}
