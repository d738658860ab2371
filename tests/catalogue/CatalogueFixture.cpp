#include "CatalogueFixture.h"

using namespace testing_support;

namespace {
// The hook procedure gets no pointer of its own, so it finds its recorder here; one recorder can
// be active at a time.
TitleRecorder* activeRecorder = nullptr;
}

TitleRecorder::TitleRecorder(HWND window) : m_window(window)
{
    activeRecorder = this;
    m_hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &TitleRecorder::Hook, nullptr, ::GetCurrentThreadId());
}

TitleRecorder::~TitleRecorder()
{
    ::UnhookWindowsHookEx(m_hook);
    activeRecorder = nullptr;
}

LRESULT CALLBACK TitleRecorder::Hook(int code, WPARAM wParam, LPARAM lParam)
{
    auto* message = reinterpret_cast<CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && activeRecorder && message->hwnd == activeRecorder->m_window &&
        message->message == WM_SETTEXT && message->lParam) {
        // Sent from a host, the text may come as UTF-16.
        const char* text = reinterpret_cast<const char*>(message->lParam);
        if (text[0] != '\0' && text[1] == '\0') {
            char narrow[1024] = "";
            ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text), -1, narrow, sizeof narrow, nullptr,
                                  nullptr);
            activeRecorder->titles.push_back(narrow);
        } else {
            activeRecorder->titles.push_back(text);
        }
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

void CatalogueCase::TearDown()
{
    if (dialog.m_hWnd) dialog.DestroyWindow();
    recorder.reset();
    AfxGetApp()->m_pMainWnd = nullptr;
}

void CatalogueCase::StartDialog()
{
    AfxGetApp()->m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    recorder = std::make_unique<TitleRecorder>(dialog.m_hWnd);
}

void CatalogueCase::StartAndScan()
{
    StartDialog();
    WaitForScan();
}

void CatalogueCase::WaitForScan(DWORD limitMs)
{
    size_t from = recorder->titles.size();
    bool ended = PumpUntil(
        [&] {
            for (size_t i = from; i + 1 < recorder->titles.size(); ++i) {
                if (recorder->titles[i] == "Mirvane - Loading files..." && recorder->titles[i + 1] == "Mirvane - Ready")
                    return true;
            }
            return false;
        },
        limitMs);
    ASSERT_TRUE(ended) << "no scan ended";
}

void CatalogueCase::OpenAndWait()
{
    size_t from = recorder->titles.size();
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_DBLCLK),
                       reinterpret_cast<LPARAM>(dialog.m_list.m_hWnd));
    bool ended = PumpUntil(
        [&] {
            bool opening = false;
            for (size_t i = from; i < recorder->titles.size(); ++i) {
                if (recorder->titles[i] == "Mirvane - Opening...") opening = true;
                if (opening && recorder->titles[i] == "Mirvane - Ready") return true;
            }
            return false;
        },
        20000);
    ASSERT_TRUE(ended) << "the open did not end";
}

std::vector<std::string> CatalogueCase::Entries() const
{
    return ListEntries(dialog.m_list.m_hWnd);
}

void CatalogueCase::Select(const std::string& entry)
{
    int index = static_cast<int>(dialog.m_list.SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                           reinterpret_cast<LPARAM>(entry.c_str())));
    ASSERT_GE(index, 0) << entry;
    dialog.m_list.SetCurSel(index);
}

std::vector<std::string> CatalogueCase::Calls(const std::string& module) const
{
    return AppletLogCalls(log.Read(), module);
}

std::string CatalogueCase::TooltipText() const
{
    return ToolText(dialog.m_tooltip.m_hWnd, dialog.m_hWnd, dialog.m_list.m_hWnd);
}

std::vector<std::string> ScanCalls(int count, bool dynamic)
{
    // With a count of 1 and dynamic set the list has five lines: these three, then CPL_INQUIRE and
    // CPL_NEWINQUIRE for applet 0.
    std::vector<std::string> calls = {"attach 0 0 0", "CPL_INIT hwnd 0 0", "CPL_GETCOUNT hwnd 0 0"};
    for (int j = 0; j < count; ++j) {
        calls.push_back("CPL_INQUIRE hwnd " + std::to_string(j) + " ptr");
        if (dynamic) calls.push_back("CPL_NEWINQUIRE hwnd " + std::to_string(j) + " ptr");
    }
    return calls;
}
