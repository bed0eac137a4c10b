#include "windowing/controls.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <functional>

#include "system/translate.h"
#include "windowing/dialog_template.h"
#include "windowing/icon_handle.h"
#include "windowing/list_line_delegate.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

namespace {

const char* const kIdProperty = "plumwickControlId";
const char* const kDefaultProperty = "plumwickDefaultButton";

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

void ListBoxWidget::ContentChanged() {
    if (!(style & LBS_NOSEL)) {
        return;
    }
    QStringList lines;
    for (int i = 0; i < count(); ++i) {
        lines << item(i)->text();
    }
    const QString shown = lines.join(QStringLiteral(", "));
    setAccessibleName(shown);
    if (QWidget* dialog = parentWidget()) {
        dialog->setAccessibleDescription(shown);
        for (QPushButton* button :
             dialog->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            button->setAccessibleDescription(shown);
        }
    }
}

// The list box's widget, when `index` names one of its lines.
ListBoxWidget* ListWithLine(const CWnd& box, int index) {
    auto* list = dynamic_cast<ListBoxWidget*>(box.GetWidget());
    return list != nullptr && index >= 0 && index < list->count() ? list : nullptr;
}

struct Quiet {
    explicit Quiet(ListBoxWidget* list) : list(list) { ++list->quiet; }
    ~Quiet() { --list->quiet; }
    ListBoxWidget* list;
};

// Text with '&' access-key marks as a label shows it: "&&" is one ampersand.
QString WithoutAccessMarks(const char* text) {
    QString in = QString::fromLocal8Bit(text);
    QString out;
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'&' && i + 1 < in.size()) {
            ++i;
        }
        out += in[i];
    }
    return out;
}

}  // namespace

QWidget* CreateControlWidget(const DialogItem& item, QWidget* parent, CWnd* dialog) {
    QWidget* widget = nullptr;
    const int id = item.id;
    switch (item.kind) {
        case ControlClass::Button: {
            auto* button = new QPushButton(QString::fromUtf8(Translated(item.text)), parent);
            // The dialog widget does Enter itself, the way a dialog box does.
            button->setAutoDefault(false);
            button->setDefault(false);
            button->setProperty(kDefaultProperty, (item.style & 0xF) == BS_DEFPUSHBUTTON);
            QObject::connect(button, &QPushButton::clicked, button, [dialog, id] {
                dialog->HandleWidgetEvent(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED));
            });
            widget = button;
            break;
        }
        case ControlClass::ListBox: {
            auto* list = new ListBoxWidget(parent, item.style);
            list->setSelectionMode((item.style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                                                            : QAbstractItemView::SingleSelection);
            list->setVerticalScrollBarPolicy((item.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                                       : Qt::ScrollBarAlwaysOff);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            list->setFrameShape((item.style & WS_BORDER) ? QFrame::Box : QFrame::NoFrame);
            list->setFrameShadow(QFrame::Plain);
            list->setLineWidth(1);
            list->setUniformItemSizes(true);
            list->setTextElideMode(Qt::ElideNone);
            list->setItemDelegate(new ListLineDelegate(list));
            if (item.style & LBS_NOTIFY) {
                list->notify = [dialog, id] {
                    dialog->HandleWidgetEvent(WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE));
                };
                QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                                 [list] { list->Notify(); });
            }
            widget = list;
            break;
        }
        case ControlClass::Progress: {
            auto* bar = new QProgressBar(parent);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            if (!(item.style & PBS_SMOOTH)) {
                // Segmented: blocks of the highlight colour with gaps, sized from the font.
                bar->setStyleSheet(QStringLiteral(
                    "QProgressBar { border: 1px solid palette(mid); background: palette(base);"
                    " padding: 1px; }"
                    "QProgressBar::chunk { background: palette(highlight); width: 0.6em;"
                    " margin-right: 2px; }"));
            }
            widget = bar;
            break;
        }
        case ControlClass::Static: {
            auto* label = new QLabel(parent);
            if ((item.style & 0x1F) == SS_ICON) {
                if (HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(item.iconId))) {
                    // An icon static shows the icon at its own size, not the item's; on a
                    // high-density screen from the larger image.
                    const int size = GetSystemMetrics(SM_CXICON);
                    label->setPixmap(
                        icon->icon.pixmap(QSize(size, size), label->devicePixelRatioF()));
                    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                }
            } else {
                label->setText(StaticTextOf(item));
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            }
            widget = label;
            break;
        }
    }
    widget->setProperty(kIdProperty, id);
    return widget;
}

QString StaticTextOf(const DialogItem& item) {
    // A template's text is the program's own: shown in the user's language.
    const char* text = Translated(item.text);
    return (item.style & SS_NOPREFIX) ? QString::fromUtf8(text) : WithoutAccessMarks(text);
}

int ControlIdOf(const QWidget* control) {
    if (control == nullptr) {
        return 0;
    }
    QVariant id = control->property(kIdProperty);
    return id.isValid() ? id.toInt() : 0;
}

bool IsDefaultPushButton(const QWidget* control) {
    return control != nullptr && control->property(kDefaultProperty).toBool();
}

int CListBox::InsertString(int index, const char* text) {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    if (list == nullptr || index < -1 || index > list->count()) {
        return LB_ERR;
    }
    Quiet quiet(list);
    if (index == -1) {
        index = list->count();
    }
    list->insertItem(index, QString::fromLocal8Bit(text));
    list->ContentChanged();
    return index;
}

int CListBox::SetString(int index, const char* text) {
    ListBoxWidget* list = ListWithLine(*this, index);
    if (list == nullptr) {
        return LB_ERR;
    }
    const QString shown = QString::fromLocal8Bit(text);
    if (QListWidgetItem* line = list->item(index); line->text() != shown) {
        Quiet quiet(list);
        line->setText(shown);
        list->ContentChanged();
    }
    return index;
}

void CListBox::ResetContent() {
    if (auto* list = dynamic_cast<ListBoxWidget*>(GetWidget())) {
        Quiet quiet(list);
        list->clear();
        list->ContentChanged();
    }
}

int CListBox::SetCurSel(int index) {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    if (list == nullptr || list->selectionMode() == QAbstractItemView::NoSelection) {
        return LB_ERR;
    }
    Quiet quiet(list);
    // The current line is the keyboard's place; the program's selection leaves it where it is.
    if (index < 0 || index >= list->count()) {
        list->clearSelection();
        return index == -1 ? 0 : LB_ERR;
    }
    list->selectionModel()->select(list->model()->index(index, 0),
                                   QItemSelectionModel::ClearAndSelect);
    list->scrollToItem(list->item(index));
    return index;
}

int CListBox::SetCaretIndex(int index) {
    ListBoxWidget* list = ListWithLine(*this, index);
    if (list == nullptr) {
        return LB_ERR;
    }
    Quiet quiet(list);
    list->selectionModel()->setCurrentIndex(list->model()->index(index, 0),
                                            QItemSelectionModel::NoUpdate);
    return 0;
}

int CListBox::GetCaretIndex() const {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    return list == nullptr || list->currentRow() < 0 ? LB_ERR : list->currentRow();
}

int CListBox::GetCurSel() const {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    if (list == nullptr) {
        return LB_ERR;
    }
    QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? LB_ERR : list->row(selected.first());
}

int CListBox::GetCount() const {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    return list == nullptr ? LB_ERR : list->count();
}

std::string CListBox::GetText(int index) const {
    const ListBoxWidget* list = ListWithLine(*this, index);
    return list == nullptr ? std::string() : list->item(index)->text().toStdString();
}

int CProgressCtrl::SetPos(int position) {
    auto* bar = qobject_cast<QProgressBar*>(GetWidget());
    if (bar == nullptr) {
        return 0;
    }
    const int previous = bar->value();
    // Qt ignores a value outside the range; the bar shows it at the nearest end instead.
    const int shown = std::clamp(position, bar->minimum(), bar->maximum());
    if (shown == previous) {
        return previous;
    }
    if (!bar->updatesEnabled()) {
        bar->setValue(shown);
        return previous;
    }
    // QProgressBar::setValue repaints at once: a whole paint and flush on the window's thread for
    // each notice. With updates held it only takes the value (and tells assistive technology);
    // enabling them again asks for a paint, which Qt merges with any other until the loop turns.
    bar->setUpdatesEnabled(false);
    bar->setValue(shown);
    bar->setUpdatesEnabled(true);
    return previous;
}

int CProgressCtrl::GetPos() const {
    auto* bar = qobject_cast<QProgressBar*>(GetWidget());
    return bar == nullptr ? 0 : bar->value();
}
