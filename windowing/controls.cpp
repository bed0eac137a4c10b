/*
 * Turns dialog template items into Qt widgets and lets the list and progress classes drive those
 * widgets afterwards. CreateControlWidget picks a builder by the item's kind and stamps the widget
 * with its template id. Clicks and selection changes travel back as WM_COMMAND through the
 * dialog's HandleWidgetEvent. The CListBox and CProgressCtrl methods fetch their widget anew on
 * each call and return an error or neutral value when it is absent or of another type. Code that
 * changes list lines holds a Quiet guard during the change and then calls ContentChanged, which
 * keeps the accessible texts in step.
 */
#include "windowing/controls.h"

#include <QAnyStringView>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStringList>
#include <QUtf8StringView>
#include <QVariant>
#include <algorithm>

#include "system/translate.h"
#include "windowing/dialog_template.h"
#include "windowing/icon_handle.h"
#include "windowing/list_box_widget.h"
#include "windowing/list_line_delegate.h"
#include "windowing/list_lines.h"
#include "windowing/paint.h"
#include "windowing/resources.h"
#include "windowing/win_types.h"

// Rebuilds the whole text from the current lines, so it has to run after each change to them: "A"
// and "B" give "A, B", and an emptied list clears what was there before. A button added to the
// dialog later gets its description only at the next call.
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

namespace {

// Keys of Qt dynamic properties, written while the widgets are built and read back by ControlIdOf
// and IsDefaultPushButton. Writer and reader must share the same key, as a property that is not
// found merely reads as an invalid value.
const char* const kIdProperty = "plumwickControlId";
const char* const kDefaultProperty = "plumwickDefaultButton";

// The list box's widget, when `index` names one of its lines.
ListBoxWidget* ListWithLine(const CWnd& box, int index) {
    // The cast gives null both for a missing widget and for one of another type, so callers need a
    // single null check. An index of -1 is refused here, which is why InsertString and SetCurSel,
    // where -1 has a meaning, do their own checks.
    auto* list = dynamic_cast<ListBoxWidget*>(box.GetWidget());
    return list != nullptr && index >= 0 && index < list->count() ? list : nullptr;
}

// Marks a change as the program's own for as long as the guard lives. It counts instead of setting
// a flag, so an inner guard that ends does not lift an outer one. Create it before touching the
// list, because Qt emits selection signals from inside the changing call, and the list must
// outlive it.
struct Quiet {
    explicit Quiet(ListBoxWidget* list) : list(list) { ++list->quiet; }
    ~Quiet() { --list->quiet; }
    ListBoxWidget* list;
};

// Text with '&' access-key marks as a label shows it: "&&" is one ampersand.
QString WithoutAccessMarks(const char* text) {
    QString in = QString::fromLocal8Bit(text);
    QString out;
    // A mark is dropped and the character after it is copied unseen, so the second of two marks
    // survives: "Save && &Exit" becomes "Save & Exit". A single mark at the very end has nothing
    // to introduce and is kept.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'&' && i + 1 < in.size()) {
            ++i;
        }
        out += in[i];
    }
    return out;
}

QWidget* CreateButton(const DialogItem& item, QWidget* parent, CWnd* dialog) {
    const int id = item.id;
    auto* button = new QPushButton(QString::fromUtf8(Translated(item.text)), parent);
    // The dialog widget does Enter itself, the way a dialog box does.
    button->setAutoDefault(false);
    button->setDefault(false);
    // The low four bits hold one button type as a number, so they are compared as a whole rather
    // than tested bit by bit. The answer is stored as a property because Qt's own default flag is
    // switched off above; the dialog's Enter handling looks it up through IsDefaultPushButton.
    button->setProperty(kDefaultProperty, (item.style & 0xF) == BS_DEFPUSHBUTTON);
    // The id is copied into the lambda, so the template item is not needed after this call. The
    // dialog is held as a plain pointer and must stay valid while the button can still be clicked.
    // With the button as context object, the connection ends when the button is destroyed.
    QObject::connect(button, &QPushButton::clicked, button, [dialog, id] {
        dialog->HandleWidgetEvent(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED));
    });
    return button;
}

QWidget* CreateListBox(const DialogItem& item, QWidget* parent, CWnd* dialog) {
    const int id = item.id;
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
    // The callback and the signal connection are set up together, and only for a template that
    // asks for notifications.
    if (item.style & LBS_NOTIFY) {
        list->notify = [dialog, id] {
            dialog->HandleWidgetEvent(WM_COMMAND, MAKEWPARAM(id, LBN_SELCHANGE));
        };
        QObject::connect(list, &QListWidget::itemSelectionChanged, list,
                         [list] { list->Notify(); });
    }
    ShowCutLinesWhole(list);
    return list;
}

QWidget* CreateProgressBar(const DialogItem& item, QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 100);
    // A new QProgressBar starts below its minimum, with no value set. Setting 0 makes GetPos and
    // the first SetPos report 0 instead of -1.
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
    return bar;
}

QWidget* CreateStatic(const DialogItem& item, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The low five bits are one number naming the kind of static, hence the mask and the
    // comparison. When the icon cannot be loaded, the label simply stays empty.
    if ((item.style & 0x1F) == SS_ICON) {
        if (HICON icon = LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(item.iconId))) {
            // An icon static shows the icon at its own size, not the item's; on a high-density
            // screen from the larger image.
            const int size = GetSystemMetrics(SM_CXICON);
            // The size is in logical pixels and the ratio scales the image: a size of 32 at a
            // ratio of 2 asks for 64 device pixels.
            label->setPixmap(icon->icon.pixmap(QSize(size, size), label->devicePixelRatioF()));
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        }
    } else {
        label->setText(StaticTextOf(item));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }
    return label;
}

}  // namespace

QWidget* CreateControlWidget(const DialogItem& item, QWidget* parent, CWnd* dialog) {
    QWidget* widget = nullptr;
    switch (item.kind) {
        case ControlClass::Button:
            widget = CreateButton(item, parent, dialog);
            break;
        case ControlClass::ListBox:
            widget = CreateListBox(item, parent, dialog);
            break;
        case ControlClass::Progress:
            widget = CreateProgressBar(item, parent);
            break;
        case ControlClass::Static:
            widget = CreateStatic(item, parent);
            break;
    }
    // Set in one place for all kinds, so that ControlIdOf works on whatever a builder returned.
    widget->setProperty(kIdProperty, item.id);
    return widget;
}

QString StaticTextOf(const DialogItem& item) {
    // A template's text is the program's own: shown in the user's language.
    const char* text = Translated(item.text);
    return (item.style & SS_NOPREFIX) ? QString::fromUtf8(text) : WithoutAccessMarks(text);
}

// Returns 0 for null and for a widget without the property, so a control whose template id is 0
// cannot be told from either.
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
    // An index equal to the count is valid and appends, just as -1 does. With three lines, -1 and
    // 3 both insert at position 3, while -2 and 4 give LB_ERR.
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
    // Compared as they are: the main list is rewritten twice for every installer, and most of
    // its lines stay as they were. Qt's local 8-bit encoding is UTF-8.
    const char* const bytes = text != nullptr ? text : "";
    QListWidgetItem* line = list->item(index);
    if (!QAnyStringView::equal(line->text(), QUtf8StringView(bytes))) {
        Quiet quiet(list);
        line->setText(QString::fromLocal8Bit(bytes));
        // The accessible texts are refreshed before the change is announced. Both happen only when
        // the text differs, so rewriting a line with the same words stays silent.
        list->ContentChanged();
        AnnounceLineChange(list, index);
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
        // Any index without a line clears the selection, but only -1 counts as success: with three
        // lines, -1 returns 0 and 3 returns LB_ERR, and nothing is selected after either.
        list->clearSelection();
        return index == -1 ? 0 : LB_ERR;
    }
    // Goes through the selection model because QListWidget's setCurrentRow would move the current
    // line as well.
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
    // NoUpdate is what keeps the selection untouched while the current line moves.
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
    // The list allows at most one selected line, so the first is the only one.
    return selected.isEmpty() ? LB_ERR : list->row(selected.first());
}

int CListBox::GetCount() const {
    auto* list = dynamic_cast<ListBoxWidget*>(GetWidget());
    return list == nullptr ? LB_ERR : list->count();
}

// An empty result can also be a line that is itself empty; compare the index with GetCount to tell
// the two apart.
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
    // The clamped value is compared, so repeated overshoots cost nothing: from 40, SetPos(150)
    // shows 100 and returns 40, and a second SetPos(150) returns 100 without touching the bar.
    if (shown == previous) {
        return previous;
    }
    // Updates are already held elsewhere, so only the value is set; going on to enable them below
    // would interfere with that hold.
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
