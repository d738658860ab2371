// CDataExchange and DDX_Control: what a dialog's DoDataExchange works with.
#pragma once

#include "Win32.h"

class CWnd;

class CDataExchange {
public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate) : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}

    CWnd* m_pDlgWnd;
    // TRUE when values go from the controls to the members (OnOK).
    BOOL m_bSaveAndValidate;
};

// Binds control to the dialog's control id the first time it is exchanged
// (in either direction) by subclassing the control window; later exchanges
// leave the binding as it is.
void DDX_Control(CDataExchange* exchange, int id, CWnd& control);
