// The template font, dialog units, and a template's controls built as widgets.
#include "platform/dialog_template.h"

#include <QFont>
#include <QFontMetrics>
#include <QWidget>
#include <cstring>

#include "platform/controls.h"

// A missing font name is treated like "MS Sans Serif": both become the generic sans-serif family,
// with a style hint that steers Qt's substitute. A point size of zero or less becomes 8.
QFont DialogFont(const DialogTemplate& dialog) {
    QFont font;
    if (dialog.fontName == nullptr || std::strcmp(dialog.fontName, "MS Sans Serif") == 0) {
        font.setFamily(QStringLiteral("Sans Serif"));
        font.setStyleHint(QFont::SansSerif);
    } else {
        font.setFamily(QString::fromLocal8Bit(dialog.fontName));
    }
    font.setPointSize(dialog.pointSize > 0 ? dialog.pointSize : 8);
    return font;
}

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    QFontMetrics metrics(font);
    // The average width over the 52 letters, rounded, as dialog boxes measure their font.
    int letters = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Dividing by 26 gives twice the average width, and adding one before halving rounds it: 546
    // pixels give 21, then 11, for an average of 10.5.
    return {(letters / 26 + 1) / 2, metrics.height()};
}

// Converts in place, so the rectangle must still be in dialog units; a second call would scale it
// again.
void MapDialogRect(const DialogBaseUnits& units, RECT* rect) {
    rect->left = DluToPixelsX(units, rect->left);
    rect->right = DluToPixelsX(units, rect->right);
    rect->top = DluToPixelsY(units, rect->top);
    rect->bottom = DluToPixelsY(units, rect->bottom);
}

// The units are measured from the same font the controls get, so text and layout scale together. A
// different font for the widgets would no longer match their sizes.
void BuildDialogWidgets(const DialogTemplate& dialog, QWidget* dialogWidget, CWnd* owner) {
    QFont font = DialogFont(dialog);
    dialogWidget->setFont(font);
    DialogBaseUnits units = BaseUnitsOf(font);
    dialogWidget->setFixedSize(DluToPixelsX(units, dialog.cx), DluToPixelsY(units, dialog.cy));

    // Each tab stop is linked to the one before it, so Tab follows template order: stops at items
    // 0, 2 and 3 give the links 0 to 2 and 2 to 3.
    QWidget* previousTabStop = nullptr;
    for (int i = 0; i < dialog.itemCount; ++i) {
        const DialogItem& item = dialog.items[i];
        QWidget* control = CreateControlWidget(item, dialogWidget, owner);
        control->setFont(font);
        control->setGeometry(DluToPixelsX(units, item.x), DluToPixelsY(units, item.y),
                             DluToPixelsX(units, item.cx), DluToPixelsY(units, item.cy));
        // Tested before the style, so a static control stays out of the tab order even with
        // WS_TABSTOP.
        if (item.kind == ControlClass::Static) {
            control->setFocusPolicy(Qt::NoFocus);
        } else if (item.style & WS_TABSTOP) {
            control->setFocusPolicy(Qt::StrongFocus);
            if (previousTabStop != nullptr) {
                QWidget::setTabOrder(previousTabStop, control);
            }
            previousTabStop = control;
        } else {
            // Without WS_TABSTOP a control can still be focused with the mouse, but Tab passes it
            // by.
            control->setFocusPolicy(Qt::ClickFocus);
        }
        if (item.style & WS_DISABLED) {
            control->setEnabled(false);
        }
        // A child hidden explicitly stays hidden when Qt later shows the dialog.
        control->setVisible((item.style & WS_VISIBLE) != 0);
    }
}

// Searches direct children only and returns the first match, so of two controls with the same id
// the earlier child wins. Children that are windows of their own are not controls of this dialog
// and are passed over.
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
