#include "AppletOwner.h"

namespace {

constexpr char OWNER_CLASS[] = "MirvaneAppletOwner";

HWND owner = nullptr;
DWORD mirvane = 0;

bool RegisterOwnerClass(HINSTANCE instance)
{
    WNDCLASSA existing{};
    if (::GetClassInfoA(instance, OWNER_CLASS, &existing)) return true;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &::DefWindowProcA;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = OWNER_CLASS;
    return ::RegisterClassA(&windowClass) != 0;
}

}  // namespace

HWND PlaceAppletOwner(const host_protocol::Place& place)
{
    HINSTANCE instance = ::GetModuleHandleA(nullptr);
    // An applet may destroy the window it was given; the next call gets a new one.
    if (!owner || !::IsWindow(owner)) {
        owner = RegisterOwnerClass(instance)
                    ? ::CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, OWNER_CLASS, "Mirvane", WS_POPUP, 0, 0, 0, 0,
                                        nullptr, nullptr, instance, nullptr)
                    : nullptr;
    }
    if (!owner) return nullptr;
    int width = place.right > place.left ? place.right - place.left : 0;
    int height = place.bottom > place.top ? place.bottom - place.top : 0;
    // Never shown: an applet that showed it has it hidden again.
    UINT hide = ::IsWindowVisible(owner) ? SWP_HIDEWINDOW : 0;
    ::SetWindowPos(owner, HWND_TOPMOST, place.left, place.top, width, height,
                   SWP_NOACTIVATE | SWP_NOOWNERZORDER | hide);
    return owner;
}

HWND AppletOwner()
{
    return owner && ::IsWindow(owner) ? owner : nullptr;
}

void TakeTheFront()
{
    // Refused where Mirvane could not give it; nothing waits for it.
    if (HWND window = AppletOwner()) ::SetForegroundWindow(window);
}

void HideAppletOwner()
{
    if (owner && ::IsWindow(owner) && ::IsWindowVisible(owner)) {
        ::SetWindowPos(owner, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER);
    }
}

void SetMirvaneProcess(uint32_t processId)
{
    mirvane = processId;
}

void LetMirvaneToFront()
{
    // Refused where the host may not give it; nothing waits for it.
    if (mirvane) ::AllowSetForegroundWindow(mirvane);
}
