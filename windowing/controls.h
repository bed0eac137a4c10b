// Controls of a dialog, bound to the widgets its template built (DDX_Control).
#pragma once

#include <QString>
#include <string>

#include "windowing/window.h"

constexpr int LB_ERR = -1;

// A list of text lines. Changes made here never notify the dialog; LBN_SELCHANGE reports only
// the user: every click on a line (also on the line already selected, as a single-selection list
// box notifies) and Space on the current line, which does what a click on it does. The other keys
// only move the current line (the caret, shown by a focus frame), which the program's selection
// leaves where it is.
//
// A list that allows no selection (LBS_NOSEL) only shows something: its lines are its accessible
// name, and describe its dialog and the dialog's push buttons, so a screen reader on a button
// also tells what the dialog is about.
class CListBox : public CWnd {
  public:
    int InsertString(int index, const char* text);  // -1 appends; the position, or LB_ERR
    // The line's new text, set only where it differs, so a list rewritten line by line lays out
    // and repaints just the lines that changed. The position, or LB_ERR when there is none.
    int SetString(int index, const char* text);
    void ResetContent();
    int SetCurSel(int index);      // -1 selects nothing; LB_ERR when no line was selected
    int GetCurSel() const;         // LB_ERR when no line is selected
    int SetCaretIndex(int index);  // moves the current line without selecting; LB_ERR if none
    int GetCaretIndex() const;     // the current line, LB_ERR when there is none
    int GetCount() const;
    std::string GetText(int index) const;  // empty when there is no such line
};

// A bar showing 0 to 100; a position outside the range shows at the nearest end.
class CProgressCtrl : public CWnd {
  public:
    int SetPos(int position);  // the previous position
    int GetPos() const;
};

struct DialogItem;
// Makes the widget for one template item, reporting to `dialog`; used by BuildDialogWidgets.
QWidget* CreateControlWidget(const DialogItem& item, QWidget* parent, CWnd* dialog);
// The text a static item shows: '&' access-key marks removed unless SS_NOPREFIX.
QString StaticTextOf(const DialogItem& item);
// TRUE for a template's default push button (BS_DEFPUSHBUTTON).
bool IsDefaultPushButton(const QWidget* control);
