#include "EnableDlg.h"

#include <initializer_list>
#include <string>

#include "ui/AppletViewerDlg.h"

MESSAGE_MAP_BEGIN(CEnableDlg, CUserInputDlg)
MAP_COMMAND(IDC_ENABLE_APPLET, OnEnableApplet)
MESSAGE_MAP_END()

namespace {

// The string resource with each "%s" replaced by the next of the texts.
std::string FillIn(UINT stringId, std::initializer_list<std::string> texts)
{
    CString pattern;
    pattern.LoadString(stringId);
    std::string text = static_cast<const char*>(pattern);
    size_t at = 0;
    for (const std::string& fill : texts) {
        at = text.find("%s", at);
        if (at == std::string::npos) break;
        text.replace(at, 2, fill);
        // Stepping over the inserted text keeps a "%s" inside a file name from being filled by the
        // next text.
        at += fill.size();
    }
    return text;
}

std::string FileNameOf(const std::string& path)
{
    // Without a backslash the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // returned.
    return path.substr(path.find_last_of('\\') + 1);
}

// The system's own words for the error, without the line end it brings.
std::string SystemText(DWORD error)
{
    char text[512] = "";
    DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                    sizeof text, nullptr);
    // A failed lookup returns length 0, which leads to the numbered text below.
    std::string result(text, length);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' ')) {
        result.pop_back();
    }
    if (result.empty()) result = "error " + std::to_string(error) + ".";
    return result;
}

}  // namespace

CEnableDlg::CEnableDlg(CWnd* mainWindow) : CUserInputDlg(IDD_ENABLE_DIALOG, mainWindow) {}

void CEnableDlg::DoDataExchange(CDataExchange* exchange)
{
    CUserInputDlg::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_DISABLED_LIST, m_disabled);
    DDX_Control(exchange, IDC_ENABLE_REASON, m_reason);
}

BOOL CEnableDlg::OnInitDialog()
{
    CUserInputDlg::OnInitDialog();
    std::vector<std::string> notModules;
    m_modules = DisabledModulesToEnable(&notModules);
    for (const DisabledModule& module : m_modules) m_disabled.AddString(DescribeDisabledModule(module).c_str());
    // A record whose file is no applet module was not written by a Delete:
    // the user sees which files Enable leaves alone.
    if (!notModules.empty()) {
        std::string files;
        for (const std::string& path : notModules) files += (files.empty() ? "" : ", ") + FileNameOf(path);
        m_reason.SetWindowText(FillIn(IDS_ENABLE_NOT_OFFERED, {files}).c_str());
    }
    FitListWidth();
    if (!m_modules.empty()) m_disabled.SetCurSel(0);
    if (CWnd* enable = GetDlgItem(IDC_ENABLE_APPLET)) enable->EnableWindow(!m_modules.empty());
    return TRUE;
}

void CEnableDlg::OnEnableApplet()
{
    // A rename runs with the program's rights: another program's click or
    // command to the button renames nothing.
    if (!IsUserInput()) return;
    int index = m_disabled.GetCurSel();
    if (index < 0 || index >= static_cast<int>(m_modules.size())) return;
    DisabledModule module = m_modules[static_cast<size_t>(index)];
    // The line the user chose must still say what it stands for: another
    // program can rewrite the list's lines, and the user's own click on a
    // line it rewrote would enable the file behind it.
    char line[1024] = "";
    int length = static_cast<int>(m_disabled.SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index)));
    if (m_disabled.GetCount() != static_cast<int>(m_modules.size()) || length < 0 ||
        length >= static_cast<int>(sizeof line)) {
        return;
    }
    m_disabled.SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(line));
    if (DescribeDisabledModule(module) != line) return;
    DWORD error = ERROR_SUCCESS;
    EnableOutcome outcome = EnableDisabledModule(module, &error);
    if (outcome == EnableOutcome::Enabled || outcome == EnableOutcome::Gone || outcome == EnableOutcome::Replaced ||
        outcome == EnableOutcome::NotModule) {
        RemoveLine(index);
    }
    ShowReason(outcome, module, error);
    // The applet goes back to its place in the list, as after a Delete.
    if (outcome == EnableOutcome::Enabled && m_pParentWnd && m_pParentWnd->m_hWnd) {
        m_pParentWnd->SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    }
}

void CEnableDlg::RemoveLine(int index)
{
    m_modules.erase(m_modules.begin() + index);
    m_disabled.SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index));
    int count = m_disabled.GetCount();
    // The next line moves up into the selection: removing 0 of 3 selects 0 again, while removing 2
    // of 3 leaves two lines and selects 1.
    if (count > 0) m_disabled.SetCurSel(index < count ? index : count - 1);
    FitListWidth();
    if (count == 0) {
        // The button that had the focus is greyed: Close takes it, and Enter.
        if (CWnd* close = GetDlgItem(IDCANCEL)) {
            SendMessage(DM_SETDEFID, IDCANCEL);
            ::SetFocus(close->m_hWnd);
        }
        if (CWnd* enable = GetDlgItem(IDC_ENABLE_APPLET)) enable->EnableWindow(FALSE);
    }
}

void CEnableDlg::FitListWidth()
{
    // Measured from the dialog's average character width, four dialog units,
    // with room to spare for wide letters: measuring the text itself would
    // need a library the program does not otherwise import.
    size_t longest = 0;
    for (const DisabledModule& module : m_modules) {
        size_t length = DescribeDisabledModule(module).size();
        if (length > longest) longest = length;
    }
    RECT character{0, 0, 4, 8};
    ::MapDialogRect(m_hWnd, &character);
    // With 8 pixels to a character, a longest line of 40 gives 40 * 8 * 5 / 4 = 400 pixels, a
    // quarter more than the average width.
    m_disabled.SendMessage(LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(longest) * character.right * 5 / 4);
}

void CEnableDlg::ShowReason(EnableOutcome outcome, const DisabledModule& module, DWORD error)
{
    std::string file = FileNameOf(module.path);
    std::string original = file + ".cpl";
    std::string reason;
    switch (outcome) {
        case EnableOutcome::Enabled:
            break;
        case EnableOutcome::NeedsAdministrator:
            reason = FillIn(IDS_ENABLE_NEEDS_ADMINISTRATOR, {original});
            break;
        case EnableOutcome::NameTaken:
            reason = FillIn(IDS_ENABLE_NAME_TAKEN, {original, original});
            break;
        case EnableOutcome::InUse:
            reason = FillIn(IDS_ENABLE_IN_USE, {original, file});
            break;
        case EnableOutcome::Gone:
            reason = FillIn(IDS_ENABLE_GONE, {original, file});
            break;
        case EnableOutcome::Replaced:
            reason = FillIn(IDS_ENABLE_REPLACED, {original, file});
            break;
        case EnableOutcome::NotModule:
            reason = FillIn(IDS_ENABLE_NOT_MODULE, {original, file});
            break;
        case EnableOutcome::Failed:
            reason = FillIn(IDS_ENABLE_FAILED, {original, SystemText(error)});
            break;
    }
    m_reason.SetWindowText(reason.c_str());
}
