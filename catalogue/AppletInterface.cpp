#include "AppletInterface.h"

#include <cstring>
#include <vector>

#include "containment/AppletCode.h"
#include "containment/AppletGuard.h"
#include "containment/AppletThreadState.h"
#include "containment/AppletWindows.h"
#include "containment/AppletWatchdog.h"

namespace {

struct WindowFault {
    HMODULE module;
    DWORD code;
};
// Faults of windows whose module has a call in progress, for that call.
std::vector<WindowFault> windowFaults;
bool windowFaultsWatched = false;
AppletWindowFaultHandler idleHandler = nullptr;

void OnWindowFault(HMODULE module, DWORD code)
{
    if (IsAppletCallInProgress(module)) {
        windowFaults.push_back({module, code});
    } else if (idleHandler) {
        idleHandler(module, code);
    }
}

// Copies an ANSI field that may lack its terminator, ending it within the field.
void CopyNarrowField(char* target, size_t targetSize, const char* field, size_t fieldSize)
{
    size_t length = 0;
    while (length < fieldSize && field[length]) ++length;
    if (length >= targetSize) length = targetSize - 1;
    std::memcpy(target, field, length);
    target[length] = '\0';
    CutAtCharacterBoundary(target, static_cast<int>(length));
}

// Converts a UTF-16 field that may lack its terminator; false when the
// conversion fails. An empty field converts to empty text.
bool ConvertWideField(char* target, int targetSize, const WCHAR* field, int fieldUnits)
{
    int units = 0;
    while (units < fieldUnits && field[units]) ++units;
    target[0] = '\0';
    if (units == 0) return true;
    int written = ::WideCharToMultiByte(CP_ACP, 0, field, units, target, targetSize - 1, nullptr, nullptr);
    if (written <= 0) {
        target[0] = '\0';
        return false;
    }
    target[written] = '\0';
    return true;
}

}  // namespace

AppletAnswer CallApplet(HMODULE module, APPLET_PROC applet, HWND owner, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    if (!windowFaultsWatched) {
        SetAppletWindowFaultHandler(&OnWindowFault);
        windowFaultsWatched = true;
    }
    size_t faultsBefore = windowFaults.size();
    // The window the applet is given is the program's: what the applet puts
    // in front of its procedure runs under a guard, and comes out alone.
    WatchWindowChain(owner);
    bool ownerEnabled = owner && ::IsWindowEnabled(owner);
    bool ownerVisible = owner && ::IsWindowVisible(owner);
    EnterAppletCode(module, AppletEntry::Call);
    AppletCodeWatch watch(module);
    uintptr_t result = 0;
    AppletFault fault{};
    AppletThreadState thread(module);
    bool returned = RunGuarded(reinterpret_cast<const void*>(applet), reinterpret_cast<uintptr_t>(owner), message,
                               static_cast<uintptr_t>(lParam1), static_cast<uintptr_t>(lParam2), 0, &result, &fault);
    // A fault in one of its windows during the call is the call's fault
    // (below): the thread goes back as after a fault in the call itself.
    bool windowFaulted = false;
    for (size_t i = faultsBefore; i < windowFaults.size(); ++i) {
        if (windowFaults[i].module == module) windowFaulted = true;
    }
    thread.Leave(returned && !windowFaulted);
    watch.End();
    GuardNewProcedures();
    ExitAppletFrame();
    AppletAnswer answer{returned, static_cast<LONG>(result), returned ? 0 : fault.code};
    // A fault in one of the module's windows during the call counts as the
    // call's own, the first one if there were several.
    for (size_t i = faultsBefore; i < windowFaults.size();) {
        if (windowFaults[i].module != module) {
            ++i;
            continue;
        }
        if (answer.returned) answer = {false, 0, windowFaults[i].code};
        windowFaults.erase(windowFaults.begin() + static_cast<long>(i));
    }
    // An abandoned modal loop of the applet's own left the window it was
    // given disabled; one of the program's, or another applet's dialog, that
    // still runs keeps it so. So does a call that returned with the window
    // disabled or hidden (EnableWindow, ShowWindow, EndDialog on it) and no
    // window of the module's left that might give it back when it goes: the
    // program would otherwise run on with no window the user can reach.
    // Looked at in this order since every call passes here: the module's
    // windows are counted only when the window needs giving back.
    bool disabledNow = ownerEnabled && !::IsWindowEnabled(owner) && ::IsWindow(owner);
    bool hiddenNow = answer.returned && ownerVisible && !::IsWindowVisible(owner) && ::IsWindow(owner);
    if ((disabledNow || hiddenNow) && (!answer.returned || !HasAppletWindows(module))) {
        if (disabledNow && !IsKeptDisabledByOthers(owner, module)) ::EnableWindow(owner, TRUE);
        if (hiddenNow) ::ShowWindow(owner, SW_SHOW);
    }
    NotifyIfNoAppletCode();
    return answer;
}

void SetIdleWindowFaultHandler(AppletWindowFaultHandler handler)
{
    idleHandler = handler;
}

DynamicAppletInfo ReadDynamicRecord(const NewAppletRecord& record)
{
    DynamicAppletInfo result{};
    // lData and hIcon lie at the same place in both forms.
    result.lData = record.narrow.lData;
    result.hIcon = record.narrow.hIcon;
    result.hasInfo = true;

    if (record.narrow.dwSize == sizeof(NEWCPLINFOA)) {
        CopyNarrowField(result.name, sizeof result.name, record.narrow.szName, sizeof record.narrow.szName);
        CopyNarrowField(result.info, sizeof result.info, record.narrow.szInfo, sizeof record.narrow.szInfo);
    } else if (record.wide.dwSize == sizeof(NEWCPLINFOW)) {
        // A name that does not convert is no name: the fallback follows.
        ConvertWideField(result.name, sizeof result.name, record.wide.szName, 32);
        result.hasInfo = ConvertWideField(result.info, sizeof result.info, record.wide.szInfo, 64);
    }
    result.hasName = result.name[0] != '\0';
    return result;
}

AppletAnswer InquireDynamicApplet(HMODULE module, APPLET_PROC applet, HWND owner, int number, DynamicAppletInfo* info)
{
    NewAppletRecord record;
    std::memset(&record, 0, sizeof record);
    AppletAnswer answer = CallApplet(module, applet, owner, CPL_NEWINQUIRE, number, reinterpret_cast<LPARAM>(&record));
    if (answer.returned) *info = ReadDynamicRecord(record);
    return answer;
}
