/*
 * Lets a test and the windows it drives share one thread: PumpUntil runs the message loop, and
 * After queues work on thread timers that fire inside that loop or a modal one. RunModal uses
 * After twice, for the script and for the time limit. The window finders walk the system's lists
 * with a callback that fills a search struct and returns FALSE to stop at the first match, so a
 * null handle means that nothing matched.
 */
#include "WindowTesting.h"

#include <cstring>
#include <map>
#include <memory>

namespace testing_support {

namespace {

// Keyed by timer id. An entry lives from After until its timer fires, so whatever an action holds
// by reference must last that long.
std::map<UINT_PTR, std::function<void()>> pendingActions;

// Timers repeat until killed, so the timer goes first. The action is then taken out of the map
// before it runs, because it may itself call After or pump messages.
void CALLBACK RunPendingAction(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    auto found = pendingActions.find(id);
    if (found == pendingActions.end()) return;
    std::function<void()> action = std::move(found->second);
    pendingActions.erase(found);
    action();
}

void DispatchOne(MSG& msg)
{
    // Climbs from the target to the first window that is not a child; beyond that GetParent would
    // go on to an owner. Thread timer messages have no window and go straight to dispatch.
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* window = CWnd::FromHandlePermanent(hwnd);
        if (window && window->PreTranslateMessage(&msg)) return;
        if (!(::GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

struct SearchByTitle {
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchTitle(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<SearchByTitle*>(context);
    if (::IsWindowVisible(hwnd) && WindowTitle(hwnd) == search->title) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void PumpMessages(DWORD milliseconds)
{
    PumpUntil([] { return false; }, milliseconds);
}

bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds)
{
    DWORD start = ::GetTickCount();
    for (;;) {
        if (condition()) return true;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. The condition gets one last look at the deadline.
        if (::GetTickCount() - start >= milliseconds) return condition();
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchOne(msg);
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
}

void After(DWORD delayMs, const std::function<void()>& action)
{
    UINT_PTR id = ::SetTimer(nullptr, 0, delayMs, &RunPendingAction);
    pendingActions[id] = action;
}

INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script, DWORD limitMs)
{
    // Queued before DoModal, which does not return until the dialog has ended.
    After(100, script);
    // The guard may fire after this call has returned; it then finds the
    // flag set and leaves the dialog object, which may be gone, alone.
    auto finished = std::make_shared<bool>(false);
    After(limitMs, [&dialog, finished] {
        if (!*finished && dialog.m_hWnd) dialog.EndDialog(-2);
    });
    INT_PTR result = dialog.DoModal();
    *finished = true;
    return result;
}

HWND FindThreadWindow(const char* title)
{
    SearchByTitle search{title, nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &MatchTitle, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string WindowTitle(HWND hwnd)
{
    char title[1024] = "";
    ::GetWindowTextA(hwnd, title, sizeof title);
    return title;
}

namespace {

struct MenuSearch {
    HWND found;
};

BOOL CALLBACK MatchOpenMenu(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<MenuSearch*>(context);
    char name[64] = "";
    ::GetClassNameA(hwnd, name, sizeof name);
    // "#32768" is the system's window class for popup menus.
    if (!::IsWindowVisible(hwnd) || std::strcmp(name, "#32768") != 0) return TRUE;
    search->found = hwnd;
    return FALSE;
}

}  // namespace

HWND OpenMenuWindow()
{
    MenuSearch search{nullptr};
    ::EnumThreadWindows(::GetCurrentThreadId(), &MatchOpenMenu, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void PostKey(HWND hwnd, UINT key)
{
    // Bits 16 to 23 carry the scan code and the low bits a repeat count of 1. Enter, scan code
    // 0x1C, gives 0x001C0001 for the press and 0xC01C0001 for the release, whose top two bits say
    // the key was down and is going up.
    LPARAM scanCode = static_cast<LPARAM>(::MapVirtualKeyA(key, MAPVK_VK_TO_VSC)) << 16;
    ::PostMessageA(hwnd, WM_KEYDOWN, key, scanCode | 1);
    ::PostMessageA(hwnd, WM_KEYUP, key, scanCode | static_cast<LPARAM>(0xC0000001u));
}

std::vector<std::string> ListEntries(HWND list)
{
    std::vector<std::string> entries;
    int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        int length = static_cast<int>(::SendMessageA(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0));
        // One byte more than the length, for the terminator. A length of 0 or LB_ERR (-1) gives an
        // empty entry.
        std::string text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
        if (length > 0) ::SendMessageA(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&text[0]));
        text.resize(std::strlen(text.c_str()));
        entries.push_back(text);
    }
    return entries;
}

std::string ToolText(HWND tooltip, HWND owner, HWND tool)
{
    char text[1024] = "";
    TOOLINFOA info{};
    // The V2 size leaves out the structure's last field, which older common controls do not know.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = owner;
    info.uId = reinterpret_cast<UINT_PTR>(tool);
    info.lpszText = text;
    ::SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    return text;
}

namespace {

struct DialogSearch {
    DWORD processId;
    int controlId;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<DialogSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    char className[64] = "";
    ::GetClassNameA(hwnd, className, sizeof className);
    // "#32770" is the system's dialog class; the control id then tells the wanted dialog from
    // others of the same process.
    if (processId != search->processId || std::string(className) != "#32770" ||
        !::GetDlgItem(hwnd, search->controlId)) {
        return TRUE;
    }
    search->found = hwnd;
    return FALSE;
}

}  // namespace

HWND FindDialogOfProcess(DWORD processId, int controlId)
{
    DialogSearch search{processId, controlId, nullptr};
    ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace testing_support
