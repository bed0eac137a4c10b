// How a list box paints its lines: the style draws each line's panel, selection and focus frame,
// and the text is drawn from a shaped copy kept per distinct text, so a line painted again, or the
// same text in another window, is not laid out anew each time.
#pragma once

#include <QFont>
#include <QHash>
#include <QStaticText>
#include <QString>
#include <QStyledItemDelegate>

class ListLineDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    const QStaticText& Shaped(const QString& text, const QFont& font) const;

    mutable QHash<QString, QStaticText> m_shaped;
    mutable QFont m_font;
};
