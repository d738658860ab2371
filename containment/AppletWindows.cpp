#include "AppletWindows.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "AppletCode.h"
#include "AppletGuard.h"
#include "AppletThreadState.h"
#include "AppletWatchdog.h"

namespace {

// A window's chain of procedures as the guard knows it, the window's own at
// layer 0 and each one put in front later above it. Layer k runs behind the
// guard procedure of number k, which is what the window's head (or the
// procedure put in front of it afterwards) calls.
struct ProcLayer {
    WNDPROC proc;
    HMODULE module;  // whose code the procedure is; null: not applet code
    bool unicode;    // the character set its guard was put in
    // Called straight, with no frame of the system's between the guard and
    // the code that may fault: an escape out of such a frame would leave its
    // count of nested window procedures one too high.
    bool direct;
    // No guard of ours in front: a procedure of the program's own (or the
    // procedure of a window that no applet made, at layer 0) that runs as it is.
    bool foreign;
    // Its module faulted: the layer forwards to the one below, layer 0 of a
    // module's window to the default procedure.
    bool disarmed;
};

struct WindowRecord {
    HMODULE maker;  // null: the program's window or the system's, only watched
    bool dialog;
    std::vector<ProcLayer> layers;
    // The head as last seen, read in that character set: while it reads the
    // same, nothing was put in front (one read per window after every call).
    LONG_PTR seenHead = 0;
    bool seenUnicode = false;
};

struct GuardedDialog {
    DLGPROC original;
    HMODULE module;
};

// The module being loaded, before the loader has given its handle.
const HMODULE LOADING_MODULE = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(1));

// One thread makes and runs every window here, so the maps need no lock.
std::map<HWND, WindowRecord> windows;
// The dialog procedures of those windows that are dialogs: the dialog
// manager calls them from its own frames, so they get a guard of their own.
std::map<HWND, GuardedDialog> guardedDialogs;
// A window class whose procedure an applet replaced (SetClassLongPtr): every
// window of it made later starts in the module's code, the program's own
// too. Such windows are the module's, and the module stays loaded until the
// class has its procedure back, which it gets when the module faults.
struct ClassProc {
    LONG_PTR proc;  // 0: not known
    bool unicode;   // the character set it was read in
    HWND sample;    // a window of the class, to read the class through later
};
struct ChangedClass {
    HMODULE module;
    ClassProc original;
    bool disarmed;
};
// Each class's procedure as its first window started in it, when that was
// no applet's code.
std::map<ATOM, ClassProc> classOrigins;
std::map<ATOM, ChangedClass> changedClasses;
HHOOK creationHook = nullptr;
AppletWindowFaultHandler faultHandler = nullptr;
bool loading = false;
DWORD loadingFault = 0;

const ATOM DIALOG_CLASS_ATOM = 32770;

bool IsDialogWindow(HWND hwnd)
{
    return static_cast<ATOM>(::GetClassLongPtrA(hwnd, GCW_ATOM)) == DIALOG_CLASS_ATOM;
}

HMODULE ModuleOfCode(LONG_PTR address)
{
    HMODULE holder = nullptr;
    if (!address ||
        !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              reinterpret_cast<LPCSTR>(address), &holder)) {
        return nullptr;
    }
    return holder;
}

bool CodeOfModule(LONG_PTR address, HMODULE module)
{
    return address && ModuleOfCode(address) == module;
}

LONG_PTR GetLong(HWND hwnd, bool unicode, int index)
{
    return unicode ? ::GetWindowLongPtrW(hwnd, index) : ::GetWindowLongPtrA(hwnd, index);
}

void SetLong(HWND hwnd, bool unicode, int index, LONG_PTR value)
{
    if (unicode)
        ::SetWindowLongPtrW(hwnd, index, value);
    else
        ::SetWindowLongPtrA(hwnd, index, value);
}

LRESULT LayerMessage(HWND hwnd, int layer, UINT message, WPARAM wParam, LPARAM lParam, bool unicode);

// A layer's guard procedure must tell which layer it is: the procedure above
// it holds its address and calls it for the layer below, while a message sent
// to the window comes in at the top, both with the same window and message.
// So each layer has procedures of its own, one per character set, made when a
// chain first grows that deep and kept for the life of the process, since a
// procedure put in front of one may hold its address for as long. Each is a
// few instructions that write its number where the shared procedure reads it
// and jump there: with no frame of its own it is never on a stack that a
// fault unwinds, and it needs no unwind data.
volatile int enteredLayer = 0;  // layer * 2, plus 1 for the Unicode one

LRESULT CALLBACK SharedLayerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Read before anything else runs that might enter another layer.
    int entered = enteredLayer;
    return LayerMessage(hwnd, entered >> 1, message, wParam, lParam, (entered & 1) != 0);
}

constexpr size_t THUNK_SIZE = 32;
constexpr size_t THUNK_PAGE_SIZE = 4096;
constexpr int THUNKS_PER_PAGE = static_cast<int>(THUNK_PAGE_SIZE / THUNK_SIZE);

// Pages of layer procedures, filled whole when made and then never written.
std::vector<unsigned char*> thunkPages;

void WriteThunk(unsigned char* at, int number)
{
    std::memset(at, 0xCC, THUNK_SIZE);
    auto target = reinterpret_cast<uintptr_t>(&SharedLayerProc);
    auto slot = reinterpret_cast<uintptr_t>(&enteredLayer);
    auto value = static_cast<uint32_t>(number);
#if defined(__x86_64__)
    // movabs r10, slot; mov dword [r10], value; movabs rax, target; jmp rax
    at[0] = 0x49;
    at[1] = 0xBA;
    std::memcpy(at + 2, &slot, 8);
    at[10] = 0x41;
    at[11] = 0xC7;
    at[12] = 0x02;
    std::memcpy(at + 13, &value, 4);
    at[17] = 0x48;
    at[18] = 0xB8;
    std::memcpy(at + 19, &target, 8);
    at[27] = 0xFF;
    at[28] = 0xE0;
#elif defined(__i386__)
    // mov dword [slot], value; mov eax, target; jmp eax
    auto slot32 = static_cast<uint32_t>(slot);
    auto target32 = static_cast<uint32_t>(target);
    at[0] = 0xC7;
    at[1] = 0x05;
    std::memcpy(at + 2, &slot32, 4);
    std::memcpy(at + 6, &value, 4);
    at[10] = 0xB8;
    std::memcpy(at + 11, &target32, 4);
    at[15] = 0xFF;
    at[16] = 0xE0;
#else
#error "the layer procedures are written for i686 and x86_64"
#endif
}

bool AddThunkPage()
{
    void* memory = ::VirtualAlloc(nullptr, THUNK_PAGE_SIZE, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) return false;
    auto* page = static_cast<unsigned char*>(memory);
    int first = static_cast<int>(thunkPages.size()) * THUNKS_PER_PAGE;
    for (int i = 0; i < THUNKS_PER_PAGE; ++i) WriteThunk(page + static_cast<size_t>(i) * THUNK_SIZE, first + i);
    DWORD previous = 0;
    if (!::VirtualProtect(memory, THUNK_PAGE_SIZE, PAGE_EXECUTE_READ, &previous)) {
        ::VirtualFree(memory, 0, MEM_RELEASE);
        return false;
    }
    ::FlushInstructionCache(::GetCurrentProcess(), memory, THUNK_PAGE_SIZE);
    thunkPages.push_back(page);
    return true;
}

// The guard procedure of layer; null only when no memory could be had for it.
WNDPROC GuardOf(int layer, bool unicode)
{
    int number = layer * 2 + (unicode ? 1 : 0);
    while (number >= static_cast<int>(thunkPages.size()) * THUNKS_PER_PAGE) {
        if (!AddThunkPage()) return nullptr;
    }
    unsigned char* at = thunkPages[static_cast<size_t>(number / THUNKS_PER_PAGE)] +
                        static_cast<size_t>(number % THUNKS_PER_PAGE) * THUNK_SIZE;
    return reinterpret_cast<WNDPROC>(reinterpret_cast<void*>(at));
}

// The layer whose guard procedure address is, or -1.
int LayerOfGuard(LONG_PTR address)
{
    auto place = static_cast<uintptr_t>(address);
    for (size_t page = 0; page < thunkPages.size(); ++page) {
        auto start = reinterpret_cast<uintptr_t>(thunkPages[page]);
        if (place < start || place >= start + THUNK_PAGE_SIZE || (place - start) % THUNK_SIZE != 0) continue;
        return (static_cast<int>(page) * THUNKS_PER_PAGE + static_cast<int>((place - start) / THUNK_SIZE)) / 2;
    }
    return -1;
}

INT_PTR CALLBACK GuardedDialogProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK GuardedDialogProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

DLGPROC DialogGuardOf(bool unicode)
{
    return unicode ? &GuardedDialogProcW : &GuardedDialogProcA;
}

void ContainFault(HMODULE module, DWORD code)
{
    if (module == LOADING_MODULE && !loadingFault) loadingFault = code;
    // A modal loop of the module's own may be running below this message:
    // its dialogs are ended and go when that loop ends, the rest once the
    // code of the module that runs below returns.
    DisarmAppletWindows(module, !IsRunningAppletCode(module));
    if (faultHandler && module != LOADING_MODULE) faultHandler(module, code);
}

// The dialog manager sets a dialog's procedure after the window exists and
// before its first dialog message; the window's guard puts the dialog's own
// guard in front of it then, and again whenever the module sets another.
void GuardDialogProc(HWND hwnd, HMODULE module, bool unicode)
{
    LONG_PTR current = GetLong(hwnd, unicode, DWLP_DLGPROC);
    if (!current || current == reinterpret_cast<LONG_PTR>(DialogGuardOf(unicode))) return;
    // A procedure handed over in the other character set is a handle of the
    // system's, not code that can be called straight.
    if (!CodeOfModule(current, module)) return;
    guardedDialogs[hwnd] = {reinterpret_cast<DLGPROC>(current), module};
    SetLong(hwnd, unicode, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogGuardOf(unicode)));
}

INT_PTR GuardedDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto found = guardedDialogs.find(hwnd);
    if (found == guardedDialogs.end()) return FALSE;
    GuardedDialog dialog = found->second;
    uintptr_t result = 0;
    AppletFault fault{};
    EnterAppletCode(dialog.module, AppletEntry::Message);
    AppletCodeWatch watch(dialog.module);
    AppletThreadState thread(dialog.module);
    bool returned = RunGuarded(reinterpret_cast<const void*>(dialog.original), reinterpret_cast<uintptr_t>(hwnd),
                               message, wParam, static_cast<uintptr_t>(lParam), 0, &result, &fault);
    thread.Leave(returned);
    watch.End();
    if (message == WM_NCDESTROY) guardedDialogs.erase(hwnd);
    GuardNewProcedures();
    ExitAppletFrame();
    if (!returned) ContainFault(dialog.module, fault.code);
    NotifyIfNoAppletCode();
    return returned ? static_cast<INT_PTR>(result) : FALSE;
}

INT_PTR CALLBACK GuardedDialogProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedDialogMessage(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK GuardedDialogProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedDialogMessage(hwnd, message, wParam, lParam);
}

LRESULT DefaultProc(HWND hwnd, bool dialog, UINT message, WPARAM wParam, LPARAM lParam, bool unicode)
{
    if (dialog) {
        return unicode ? ::DefDlgProcW(hwnd, message, wParam, lParam) : ::DefDlgProcA(hwnd, message, wParam, lParam);
    }
    return unicode ? ::DefWindowProcW(hwnd, message, wParam, lParam) : ::DefWindowProcA(hwnd, message, wParam, lParam);
}

// One message at one layer of a window's chain, under a guard of its own
// when the layer's procedure is applet code or runs on a module's window.
LRESULT LayerMessage(HWND hwnd, int layer, UINT message, WPARAM wParam, LPARAM lParam, bool unicode)
{
    auto found = windows.find(hwnd);
    if (found == windows.end() || layer >= static_cast<int>(found->second.layers.size())) {
        return DefaultProc(hwnd, false, message, wParam, lParam, unicode);
    }
    // Copies: the map may change while the message runs.
    const HMODULE maker = found->second.maker;
    const bool dialog = found->second.dialog;
    const ProcLayer current = found->second.layers[static_cast<size_t>(layer)];
    // The window's last message: it goes from the record first, so that what
    // the window's own procedure does on it (the program's main window
    // releases the modules) finds no window of the module's left.
    if (message == WM_NCDESTROY && layer == 0) windows.erase(found);
    if (current.disarmed) {
        if (layer > 0) return LayerMessage(hwnd, layer - 1, message, wParam, lParam, unicode);
        return DefaultProc(hwnd, dialog, message, wParam, lParam, unicode);
    }
    const HMODULE module = current.module ? current.module : maker;
    if (!module) {
        // The program's own procedure below a module's.
        return unicode ? ::CallWindowProcW(current.proc, hwnd, message, wParam, lParam)
                       : ::CallWindowProcA(current.proc, hwnd, message, wParam, lParam);
    }
    if (layer == 0 && dialog && maker) GuardDialogProc(hwnd, maker, unicode);
    uintptr_t result = 0;
    AppletFault fault{};
    EnterAppletCode(module, AppletEntry::Message);
    AppletCodeWatch watch(module);
    bool returned;
    AppletThreadState thread(module);
    if (current.direct) {
        returned = RunGuarded(reinterpret_cast<const void*>(current.proc), reinterpret_cast<uintptr_t>(hwnd), message,
                              wParam, static_cast<uintptr_t>(lParam), 0, &result, &fault);
    } else {
        const void* forward = unicode ? reinterpret_cast<const void*>(&::CallWindowProcW)
                                      : reinterpret_cast<const void*>(&::CallWindowProcA);
        returned = RunGuarded(forward, reinterpret_cast<uintptr_t>(current.proc), reinterpret_cast<uintptr_t>(hwnd),
                              message, wParam, static_cast<uintptr_t>(lParam), &result, &fault);
    }
    thread.Leave(returned);
    watch.End();
    // The window's last message has passed the module's procedure: whatever
    // runs once no applet code is left (the program's main window releases
    // the modules) finds no window of the module's. Layer 0 of a window that
    // is only watched has no guard to take it from the record there.
    if (message == WM_NCDESTROY) windows.erase(hwnd);
    GuardNewProcedures();
    ExitAppletFrame();
    if (!returned) ContainFault(module, fault.code);
    NotifyIfNoAppletCode();
    return returned ? static_cast<LRESULT>(result) : 0;
}

void GuardWindow(HWND hwnd, HMODULE maker)
{
    if (windows.count(hwnd)) return;
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    WNDPROC guard = GuardOf(0, unicode);
    if (!guard) return;
    LONG_PTR original = GetLong(hwnd, unicode, GWLP_WNDPROC);
    bool own = maker != LOADING_MODULE && CodeOfModule(original, maker);
    ProcLayer base{reinterpret_cast<WNDPROC>(original), own ? maker : nullptr, unicode, own, false, false};
    windows[hwnd] = {maker, IsDialogWindow(hwnd), {base}};
    SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(guard));
}

ATOM ClassAtom(HWND hwnd)
{
    return static_cast<ATOM>(::GetClassLongPtrA(hwnd, GCW_ATOM));
}

// Puts back the procedure that a class had before the module replaced it
// (the default one when that is not known), through one of its windows.
void PutClassBack(HWND sample, ATOM atom)
{
    auto found = changedClasses.find(atom);
    if (found == changedClasses.end()) return;
    const ChangedClass changed = found->second;
    changedClasses.erase(found);
    // The module took its procedure out again itself.
    if (!CodeOfModule(::GetClassLongPtrA(sample, GCLP_WNDPROC), changed.module)) return;
    ClassProc back = changed.original;
    if (!back.proc) {
        WNDPROC fallback = atom == DIALOG_CLASS_ATOM ? &::DefDlgProcA : &::DefWindowProcA;
        back = {reinterpret_cast<LONG_PTR>(fallback), false, nullptr};
    }
    if (back.unicode)
        ::SetClassLongPtrW(sample, GCLP_WNDPROC, back.proc);
    else
        ::SetClassLongPtrA(sample, GCLP_WNDPROC, back.proc);
}

// A new window's first procedure is its class's. When that is applet code
// although the class started elsewhere (or the window is not that module's
// own), the module changed the class: the module whose window it is, or
// null. A window of a class whose module has faulted starts in the class's
// procedure from before, and so does every window of the class after it.
HMODULE ModuleOfChangedClass(HWND hwnd, HMODULE maker)
{
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    LONG_PTR start = GetLong(hwnd, unicode, GWLP_WNDPROC);
    HMODULE holder = ModuleOfCode(start);
    ATOM atom = ClassAtom(hwnd);
    if (!IsAppletModule(holder)) {
        classOrigins.emplace(atom, ClassProc{start, unicode, hwnd}).first->second.sample = hwnd;
        return nullptr;
    }
    auto origin = classOrigins.find(atom);
    if (origin == classOrigins.end() && holder == maker) return nullptr;
    auto changed = changedClasses.find(atom);
    if (changed == changedClasses.end() || changed->second.module != holder) {
        ClassProc before = origin == classOrigins.end() ? ClassProc{0, false, nullptr} : origin->second;
        changed = changedClasses.insert_or_assign(atom, ChangedClass{holder, before, false}).first;
    }
    if (!changed->second.disarmed) return holder;
    PutClassBack(hwnd, atom);
    SetLong(hwnd, false, GWLP_WNDPROC, static_cast<LONG_PTR>(::GetClassLongPtrA(hwnd, GCLP_WNDPROC)));
    return nullptr;
}

// A window of the class that is still there, or null.
HWND SampleOfClass(ATOM atom, ClassProc& origin)
{
    if (origin.sample && ::IsWindow(origin.sample) && ClassAtom(origin.sample) == atom) return origin.sample;
    origin.sample = nullptr;
    for (const auto& [hwnd, record] : windows) {
        if (::IsWindow(hwnd) && ClassAtom(hwnd) == atom) return origin.sample = hwnd;
    }
    return nullptr;
}

// Reads the classes again, when a module is to be freed: one that an applet
// changed with no window of it made since is its module's as well, and one
// that the module has put back itself is no longer.
void NoticeChangedClasses()
{
    for (auto& [atom, origin] : classOrigins) {
        HWND sample = SampleOfClass(atom, origin);
        if (!sample) continue;
        LONG_PTR now = origin.unicode ? static_cast<LONG_PTR>(::GetClassLongPtrW(sample, GCLP_WNDPROC))
                                      : static_cast<LONG_PTR>(::GetClassLongPtrA(sample, GCLP_WNDPROC));
        HMODULE holder = ModuleOfCode(now);
        auto changed = changedClasses.find(atom);
        if (!IsAppletModule(holder)) {
            if (changed != changedClasses.end()) changedClasses.erase(changed);
            continue;
        }
        if (changed != changedClasses.end() && changed->second.module == holder) continue;
        changedClasses.insert_or_assign(atom, ChangedClass{holder, origin, false});
    }
}

// Every window that applet code makes is guarded from its first message on;
// the program's own windows are left alone, also those that it makes while
// applet code waits below (a message box shown from a handler of its own),
// unless their class's procedure is an applet's.
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        auto hwnd = reinterpret_cast<HWND>(wParam);
        HMODULE maker = InnermostAppletCode();
        if (!maker && loading && !IsAnyAppletCodeRunning()) maker = LOADING_MODULE;
        if (HMODULE changer = ModuleOfChangedClass(hwnd, maker)) {
            if (!maker || maker == LOADING_MODULE) maker = changer;
        }
        if (maker) GuardWindow(hwnd, maker);
    }
    return ::CallNextHookEx(creationHook, code, wParam, lParam);
}

void EnsureCreationHook()
{
    if (creationHook) return;
    creationHook = ::SetWindowsHookExA(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    // The dialog class as it is before any applet's code has run: the
    // program's own dialogs may all have been made before this.
    WNDCLASSEXA dialogClass{};
    dialogClass.cbSize = sizeof(dialogClass);
    if (::GetClassInfoExA(nullptr, MAKEINTATOM(DIALOG_CLASS_ATOM), &dialogClass)) {
        classOrigins.emplace(DIALOG_CLASS_ATOM,
                             ClassProc{reinterpret_cast<LONG_PTR>(dialogClass.lpfnWndProc), false, nullptr});
    }
}

// Looks at one window's head: a procedure put in front of what the guard
// knows becomes a layer of its own, with a guard in front when it is applet
// code or sits on a module's window.
void GuardHeadNow(HWND hwnd, WindowRecord& record)
{
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    LONG_PTR head = GetLong(hwnd, unicode, GWLP_WNDPROC);
    int top = static_cast<int>(record.layers.size()) - 1;
    int ours = LayerOfGuard(head);
    if (ours >= 0) {
        // A module that takes its procedure out again puts back the guard
        // it found; what it had put in front is gone from the chain.
        if (ours < top) record.layers.resize(static_cast<size_t>(ours) + 1);
        return;
    }
    for (int layer = top; layer >= 0; --layer) {
        const ProcLayer& known = record.layers[static_cast<size_t>(layer)];
        if (known.foreign && reinterpret_cast<LONG_PTR>(known.proc) == head) {
            if (layer < top) record.layers.resize(static_cast<size_t>(layer) + 1);
            return;
        }
    }
    HMODULE holder = ModuleOfCode(head);
    ProcLayer added{reinterpret_cast<WNDPROC>(head), nullptr, unicode, false, false, false};
    if (IsAppletModule(holder)) {
        added.module = holder;
        added.direct = true;
    } else if (!record.maker || holder == ::GetModuleHandleA(nullptr)) {
        // The program's own subclass, or the system's on a window of the
        // program's (the common controls subclass windows for themselves):
        // it runs as it is.
        added.foreign = true;
        record.layers.push_back(added);
        return;
    } else {
        // One of the system's procedures on a module's window: the module put
        // it there, and its own code runs inside it.
        added.module = record.maker;
    }
    // Without memory for another layer's procedure the new one runs as it is.
    WNDPROC guard = GuardOf(top + 1, unicode);
    if (!guard) return;
    record.layers.push_back(added);
    SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(guard));
}

// The same, with one read only while the head is as it was last seen.
void GuardHead(HWND hwnd, WindowRecord& record)
{
    if (record.seenHead && GetLong(hwnd, record.seenUnicode, GWLP_WNDPROC) == record.seenHead) return;
    GuardHeadNow(hwnd, record);
    record.seenUnicode = ::IsWindowUnicode(hwnd) != FALSE;
    record.seenHead = GetLong(hwnd, record.seenUnicode, GWLP_WNDPROC);
}

void WatchOne(HWND hwnd)
{
    if (!hwnd || windows.count(hwnd)) return;
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    LONG_PTR proc = GetLong(hwnd, unicode, GWLP_WNDPROC);
    // A window seen first with applet code at its head already: what that
    // procedure replaced is not known, and the guard goes in front of it.
    ProcLayer base{reinterpret_cast<WNDPROC>(proc), nullptr, unicode, false, true, false};
    WindowRecord record{nullptr, false, {base}};
    WNDPROC guard = nullptr;
    if (IsAppletModule(ModuleOfCode(proc)) && (guard = GuardOf(0, unicode)) != nullptr) {
        record.layers[0].foreign = false;
        record.layers[0].module = ModuleOfCode(proc);
        record.layers[0].direct = true;
        SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(guard));
    }
    windows[hwnd] = record;
}

BOOL CALLBACK WatchOwned(HWND hwnd, LPARAM owner)
{
    if (::GetWindow(hwnd, GW_OWNER) == reinterpret_cast<HWND>(owner)) WatchOne(hwnd);
    return TRUE;
}

struct WindowSearch {
    HMODULE module;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectModuleWindow(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    auto found = windows.find(hwnd);
    if (found != windows.end() && found->second.maker == search->module) search->found.push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM context)
{
    CollectModuleWindow(hwnd, context);
    ::EnumChildWindows(hwnd, &CollectModuleWindow, context);
    return TRUE;
}

struct OwnedSearch {
    HWND owner;
    HMODULE module;
    bool found;
};

BOOL CALLBACK FindOtherModal(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<OwnedSearch*>(context);
    if (::GetWindow(hwnd, GW_OWNER) == search->owner && ::IsWindowVisible(hwnd) && ::IsWindowEnabled(hwnd) &&
        IsDialogWindow(hwnd) && AppletWindowMaker(hwnd) != search->module) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void SetAppletWindowFaultHandler(AppletWindowFaultHandler handler)
{
    faultHandler = handler;
}

HMODULE AppletWindowMaker(HWND hwnd)
{
    auto found = windows.find(hwnd);
    return found == windows.end() ? nullptr : found->second.maker;
}

bool HasAppletWindows(HMODULE module)
{
    if (!module) return false;
    NoticeChangedClasses();
    for (const auto& [atom, changed] : changedClasses) {
        if (changed.module == module) return true;
    }
    for (auto it = windows.begin(); it != windows.end();) {
        // A window destroyed without its last message reaching the guard.
        if (!::IsWindow(it->first)) {
            it = windows.erase(it);
            continue;
        }
        const WindowRecord& record = it->second;
        if (record.maker == module) return true;
        for (const ProcLayer& layer : record.layers) {
            if (layer.module == module && !layer.disarmed) return true;
        }
        ++it;
    }
    return false;
}

void BeginAppletLoad()
{
    EnsureCreationHook();
    loading = true;
    loadingFault = 0;
}

DWORD EndAppletLoad(HMODULE module)
{
    loading = false;
    NoteAppletModule(module);
    DWORD fault = loadingFault;
    loadingFault = 0;
    if (module) {
        for (auto& [hwnd, record] : windows) {
            if (record.maker != LOADING_MODULE) continue;
            record.maker = module;
            ProcLayer& base = record.layers[0];
            if (!base.module && !base.disarmed && CodeOfModule(reinterpret_cast<LONG_PTR>(base.proc), module)) {
                base.module = module;
                base.direct = true;
            }
        }
        return fault;
    }
    // The module is gone again: nothing may call into where it was.
    DisarmAppletWindows(LOADING_MODULE, true);
    return fault;
}

void WatchWindowChain(HWND window)
{
    // Its children are looked up once, when the window is first handed over:
    // the program adds none later, and each lookup asks the window server.
    if (!window || windows.count(window)) return;
    EnsureCreationHook();
    WatchOne(window);
    int children = 0;
    for (HWND child = ::GetWindow(window, GW_CHILD); child && children < 16;
         child = ::GetWindow(child, GW_HWNDNEXT), ++children) {
        WatchOne(child);
    }
    // And the windows it owns (the program's tooltip), which an applet finds
    // among the thread's windows as easily as the children.
    ::EnumThreadWindows(::GetCurrentThreadId(), &WatchOwned, reinterpret_cast<LPARAM>(window));
}

void GuardNewProcedures()
{
    for (auto it = windows.begin(); it != windows.end();) {
        WindowRecord& record = it->second;
        // A window that is gone reads as no procedure.
        if (record.seenHead && GetLong(it->first, record.seenUnicode, GWLP_WNDPROC) == record.seenHead) {
            ++it;
            continue;
        }
        if (!::IsWindow(it->first)) {
            it = windows.erase(it);
            continue;
        }
        GuardHead(it->first, record);
        ++it;
    }
}

namespace {

// The classes the module changed get their procedure back through one of
// their windows that is still there; a class with none gets it when its next
// window is made, before that window's first message.
void PutBackChangedClasses(HMODULE module)
{
    std::vector<ATOM> atoms;
    for (auto& [atom, changed] : changedClasses) {
        if (changed.module != module) continue;
        changed.disarmed = true;
        atoms.push_back(atom);
    }
    for (ATOM atom : atoms) {
        auto origin = classOrigins.find(atom);
        ClassProc unknown{0, false, nullptr};
        HWND sample = SampleOfClass(atom, origin == classOrigins.end() ? unknown : origin->second);
        if (sample) PutClassBack(sample, atom);
    }
}

}  // namespace

bool IsKeptDisabledByOthers(HWND owner, HMODULE module)
{
    if (!owner) return false;
    OwnedSearch search{owner, module, false};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindOtherModal, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void DisarmAppletWindows(HMODULE module, bool destroy)
{
    if (!module) return;
    // What the module put in front since the last look is taken out too.
    GuardNewProcedures();
    for (auto& [hwnd, record] : windows) {
        if (record.maker == module) continue;
        for (ProcLayer& layer : record.layers) {
            if (layer.module == module) layer.disarmed = true;
        }
    }
    WindowSearch search{module, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    PutBackChangedClasses(module);
    for (HWND hwnd : search.found) {
        if (!::IsWindow(hwnd)) continue;
        auto found = windows.find(hwnd);
        if (found == windows.end()) continue;
        bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
        bool dialog = found->second.dialog;
        // The guard stays outermost, in front of any procedure the module put
        // there after it, and from now on forwards to the default only.
        ProcLayer base = found->second.layers[0];
        base.disarmed = true;
        found->second.layers.assign(1, base);
        // Its window was guarded, so layer 0's procedures exist.
        SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardOf(0, unicode)));
        HWND owner = ::GetWindow(hwnd, GW_OWNER);
        if (dialog) {
            guardedDialogs.erase(hwnd);
            SetLong(hwnd, unicode, DWLP_DLGPROC, 0);
            ::EndDialog(hwnd, -1);
        }
        if (::GetCapture() == hwnd) ::ReleaseCapture();
        // A modal window of the module left its owner disabled; a modal loop
        // of someone else's that still runs keeps it so until it ends.
        if (owner && AppletWindowMaker(owner) != module) {
            if (IsKeptDisabledByOthers(owner, module)) {
                ::EnableWindow(owner, FALSE);
            } else if (!::IsWindowEnabled(owner)) {
                ::EnableWindow(owner, TRUE);
            }
        }
    }
    if (!destroy) return;
    for (HWND hwnd : search.found) {
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }
}
