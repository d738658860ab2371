#include "HostedModules.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "catalogue/AppletTable.h"
#include "catalogue/LibrarySearch.h"
#include "host/AppletContexts.h"
#include "host/AppletIcons.h"
#include "host/AppletHost.h"
#include "host/AppletOwner.h"
#include "host/DynamicRecord.h"
#include "host/HostPipe.h"

namespace {

struct HostedModule {
    std::atomic<uint32_t> id;  // 0: the slot is free
    // Freed for Mirvane, but kept mapped for a window of its that is open.
    std::atomic<bool> kept;
    std::atomic<uintptr_t> base;
    std::atomic<uintptr_t> end;
    HMODULE handle;
    APPLET_PROC entry;
    char fileName[MAX_PATH];
};

// A fixed table, read lock-free by the fault filter on whatever thread
// faulted; only the host's thread writes it. A host holds at most the 50
// modules of a scan, and those a module's open window keeps.
constexpr int MAX_HOSTED = 256;
HostedModule hosted[MAX_HOSTED];
std::atomic<uint32_t> running{0};

HostedModule* Find(uint32_t id)
{
    for (HostedModule& module : hosted) {
        if (module.id.load() == id && !module.kept.load()) return &module;
    }
    return nullptr;
}

HostedModule* FreeSlot()
{
    for (HostedModule& module : hosted) {
        if (module.id.load() == 0) return &module;
    }
    return nullptr;
}

uintptr_t ImageEnd(HMODULE module)
{
    auto base = reinterpret_cast<const BYTE*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    return reinterpret_cast<uintptr_t>(base) + nt->OptionalHeader.SizeOfImage;
}

// One call into the module, in its own activation context, as the system's
// Control Panel gives it.
LONG Ask(const HostedModule& module, HWND window, UINT message, LPARAM lParam1, LPARAM lParam2)
{
    ULONG_PTR cookie = 0;
    HANDLE context = AppletContextOf(module.handle);
    bool active = context && ::ActivateActCtx(context, &cookie);
    KeepHostFaultHandlers();
    LONG result = module.entry(window, message, lParam1, lParam2);
    if (active) ::DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, cookie);
    HideAppletOwner();
    return result;
}

// When Mirvane last heard from this load: it times each call from there.
DWORD lastSign = 0;
// Taking messages and telling Mirvane costs a round trip through the wine
// server each; for calls that return at once, every so often is enough.
constexpr DWORD SIGN_EVERY_MS = 50;

// Before each call of a LOAD: the messages that came meanwhile are taken,
// and Mirvane hears that the call begins, so that it times each call and not
// the whole load. Calls that follow each other within SIGN_EVERY_MS pass as
// one, which Mirvane then times from a few milliseconds early.
void BeginScanCall(uint32_t id, UINT message, bool always = false)
{
    DWORD now = ::GetTickCount();
    if (!always && now - lastSign < SIGN_EVERY_MS) return;
    DispatchWaitingMessages();
    host_protocol::Calling calling{id, message};
    SendToMirvane(host_protocol::CALLING, &calling, sizeof calling);
    lastSign = ::GetTickCount();
}

class RunningScope {
public:
    explicit RunningScope(uint32_t id) : m_outer(running.exchange(id)) {}
    ~RunningScope() { running.store(m_outer); }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;

private:
    uint32_t m_outer;
};

// The file name without its last four characters, cut to fit a slot's name.
void FallbackName(const char* fileName, char* target, size_t targetSize)
{
    size_t length = std::strlen(fileName);
    char name[MAX_PATH];
    size_t kept = length > 4 ? length - 4 : 0;
    std::memcpy(name, fileName, kept);
    name[kept] = '\0';
    CopyText(target, targetSize, name);
}

void SendApplet(uint32_t id, uint32_t number, LPARAM lData, const char* name, const char* info,
                const std::vector<BYTE>& icon)
{
    host_protocol::Applet applet{};
    applet.module = id;
    applet.number = number;
    applet.lData = static_cast<int64_t>(lData);
    applet.nameBytes = static_cast<uint32_t>(std::strlen(name));
    applet.infoBytes = static_cast<uint32_t>(std::strlen(info));
    applet.iconFormat = icon.empty() ? host_protocol::NO_ICON : host_protocol::ICON_PIXELS;
    applet.iconWidth = icon.empty() ? 0 : AppletIconWidth();
    applet.iconHeight = icon.empty() ? 0 : AppletIconHeight();
    applet.iconBytes = static_cast<uint32_t>(icon.size());
    std::vector<char> tail;
    tail.reserve(applet.nameBytes + applet.infoBytes + icon.size());
    tail.insert(tail.end(), name, name + applet.nameBytes);
    tail.insert(tail.end(), info, info + applet.infoBytes);
    tail.insert(tail.end(), icon.begin(), icon.end());
    SendToMirvane(host_protocol::APPLET, &applet, sizeof applet, tail.data(), static_cast<uint32_t>(tail.size()));
    // Mirvane times the next call from this answer too.
    lastSign = ::GetTickCount();
}

// Asks applet number of the module and sends what it told.
void Inquire(const HostedModule& module, uint32_t number)
{
    CPLINFO info;
    std::memset(&info, 0, sizeof info);
    BeginScanCall(module.id, CPL_INQUIRE);
    Ask(module, AppletOwner(), CPL_INQUIRE, static_cast<LPARAM>(number), reinterpret_cast<LPARAM>(&info));

    char name[1024];
    char text[APPLET_INFO_SIZE];
    if (info.idName != CPL_DYNAMIC_RES) {
        if (::LoadStringA(module.handle, static_cast<UINT>(info.idName), name, sizeof name) == 0) {
            FallbackName(module.fileName, name, sizeof name);
        }
        CutAtCharacterBoundary(name, APPLET_NAME_SIZE - 1);
        if (::LoadStringA(module.handle, static_cast<UINT>(info.idInfo), text, APPLET_INFO_SIZE - 1) == 0) {
            CopyText(text, sizeof text, name);
        }
        SendApplet(module.id, number, info.lData, name, text, ResourceIconPixels(module.handle, LOWORD(info.idIcon)));
        return;
    }

    NewAppletRecord record;
    std::memset(&record, 0, sizeof record);
    BeginScanCall(module.id, CPL_NEWINQUIRE);
    Ask(module, AppletOwner(), CPL_NEWINQUIRE, static_cast<LPARAM>(number), reinterpret_cast<LPARAM>(&record));
    DynamicAppletInfo dynamic = ReadDynamicRecord(record);
    if (dynamic.hasName) {
        CopyText(name, sizeof name, dynamic.name);
    } else {
        FallbackName(module.fileName, name, sizeof name);
    }
    CutAtCharacterBoundary(name, APPLET_NAME_SIZE - 1);
    CopyText(text, sizeof text, dynamic.hasInfo ? dynamic.info : name);
    SendApplet(module.id, number, dynamic.lData, name, text, HandleIconPixels(dynamic.hIcon));
}

void SendLoaded(uint32_t id, uint32_t outcome, uint32_t count)
{
    host_protocol::Loaded loaded{id, outcome, count, 0};
    SendToMirvane(host_protocol::LOADED, &loaded, sizeof loaded);
}

struct WindowSearch {
    uintptr_t base;
    uintptr_t end;
    bool found;
};

bool InRange(const WindowSearch& search, LONG_PTR procedure)
{
    auto at = static_cast<uintptr_t>(procedure);
    return at >= search.base && at < search.end;
}

BOOL CALLBACK LookAtWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    if (InRange(*search, ::GetWindowLongPtrA(window, GWLP_WNDPROC)) ||
        InRange(*search, ::GetWindowLongPtrA(window, DWLP_DLGPROC))) {
        search->found = true;
        return FALSE;
    }
    ::EnumChildWindows(window, &LookAtWindow, context);
    return search->found ? FALSE : TRUE;
}

// Whether a window of this thread still runs the module's code: freeing the
// module would send its next message into unmapped memory.
bool HasWindowsOf(const HostedModule& module)
{
    WindowSearch search{module.base.load(), module.end.load(), false};
    ::EnumThreadWindows(::GetCurrentThreadId(), &LookAtWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

void LoadHostedModule(uint32_t id, const char* path, const host_protocol::Place& place)
{
    HWND owner = PlaceAppletOwner(place);
    HostedModule* module = id != 0 && !Find(id) ? FreeSlot() : nullptr;
    if (!module) {
        SendLoaded(id, host_protocol::NOT_LOADED, 0);
        return;
    }
    RunningScope scope(id);
    BeginScanCall(id, 0, true);
    HMODULE handle = LoadAppletLibrary(path);
    if (!handle) {
        SendLoaded(id, host_protocol::NOT_LOADED, 0);
        return;
    }
    const char* name = std::strrchr(path, '\\');
    CopyText(module->fileName, sizeof module->fileName, name ? name + 1 : path);
    module->handle = handle;
    module->kept.store(false);
    module->base.store(reinterpret_cast<uintptr_t>(handle));
    module->end.store(ImageEnd(handle));
    module->id.store(id);
    OpenAppletContext(handle);
    module->entry = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void*>(::GetProcAddress(handle, "CPlApplet")));
    if (!module->entry) {
        SendLoaded(id, host_protocol::NO_ENTRY, 0);
        return;
    }
    BeginScanCall(id, CPL_INIT);
    Ask(*module, owner, CPL_INIT, 0, 0);
    BeginScanCall(id, CPL_GETCOUNT);
    auto count = static_cast<UINT>(Ask(*module, owner, CPL_GETCOUNT, 0, 0));
    // Applets past a row's last slot are left out.
    if (count > host_protocol::MAX_APPLETS) count = host_protocol::MAX_APPLETS;
    for (UINT number = 0; number < count; ++number) Inquire(*module, number);
    // The last call's end: Mirvane no longer times a call of this load.
    DispatchWaitingMessages();
    SendLoaded(id, host_protocol::ASKED, count);
}

void OpenHostedApplet(uint32_t id, uint32_t applet, int64_t lData, const host_protocol::Place& place)
{
    if (HostedModule* module = Find(id)) {
        if (module->entry) {
            RunningScope scope(id);
            HWND owner = PlaceAppletOwner(place);
            TakeTheFront();
            Ask(*module, owner, CPL_DBLCLK, static_cast<LPARAM>(applet), static_cast<LPARAM>(lData));
        }
    }
    // Mirvane gave the host the foreground for the applet; it gives it back.
    LetMirvaneToFront();
    host_protocol::ModuleCommand opened{id, 0};
    SendToMirvane(host_protocol::OPENED, &opened, sizeof opened);
}

void FreeHostedModule(uint32_t id, bool sendExit)
{
    if (HostedModule* module = Find(id)) {
        RunningScope scope(id);
        // By now Mirvane's window is gone; the applet is told so with a null window.
        if (sendExit && module->entry) Ask(*module, nullptr, CPL_EXIT, 0, 0);
        // A module whose window is still open stays loaded for it; its range
        // stays known, so that a fault there is still laid at its door.
        if (HasWindowsOf(*module)) {
            module->kept.store(true);
        } else {
            module->base.store(0);
            module->end.store(0);
            FreeAppletModule(module->handle);
            module->handle = nullptr;
            module->id.store(0);
        }
        module->entry = nullptr;
    }
    host_protocol::ModuleCommand freed{id, 0};
    SendToMirvane(sendExit ? host_protocol::EXITED : host_protocol::FREED, &freed, sizeof freed);
}

HANDLE HostedContextFor(const MSG& message)
{
    uintptr_t targets[3] = {};
    if (message.hwnd) {
        targets[0] = static_cast<uintptr_t>(::GetWindowLongPtrA(message.hwnd, GWLP_WNDPROC));
        targets[1] = static_cast<uintptr_t>(::GetWindowLongPtrA(message.hwnd, DWLP_DLGPROC));
    }
    if (message.message == WM_TIMER) targets[2] = static_cast<uintptr_t>(message.lParam);
    for (const HostedModule& module : hosted) {
        uintptr_t base = module.base.load();
        if (base == 0) continue;
        uintptr_t end = module.end.load();
        for (uintptr_t target : targets) {
            if (target >= base && target < end) return AppletContextOf(module.handle);
        }
    }
    return nullptr;
}

uint32_t HostedModuleAt(const void* address)
{
    auto at = reinterpret_cast<uintptr_t>(address);
    for (const HostedModule& module : hosted) {
        // A module kept for its windows answers by the number it had.
        if (at >= module.base.load() && at < module.end.load()) return module.id.load();
    }
    return 0;
}

uint32_t RunningHostedModule()
{
    return running.load();
}
