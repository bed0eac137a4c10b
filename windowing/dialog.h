// Dialogs: CDialog, a window built from a dialog template, run modal or modeless; the control
// binding of DoDataExchange; and the dialog that help is asked for.
//
// A modal dialog is modal to its owner only, like the message box (windowing/message_box.h): the
// owner is disabled and a nested event loop runs until EndDialog, while other windows stay usable.
// The dialog keys are the layer's own (Enter: the focused push button, else the default push
// button, else OK; Esc: Cancel; F1: help), not Qt's.
#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>

#include "system/types.h"
#include "windowing/message_map.h"
#include "windowing/window.h"

class QEventLoop;
struct DialogTemplate;

// Control binding of DoDataExchange.
class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CWnd* m_pDlgWnd;
    BOOL m_bSaveAndValidate;
};
// Binds `control` to the dialog's control `id`.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

class CDialog : public CWnd {
  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // Shows the dialog modal to its owner (the parent, else the main window) and returns the
    // code given to EndDialog; -1 when it could not be created or the program is ending.
    virtual intptr_t DoModal();
    // A modeless window, hidden unless the template is visible. No owner means the main window.
    virtual BOOL Create(UINT templateId, CWnd* owner = nullptr);
    // Modal: ends the nested loop. Modeless: hides the window.
    void EndDialog(int result);
    virtual BOOL OnInitDialog();
    BOOL UpdateData(BOOL saveAndValidate = TRUE);
    UINT GetTemplateId() const { return m_templateId; }
    bool IsModal() const { return m_modalLoop != nullptr; }

    // Centred on the owner's screen, as a template asking for it is when made.
    void CenterWindow();
    // The keyboard focus to `control`, a control of this dialog.
    void GotoDlgCtrl(CWnd* control);

    // The dialog keys (called by the dialog widget): TRUE when taken.
    BOOL HandleDialogKey(int qtKey);
    void ApplyInitialFocus() override;

  protected:
    virtual void DoDataExchange(CDataExchange*) {}
    virtual void OnOK();
    virtual void OnCancel();
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnHelp();

    CWnd* m_pParentWnd;

  private:
    BOOL CreateFromTemplate(const DialogTemplate* dialog, CWnd* owner, bool forModal);
    UINT m_templateId;
    int m_result = 0;
    bool m_ended = false;
    QEventLoop* m_modalLoop = nullptr;  // the running DoModal's, on its stack
    QPointer<QWidget> m_initialFocus;

    DECLARE_MESSAGE_MAP()
};

// The dialog whose help is being asked for: set while an F1 is handled, else the active window.
CDialog* AfxGetHelpDialog();
