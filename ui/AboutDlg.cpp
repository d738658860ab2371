/*
 * Adds no handlers, so messages get the base dialog's own treatment.
 */
#include "AboutDlg.h"

MESSAGE_MAP_BEGIN(CAboutDlg, CDialog)
MESSAGE_MAP_END()

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX, nullptr) {}

void CAboutDlg::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
}
