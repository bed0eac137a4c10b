// The widget behind a list box: a QListWidget that tells the program's own changes from the
// user's and reports every click on a line, as a list box does.
#pragma once

#include <QEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QList>
#include <QListWidget>
#include <QModelIndex>
#include <QMouseEvent>
#include <QPointer>
#include <functional>

#include "windowing/dialog_template.h"
#include "windowing/win_types.h"

// Counts the program's own changes, so that only the user's selections notify, and makes every
// click on a line notify.
class ListBoxWidget : public QListWidget {
  public:
    ListBoxWidget(QWidget* parent, DWORD style) : QListWidget(parent), style(style) {}
    int quiet = 0;
    const DWORD style;
    std::function<void()> notify;  // LBN_SELCHANGE to the dialog; empty without LBS_NOTIFY

    void Notify() {
        if (quiet == 0 && notify) {
            ++m_notices;
            notify();
        }
    }
    void ContentChanged();

  protected:
    // A line's new text leaves every line where it was (all are one size, none wraps, nothing
    // scrolls sideways): only that line is painted again, not the whole list laid out anew. The
    // first line sets the size of all, so a change there still lays them out.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                     const QList<int>& roles) override {
        if (topLeft == bottomRight && topLeft.row() > 0 && uniformItemSizes() && !isWrapping()) {
            QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
            return;
        }
        QListWidget::dataChanged(topLeft, bottomRight, roles);
    }
    // Qt asks the X server where the pointer is after every scroll, a round trip, to update the
    // line under it; only a list the pointer is over has such a line. The main list scrolls to
    // the running transfer for every installer.
    void verticalScrollbarValueChanged(int value) override {
        if (underMouse() || model()->canFetchMore(rootIndex())) {
            QListWidget::verticalScrollbarValueChanged(value);
        }
    }
    // A list that allows no selection has no colours of an active window: Qt repaints every
    // list when its window is activated or left, which for the prompt's list is twice for each
    // installer. The palette's own difference, if any, still repaints it (QWidget does that).
    bool viewportEvent(QEvent* event) override {
        if ((style & LBS_NOSEL) && (event->type() == QEvent::WindowActivate ||
                                    event->type() == QEvent::WindowDeactivate)) {
            return false;
        }
        return QListWidget::viewportEvent(event);
    }
    // Keys, and typing a line's first letters, move the current line (the focus frame) and never
    // select: only a click, or Space on the current line, acts on a line.
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override {
        const bool mouse = event != nullptr && (event->type() == QEvent::MouseButtonPress ||
                                                event->type() == QEvent::MouseButtonRelease ||
                                                event->type() == QEvent::MouseButtonDblClick ||
                                                event->type() == QEvent::MouseMove);
        if (selectionMode() == QAbstractItemView::SingleSelection && !mouse) {
            return QItemSelectionModel::NoUpdate;
        }
        return QListWidget::selectionCommand(index, event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier &&
            selectionMode() == QAbstractItemView::SingleSelection) {
            event->accept();
            ActOnCurrentLine();
            return;
        }
        QListWidget::keyPressEvent(event);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) {
            event->accept();  // a list box selects with the left button only
            return;
        }
        Clicked(event, [&] { QListWidget::mousePressEvent(event); });
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (!m_reportedOnPress) {
            QListWidget::mouseReleaseEvent(event);
            return;
        }
        // Qt selects an already selected line again on the release; that click has been reported,
        // and what its handler did to the selection stands.
        m_reportedOnPress = false;
        QListWidgetItem* selected = selectedItems().isEmpty() ? nullptr : selectedItems().first();
        ++quiet;
        QListWidget::mouseReleaseEvent(event);
        if (selected != nullptr) {
            setCurrentItem(selected, QItemSelectionModel::ClearAndSelect);
        } else {
            clearSelection();
        }
        --quiet;
    }

  private:
    // Space does what a click on the current line does: it selects the line, and reports it also
    // when it was selected already.
    void ActOnCurrentLine() {
        const QModelIndex line = currentIndex();
        if (!line.isValid()) {
            return;
        }
        const int before = m_notices;
        QPointer<ListBoxWidget> alive(this);
        if (!selectionModel()->isSelected(line)) {
            selectionModel()->select(line, QItemSelectionModel::ClearAndSelect);  // may report
        }
        if (alive && m_notices == before) {
            Notify();
        }
    }

    // Qt selects on the press and reports only a change; a click on the line that is already
    // selected (the running transfer's, which the program keeps selected) must report too. The
    // second click of a double click comes as a press too, before the double-click event.
    void Clicked(const QMouseEvent* event, const std::function<void()>& handle) {
        const int before = m_notices;
        QPointer<ListBoxWidget> alive(this);
        handle();  // may report, and run a message box before it returns
        if (!alive || m_notices != before ||
            selectionMode() != QAbstractItemView::SingleSelection) {
            return;
        }
        QListWidgetItem* line = itemAt(event->position().toPoint());
        if (line == nullptr) {
            return;
        }
        if (line->isSelected()) {
            m_reportedOnPress = true;
            Notify();
        }
    }

    int m_notices = 0;
    bool m_reportedOnPress = false;
};
