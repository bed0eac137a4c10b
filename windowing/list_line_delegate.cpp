#include "windowing/list_line_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QWidget>

#include "windowing/list_lines.h"

namespace {

// A list of a hundred games holds a few hundred texts over a run; past this the copies start over.
constexpr qsizetype kMostShaped = 1024;

}  // namespace

const QStaticText& ListLineDelegate::Shaped(const QString& text, const QFont& font) const {
    if (font != m_font || m_shaped.size() >= kMostShaped) {
        m_shaped.clear();
        m_font = font;
    }
    auto found = m_shaped.find(text);
    if (found == m_shaped.end()) {
        QStaticText shaped(text);
        shaped.setTextFormat(Qt::PlainText);
        shaped.setPerformanceHint(QStaticText::AggressiveCaching);
        shaped.prepare(QTransform(), font);
        found = m_shaped.insert(text, shaped);
    }
    return *found;
}

void ListLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem line = option;
    initStyleOption(&line, index);
    const QString text = line.text;
    line.text.clear();  // the style lays out and draws no text: that is done below, once shaped
    const QWidget* widget = line.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &line, painter, widget);
    if (text.isEmpty()) {
        return;
    }
    // Where the style puts a line's text, centred upright.
    const int margin = LineTextMargin(style, widget);
    const QRect room = line.rect.adjusted(margin, 0, -margin, 0);
    const QStaticText& shaped = Shaped(text, line.font);
    QPalette::ColorGroup group = QPalette::Disabled;
    if (line.state & QStyle::State_Enabled) {
        group = (line.state & QStyle::State_Active) ? QPalette::Normal : QPalette::Inactive;
    }
    const bool selected = (line.state & QStyle::State_Selected) != 0;
    painter->save();
    painter->setClipRect(room, Qt::IntersectClip);
    painter->setFont(line.font);
    painter->setPen(
        line.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    const qreal top = room.top() + (room.height() - shaped.size().height()) / 2.0;
    painter->drawStaticText(QPointF(room.left(), top), shaped);
    painter->restore();
}
