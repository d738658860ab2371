// The faulty module: one module that faults where its file name says, so
// that a test copies it under one name per case. A copy named
// "fault-<call>-<kind>.cpl" faults with <kind> in <call>:
//
//   call        dllmain: in DllMain, at process attach (the loader lock held)
//               init, getcount, exit: in that message
//               scan: in CPL_INIT, CPL_GETCOUNT and CPL_NEWINQUIRE for applet
//                 0, three calls of one load
//               inquire, newinquire: in that message for applet 1, after
//                 applet 0 was answered
//               dblclk: in CPL_DBLCLK itself
//               dlginit, dlgtimer: in the modal dialog that CPL_DBLCLK shows
//                 (IDD_FIXTURE_MODAL), in its WM_INITDIALOG or in the first
//                 WM_TIMER of its modal loop (50 ms later)
//               dlgmany: CPL_DBLCLK shows that dialog 70 times in a row, each
//                 faulting in turn in WM_INITDIALOG and on its WM_TIMER
//               none: never
//   kind        hang (loops, sleeping, for as long as the file that the
//               environment variable MIRVANE_APPLET_HANG_FLAG names exists),
//               slow (answers after 3 seconds), dialog (shows a modal
//               dialog of its own for 15 seconds; CPL_DBLCLK only), pump
//               (runs a message loop of its own for as long as the file
//               that MIRVANE_APPLET_PUMP_FLAG names exists, then hangs as
//               hang does), question (a message box "Fixture Question",
//               owned by the window it was given, until the user answers it),
//               fewer (getcount only: lists its three applets while the file
//               that MIRVANE_APPLET_HANG_FLAG names exists, and one once it is
//               gone), spawn (dblclk only: starts rundll32 on the module
//               itself, whose FixtureChildWindow puts a window titled
//               "Fixture Intruder" into Mirvane's main window, logs
//               CHILD_WINDOW and then hangs as hang does),
//               exit (ExitProcess, which no guard can catch), quit (posts
//               WM_QUIT to the thread), close (posts WM_CLOSE to the window
//               it was given), sendclose (sends it WM_CLOSE), free
//               (FreeLibrary on itself, once, and goes on), free2, free3
//               (the same two or three times), sendok (sends it WM_COMMAND
//               IDOK, as Enter would), sysclose (sends it WM_SYSCOMMAND
//               SC_CLOSE, as the window menu's Close would), destroy
//               (DestroyWindow on it), enddialog (EndDialog on it), hide
//               (ShowWindow SW_HIDE on it), disable (EnableWindow FALSE on
//               it), threadquit (posts WM_QUIT with PostThreadMessage to the
//               thread it runs on), threadquit2 (the same twice), quitboth
//               (PostQuitMessage, then WM_QUIT with PostThreadMessage),
//               offscreen (moves the window it was given far off the
//               screen), notopmost (takes it out of the topmost windows),
//               minimize (ShowWindow SW_MINIMIZE on it), stylehide,
//               styledisable (takes WS_VISIBLE out of its style, or puts
//               WS_DISABLED in, with SetWindowLongPtr), reparent (makes a
//               hidden window of its own the window's parent), av (writes
//               through a null pointer), overflow (a stack overflow), div0
//               (an integer divide by zero), ill (an illegal instruction),
//               raise (RaiseException of a code of its own), msvc (the
//               exception that the platform's own compilers raise for a C++ throw),
//               throw (a real C++ throw that nothing catches: on x86_64 an
//               SEH exception, on i686 it ends in abort()),
//               terminate (TerminateProcess of its own process), smash
//               (overwrites the writable data of the program it was loaded
//               into, its image's .data and .bss, and goes on), stack
//               (overwrites the frames above its own, its callers', and
//               returns into them),
//               garbage, flood, chatter, half (write into the process's
//               standard output, the pipe to whoever started it, and log
//               PIPE_WRITTEN with the bytes written: 4 KB of noise whose first
//               word, a message's size, is smaller than any header; a header
//               of an applet's message of 2 GB and then bytes without end;
//               well-formed answers to probes (PONG of HostProtocol.h) that
//               nobody sent, without end; a header of a message of 1000 bytes and
//               12 bytes of it, after which it hangs as hang does),
//               and what goes off later, outside any call, once the call has
//               set it up and returned (each logs its event first):
//               thread (a thread of its own that faults 300 ms later,
//               THREAD_FAULT), hook (a WH_GETMESSAGE hook on the thread
//               that faults at the WM_TIMER of a timer set with it, 300 ms
//               later, HOOK_FAULT), hookhang (the same hook hangs there as
//               hang does, HOOK_HANG), timerquit (a timer procedure that
//               posts WM_QUIT 300 ms later, TIMER_QUIT), timerhang (a timer
//               procedure that hangs as hang does 500 ms later, TIMER_HANG),
//               boxhang (a timer procedure that looks every 100 ms for a
//               visible window titled "Fixture Modal Window", the modal
//               module's, in any process, and once there is one hangs as
//               hang does, BOX_HANG)
//
// Every copy has three applets, inquired dynamically: CPL_INQUIRE gives
// CPL_DYNAMIC_RES and CPL_NEWINQUIRE the narrow record, with the name
// "<file name without .cpl> <n>", the description "Applet <n> of <file
// name>", no icon and lData 3000 + n. Every call is logged (AppletLog.h)
// before anything else happens in it.
#include <cstring>

#include <malloc.h>

#include <windows.h>
#include <cpl.h>

#include "FixtureIds.h"
#include "FixtureModule.h"
#include "HostProtocol.h"

namespace {

constexpr LONG kAppletCount = 3;
constexpr LONG kDataBase = 3000;

struct Behaviour {
    char call[16];
    char kind[16];
    char base[MAX_PATH];  // the file name without its extension
};

Behaviour ReadBehaviour()
{
    Behaviour behaviour{};
    FixtureFileBase(behaviour.base);
    // fault-<call>-<kind>; anything after a further '-' only tells copies apart.
    FixtureNamePart(behaviour.base, 1, behaviour.call, sizeof behaviour.call);
    FixtureNamePart(behaviour.base, 2, behaviour.kind, sizeof behaviour.kind);
    if (!behaviour.kind[0]) behaviour.call[0] = 0;
    return behaviour;
}

const Behaviour& TheBehaviour()
{
    static Behaviour behaviour = ReadBehaviour();
    return behaviour;
}

// Each page touched in turn down the stack until the guard page is hit.
void OverflowStack()
{
    for (;;) {
        volatile char* page = static_cast<volatile char*>(alloca(4096));
        page[0] = 1;
    }
}

// A flag named by a variable that is not set, or a path too long, is no flag.
bool HangFlagExists()
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("MIRVANE_APPLET_HANG_FLAG", path, MAX_PATH);
    return length > 0 && length < MAX_PATH && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool FlagExists(const char* variable)
{
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA(variable, path, MAX_PATH);
    return length > 0 && length < MAX_PATH && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

constexpr UINT kSlowMs = 3000;
constexpr UINT kDialogMs = 15000;
constexpr UINT_PTR kDialogTimer = 2;
HWND g_owner;

INT_PTR CALLBACK LongDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            SetTimer(dialog, kDialogTimer, kDialogMs, nullptr);
            return TRUE;
        case WM_TIMER:
            KillTimer(dialog, kDialogTimer);
            EndDialog(dialog, IDOK);
            return TRUE;
        default:
            return FALSE;
    }
}

// As a buffer overrun of a local does, far past the buffer; the fault comes
// when the callers' frames are used.
__attribute__((noinline)) void SmashStack()
{
    volatile unsigned char* above = static_cast<volatile unsigned char*>(__builtin_frame_address(0));
    for (int n = 0; n < 512; ++n) above[n] = 0xFE;
}

// The host's own variables, whatever they hold; the module's own are elsewhere.
void SmashProgramData()
{
    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (WORD n = 0; n < nt->FileHeader.NumberOfSections; ++n, ++section) {
        const char* name = reinterpret_cast<const char*>(section->Name);
        if (std::strncmp(name, ".data", 8) != 0 && std::strncmp(name, ".bss", 8) != 0) continue;
        if (!(section->Characteristics & IMAGE_SCN_MEM_WRITE)) continue;
        volatile BYTE* at = base + section->VirtualAddress;
        for (DWORD offset = 0; offset < section->Misc.VirtualSize; ++offset) at[offset] = 0xFE;
    }
}

void HangWhileFlagged()
{
    while (HangFlagExists()) Sleep(20);
}

// Everything asked of the pipe is written, or the pipe is gone.
DWORD WriteToPipe(const void* bytes, DWORD size)
{
    DWORD total = 0;
    while (total < size) {
        DWORD written = 0;
        if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<const BYTE*>(bytes) + total, size - total, &written,
                       nullptr) ||
            written == 0)
            break;
        total += written;
    }
    return total;
}

void WritePipeGarbage()
{
    static BYTE noise[4096];
    UINT seed = 0x2545F491;
    for (BYTE& byte : noise) {
        seed = seed * 1103515245 + 12345;
        byte = BYTE(seed >> 16);
    }
    const UINT32 size = 5;
    std::memcpy(noise, &size, sizeof size);
    LogFixtureEvent("PIPE_WRITTEN", nullptr, LPARAM(WriteToPipe(noise, sizeof noise)), 0);
}

// Until the pipe breaks: a host that is ended, or a reader that gives up.
// Chatter is answers to probes that nobody sent, each well formed.
void WritePipeFlood(bool chatter)
{
    static UINT32 chunk[16384];
    std::memset(chunk, 0x5A, sizeof chunk);
    chunk[0] = 0x80000000u;
    chunk[1] = host_protocol::APPLET;
    for (size_t n = 0; chatter && n < sizeof chunk / sizeof chunk[0]; n += 4) {
        chunk[n] = sizeof(host_protocol::Header) + sizeof(host_protocol::Probe);
        chunk[n + 1] = host_protocol::PONG;
        chunk[n + 2] = 0;
        chunk[n + 3] = 0;
    }
    LogFixtureEvent("PIPE_WRITTEN", nullptr, 0, 0);
    while (WriteToPipe(chunk, sizeof chunk) == sizeof chunk) {
        if (!chatter) chunk[0] = chunk[1] = 0x5A5A5A5Au;
    }
}

void WritePipeHalf()
{
    BYTE half[20] = {};
    const UINT32 header[2] = {1000, 1};
    std::memcpy(half, header, sizeof header);
    std::memset(half + sizeof header, 'h', sizeof half - sizeof header);
    LogFixtureEvent("PIPE_WRITTEN", nullptr, LPARAM(WriteToPipe(half, sizeof half)), 0);
    HangWhileFlagged();
}

DWORD WINAPI FaultLater(LPVOID)
{
    Sleep(300);
    LogFixtureEvent("THREAD_FAULT", nullptr, 0, 0);
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

UINT_PTR g_laterTimer;
HHOOK g_hook;
bool g_hookHangs;

LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && message->message == WM_TIMER && message->hwnd == nullptr &&
        message->wParam == g_laterTimer && g_laterTimer != 0) {
        KillTimer(nullptr, g_laterTimer);
        g_laterTimer = 0;
        if (g_hookHangs) {
            LogFixtureEvent("HOOK_HANG", nullptr, 0, 0);
            HangWhileFlagged();
        } else {
            LogFixtureEvent("HOOK_FAULT", nullptr, 0, 0);
            *static_cast<volatile int*>(nullptr) = 1;
        }
    }
    return CallNextHookEx(g_hook, code, wParam, lParam);
}

void CALLBACK QuitLater(HWND, UINT, UINT_PTR, DWORD)
{
    KillTimer(nullptr, g_laterTimer);
    LogFixtureEvent("TIMER_QUIT", nullptr, 0, 0);
    PostQuitMessage(0);
}

void CALLBACK HangLater(HWND, UINT, UINT_PTR, DWORD)
{
    KillTimer(nullptr, g_laterTimer);
    LogFixtureEvent("TIMER_HANG", nullptr, 0, 0);
    HangWhileFlagged();
}

BOOL CALLBACK IsModalBox(HWND window, LPARAM found)
{
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    if (std::strcmp(title, "Fixture Modal Window") != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

void CALLBACK HangOnceBoxIsOpen(HWND, UINT, UINT_PTR, DWORD)
{
    bool found = false;
    EnumWindows(&IsModalBox, reinterpret_cast<LPARAM>(&found));
    if (!found) return;
    KillTimer(nullptr, g_laterTimer);
    LogFixtureEvent("BOX_HANG", nullptr, 0, 0);
    HangWhileFlagged();
}

// Sets up what goes off later; any other kind does nothing here.
void ArmLater(const char* kind)
{
    if (std::strcmp(kind, "thread") == 0) {
        HANDLE thread = CreateThread(nullptr, 0, &FaultLater, nullptr, 0, nullptr);
        if (thread) CloseHandle(thread);
    } else if (std::strcmp(kind, "hook") == 0 || std::strcmp(kind, "hookhang") == 0) {
        g_hookHangs = kind[4] != 0;
        g_hook = SetWindowsHookExA(WH_GETMESSAGE, &GetMessageHook, nullptr, GetCurrentThreadId());
        g_laterTimer = SetTimer(nullptr, 0, 300, nullptr);
    } else if (std::strcmp(kind, "timerquit") == 0) {
        g_laterTimer = SetTimer(nullptr, 0, 300, &QuitLater);
    } else if (std::strcmp(kind, "timerhang") == 0) {
        g_laterTimer = SetTimer(nullptr, 0, 500, &HangLater);
    } else if (std::strcmp(kind, "boxhang") == 0) {
        g_laterTimer = SetTimer(nullptr, 0, 100, &HangOnceBoxIsOpen);
    }
}

// A window of the main window of the Mirvane that the host belongs to,
// found by its title as any program could.
BOOL CALLBACK IsMirvaneWindow(HWND window, LPARAM found)
{
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    if (std::strncmp(title, "Mirvane - ", 10) != 0 || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

// A process of its own, in the host's job unless it asks to leave it.
void SpawnChildWindow()
{
    char module[MAX_PATH] = "";
    GetModuleFileNameA(FixtureInstance(), module, MAX_PATH);
    char command[MAX_PATH * 2 + 64];
    lstrcpyA(command, "rundll32.exe \"");
    lstrcatA(command, module);
    lstrcatA(command, "\",FixtureChildWindow");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

void Fault()
{
    const char* kind = TheBehaviour().kind;
    if (std::strcmp(kind, "hang") == 0) {
        while (HangFlagExists()) Sleep(20);
    } else if (std::strcmp(kind, "slow") == 0) {
        Sleep(kSlowMs);
    } else if (std::strcmp(kind, "dialog") == 0) {
        DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_MODAL), g_owner, LongDialogProc, 0);
    } else if (std::strcmp(kind, "pump") == 0) {
        while (FlagExists("MIRVANE_APPLET_PUMP_FLAG")) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
        while (HangFlagExists()) Sleep(20);
    } else if (std::strcmp(kind, "question") == 0) {
        MessageBoxA(g_owner, "Fixture question: go on?", "Fixture Question", MB_OK);
    } else if (std::strcmp(kind, "spawn") == 0) {
        SpawnChildWindow();
    } else if (std::strcmp(kind, "exit") == 0) {
        ExitProcess(3);
    } else if (std::strcmp(kind, "quit") == 0) {
        PostQuitMessage(0);
    } else if (std::strcmp(kind, "close") == 0) {
        PostMessageA(g_owner, WM_CLOSE, 0, 0);
    } else if (std::strcmp(kind, "sendclose") == 0) {
        SendMessageA(g_owner, WM_CLOSE, 0, 0);
    } else if (std::strcmp(kind, "free") == 0) {
        FreeLibrary(FixtureInstance());
    } else if (std::strcmp(kind, "free2") == 0 || std::strcmp(kind, "free3") == 0) {
        for (int n = kind[4] - '0'; n > 0; --n) FreeLibrary(FixtureInstance());
    } else if (std::strcmp(kind, "sendok") == 0) {
        SendMessageA(g_owner, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    } else if (std::strcmp(kind, "sysclose") == 0) {
        SendMessageA(g_owner, WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (std::strcmp(kind, "destroy") == 0) {
        DestroyWindow(g_owner);
    } else if (std::strcmp(kind, "enddialog") == 0) {
        EndDialog(g_owner, IDCANCEL);
    } else if (std::strcmp(kind, "hide") == 0) {
        ShowWindow(g_owner, SW_HIDE);
    } else if (std::strcmp(kind, "disable") == 0) {
        EnableWindow(g_owner, FALSE);
    } else if (std::strcmp(kind, "threadquit") == 0) {
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    } else if (std::strcmp(kind, "threadquit2") == 0) {
        // Each one a message of its own in the queue, unlike the quit flag
        // that PostQuitMessage sets however often it is called.
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    } else if (std::strcmp(kind, "quitboth") == 0) {
        PostQuitMessage(0);
        PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
    } else if (std::strcmp(kind, "offscreen") == 0) {
        SetWindowPos(g_owner, nullptr, -20000, -20000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (std::strcmp(kind, "notopmost") == 0) {
        SetWindowPos(g_owner, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    } else if (std::strcmp(kind, "minimize") == 0) {
        ShowWindow(g_owner, SW_MINIMIZE);
    } else if (std::strcmp(kind, "stylehide") == 0) {
        SetWindowLongPtrA(g_owner, GWL_STYLE, GetWindowLongPtrA(g_owner, GWL_STYLE) & ~LONG_PTR{WS_VISIBLE});
    } else if (std::strcmp(kind, "styledisable") == 0) {
        SetWindowLongPtrA(g_owner, GWL_STYLE, GetWindowLongPtrA(g_owner, GWL_STYLE) | WS_DISABLED);
    } else if (std::strcmp(kind, "reparent") == 0) {
        HWND holder = CreateWindowExA(0, "STATIC", "Fixture Holder", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                      FixtureInstance(), nullptr);
        SetParent(g_owner, holder);
    } else if (std::strcmp(kind, "av") == 0) {
        *static_cast<volatile int*>(nullptr) = 1;
    } else if (std::strcmp(kind, "overflow") == 0) {
        OverflowStack();
    } else if (std::strcmp(kind, "div0") == 0) {
        // Not 1 / zero, which the compiler turns into a comparison.
        volatile int dividend = 100;
        volatile int zero = 0;
        volatile int quotient = dividend / zero;
        (void)quotient;
    } else if (std::strcmp(kind, "ill") == 0) {
        __builtin_trap();
    } else if (std::strcmp(kind, "raise") == 0) {
        RaiseException(0xE0001234, 0, 0, nullptr);
    } else if (std::strcmp(kind, "msvc") == 0) {
        // As Microsoft's run-time library throws: the magic number, the
        // object, its throw information.
        ULONG_PTR arguments[3] = {0x19930520, 0, 0};
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 3, arguments);
    } else if (std::strcmp(kind, "throw") == 0) {
        throw 42;
    } else if (std::strcmp(kind, "terminate") == 0) {
        TerminateProcess(GetCurrentProcess(), 4);
    } else if (std::strcmp(kind, "smash") == 0) {
        SmashProgramData();
    } else if (std::strcmp(kind, "stack") == 0) {
        SmashStack();
    } else if (std::strcmp(kind, "garbage") == 0) {
        WritePipeGarbage();
    } else if (std::strcmp(kind, "flood") == 0 || std::strcmp(kind, "chatter") == 0) {
        WritePipeFlood(kind[0] == 'c');
    } else if (std::strcmp(kind, "half") == 0) {
        WritePipeHalf();
    } else {
        ArmLater(kind);
    }
}

bool FaultsIn(const char* call)
{
    return std::strcmp(TheBehaviour().call, call) == 0;
}

constexpr int kManyDialogs = 70;

// lParam: the dialog's number when the module shows many, else -1.
INT_PTR CALLBACK FaultyDialogProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
        case WM_INITDIALOG:
            LogFixtureEvent("WM_INITDIALOG", nullptr, lParam, 0);
            SetWindowLongPtrA(dialog, GWLP_USERDATA, lParam);
            if (FaultsIn("dlginit") || (lParam >= 0 && lParam % 2 == 1)) Fault();
            SetTimer(dialog, 1, 50, nullptr);
            return TRUE;
        case WM_TIMER:
            LogFixtureEvent("WM_TIMER", nullptr, 0, 0);
            KillTimer(dialog, 1);
            if (FaultsIn("dlgtimer") || GetWindowLongPtrA(dialog, GWLP_USERDATA) >= 0) Fault();
            EndDialog(dialog, IDOK);
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

void AppendNumber(char* text, LONG n)
{
    size_t length = std::strlen(text);
    text[length] = char('0' + n % 10);
    text[length + 1] = 0;
}

}  // namespace

void FaultyModuleAttached()
{
    if (FaultsIn("dllmain")) Fault();
}

// Run by rundll32 in a process of its own: a window of that process inside
// Mirvane's, and a thread that takes no message from then on.
extern "C" __declspec(dllexport) void CALLBACK FixtureChildWindow(HWND, HINSTANCE, LPSTR, int)
{
    HWND mirvane = nullptr;
    for (int tries = 0; !mirvane && tries < 100; ++tries) {
        EnumWindows(&IsMirvaneWindow, reinterpret_cast<LPARAM>(&mirvane));
        if (!mirvane) Sleep(50);
    }
    if (!mirvane) return;
    CreateWindowExA(0, "STATIC", "Fixture Intruder", WS_CHILD | WS_VISIBLE, 0, 0, 40, 20, mirvane, nullptr,
                    FixtureInstance(), nullptr);
    LogFixtureEvent("CHILD_WINDOW", nullptr, 0, 0);
    HangWhileFlagged();
}

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            LogFixtureEvent("CPL_INIT", window, param1, param2);
            g_owner = window;
            if (FaultsIn("init") || FaultsIn("scan")) Fault();
            return 1;
        case CPL_GETCOUNT:
            LogFixtureEvent("CPL_GETCOUNT", window, param1, param2);
            if (FaultsIn("getcount") || FaultsIn("scan")) Fault();
            if (FaultsIn("getcount") && std::strcmp(TheBehaviour().kind, "fewer") == 0 && !HangFlagExists()) return 1;
            return kAppletCount;
        case CPL_INQUIRE: {
            LogFixtureRecordEvent("CPL_INQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (param1 == 1 && FaultsIn("inquire")) Fault();
            if (!param2 || param1 < 0 || param1 >= kAppletCount) return 0;
            CPLINFO& info = *reinterpret_cast<CPLINFO*>(param2);
            info.idIcon = 0;
            info.idName = CPL_DYNAMIC_RES;
            info.idInfo = CPL_DYNAMIC_RES;
            info.lData = kDataBase + param1;
            return 0;
        }
        case CPL_NEWINQUIRE: {
            LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if ((param1 == 1 && FaultsIn("newinquire")) || (param1 == 0 && FaultsIn("scan"))) Fault();
            if (!param2 || param1 < 0 || param1 >= kAppletCount) return 0;
            NEWCPLINFOA& record = *reinterpret_cast<NEWCPLINFOA*>(param2);
            record.dwSize = sizeof record;
            record.lData = kDataBase + param1;
            record.hIcon = nullptr;
            lstrcpynA(record.szName, TheBehaviour().base, sizeof record.szName - 2);
            lstrcatA(record.szName, " ");
            AppendNumber(record.szName, LONG(param1));
            lstrcpyA(record.szInfo, "Applet ");
            AppendNumber(record.szInfo, LONG(param1));
            lstrcatA(record.szInfo, " of ");
            lstrcpynA(record.szInfo + lstrlenA(record.szInfo), TheBehaviour().base, 40);
            return 0;
        }
        case CPL_DBLCLK:
            LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
            g_owner = window;
            if (FaultsIn("dblclk")) Fault();
            if (FaultsIn("dlginit") || FaultsIn("dlgtimer")) {
                DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_MODAL), window, FaultyDialogProc, -1);
            }
            if (FaultsIn("dlgmany")) {
                for (int n = 0; n < kManyDialogs; ++n)
                    DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_MODAL), window, FaultyDialogProc,
                                    n);
            }
            LogFixtureEvent("CPL_DBLCLK_END", window, param1, param2);
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            if (FaultsIn("exit")) Fault();
            return 0;
        default:
            return 0;
    }
}
