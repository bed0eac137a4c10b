// Message maps: a table of handlers per window class, each with its base class's table behind it.
//
// CWnd::WindowProc looks a message up in the table of the window's own class first, then in each
// base's table in turn; what no entry takes goes to DefWindowProc. A class declares its table with
// DECLARE_MESSAGE_MAP() and fills it between BEGIN_MESSAGE_MAP and END_MESSAGE_MAP with the ON_*
// entries. Each entry casts the window to the class that declared the table (ThisClass), so a
// handler is a plain member function of that class.
#pragma once

#include "system/types.h"
#include "windowing/win_types.h"

class CWnd;

enum class AfxSig { End, Message, Command, SysCommand, Paint, QueryDragIcon, Close };

struct AFX_MSGMAP_ENTRY {
    AfxSig kind;
    UINT message;  // for Message
    UINT code;     // for Command: the notification code
    UINT id;       // for Command: the control or command id
    LRESULT (*handler)(CWnd* window, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*getBaseMap)();
    const AFX_MSGMAP_ENTRY* entries;
};

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)          \
    const AFX_MSGMAP* theClass::GetMessageMap() const { \
        return GetThisMessageMap();                     \
    }                                                   \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {   \
        using ThisClass = theClass;                     \
        using TheBaseClass = baseClass;                 \
        static const AFX_MSGMAP_ENTRY entries[] = {
#define END_MESSAGE_MAP()                                                      \
    { AfxSig::End, 0, 0, 0, nullptr }                                          \
    }                                                                          \
    ;                                                                          \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries}; \
    return &map;                                                               \
    }

// LRESULT fn(WPARAM, LPARAM)
#define ON_MESSAGE(message, fn)                                                     \
    {AfxSig::Message, message, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { \
         return static_cast<ThisClass*>(w)->fn(wp, lp);                             \
     }},
// void fn(), for a notification code from control `id`
#define ON_CONTROL(code, id, fn)                                            \
    {AfxSig::Command, 0, code, id, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->fn();                                  \
         return 0;                                                          \
     }},
#define ON_COMMAND(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
// void OnSysCommand(UINT id, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                   \
    {AfxSig::SysCommand, WM_SYSCOMMAND, 0, 0, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnSysCommand(static_cast<UINT>(wp), lp);                \
         return 0;                                                                           \
     }},
// void OnPaint()
#define ON_WM_PAINT()                                                        \
    {AfxSig::Paint, WM_PAINT, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnPaint();                              \
         return 0;                                                           \
     }},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                \
    {AfxSig::QueryDragIcon, WM_QUERYDRAGICON, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         return reinterpret_cast<LRESULT>(static_cast<ThisClass*>(w)->OnQueryDragIcon());    \
     }},
// void OnClose()
#define ON_WM_CLOSE()                                                        \
    {AfxSig::Close, WM_CLOSE, 0, 0, [](CWnd* w, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(w)->OnClose();                              \
         return 0;                                                           \
     }},
