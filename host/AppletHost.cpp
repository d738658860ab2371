#include "AppletHost.h"

#include <malloc.h>

#include <csignal>
#include <cstring>
#include <deque>

#include "Framework.h"
#include "catalogue/LibrarySearch.h"
#include "host/AppletIcons.h"
#include "host/AppletOwner.h"
#include "host/HostPipe.h"
#include "host/HostedModules.h"

namespace {

using namespace host_protocol;

constexpr UINT WM_HOST_COMMAND = WM_APP + 1;
constexpr UINT WM_HOST_NEXT = WM_APP + 2;
// The code Mirvane is told for an abort(): a C++ throw that nothing caught in
// a module whose compiler unwinds without the system's exceptions.
constexpr DWORD ABORT_CODE = 0xE0417262;

DWORD hostThread = 0;
HWND hostWindow = nullptr;
// Commands wait here while one runs: each runs only once the one before it
// has returned, so that Mirvane knows whose code runs from what it sent.
std::deque<char*> waiting;
bool runningCommand = false;

template <class Body>
bool Read(const char* message, Body* body)
{
    auto* header = reinterpret_cast<const Header*>(message);
    if (header->size < sizeof(Header) + sizeof(Body)) return false;
    std::memcpy(body, message + sizeof(Header), sizeof(Body));
    return true;
}

// The module whose code was running: the fault's address lies in it, or the
// fault came on this thread while one of its calls ran.
uint32_t ProvenModule(const void* address)
{
    uint32_t module = HostedModuleAt(address);
    if (module == 0 && ::GetCurrentThreadId() == hostThread) module = RunningHostedModule();
    return module;
}

LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    SendFaultToMirvane(ProvenModule(record->ExceptionAddress), record->ExceptionCode);
    // No dialog of the system's: Mirvane says what happened.
    ::TerminateProcess(::GetCurrentProcess(), record->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void OnAbort(int)
{
    uint32_t module = ::GetCurrentThreadId() == hostThread ? RunningHostedModule() : 0;
    SendFaultToMirvane(module, ABORT_CODE);
    ::TerminateProcess(::GetCurrentProcess(), ABORT_CODE);
}

DWORD WINAPI WatchMirvane(void* process)
{
    // Where Mirvane's job could not take the host (a Windows before 8 that
    // runs Mirvane in a job of its own), nothing else ends a host whose
    // thread is stuck in applet code once Mirvane has gone.
    if (::WaitForSingleObject(static_cast<HANDLE>(process), INFINITE) == WAIT_OBJECT_0) {
        ::TerminateProcess(::GetCurrentProcess(), 0);
    }
    return 0;
}

void Run(const char* message)
{
    auto* header = reinterpret_cast<const Header*>(message);
    switch (header->type) {
        case HELLO: {
            Hello hello{};
            if (!Read(message, &hello)) break;
            SetMirvaneProcess(hello.parentId);
            SetAppletIconSize(hello.iconWidth, hello.iconHeight);
            // HELLO comes before any LOAD, so no module's DllMain can hold
            // the loader lock that starting a thread waits for.
            auto process = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(hello.parentProcess));
            if (process) {
                HANDLE watcher = ::CreateThread(nullptr, 0, &WatchMirvane, process, 0, nullptr);
                if (watcher) ::CloseHandle(watcher);
            }
            break;
        }
        case LOAD: {
            Load load{};
            if (!Read(message, &load)) break;
            // A path the host cannot take is a module that does not load:
            // answered all the same, so that Mirvane's list is not left waiting.
            if (load.pathBytes > MAX_PATH_BYTES || header->size != sizeof(Header) + sizeof load + load.pathBytes) {
                LoadHostedModule(load.module, "", load.place);
                break;
            }
            char path[MAX_PATH_BYTES + 1];
            std::memcpy(path, message + sizeof(Header) + sizeof load, load.pathBytes);
            path[load.pathBytes] = '\0';
            LoadHostedModule(load.module, path, load.place);
            break;
        }
        case OPEN: {
            Open open{};
            if (Read(message, &open)) OpenHostedApplet(open.module, open.applet, open.lData, open.place);
            break;
        }
        case FREE:
        case EXIT: {
            ModuleCommand command{};
            if (Read(message, &command)) FreeHostedModule(command.module, header->type == EXIT);
            break;
        }
        default:
            break;
    }
    KeepHostFaultHandlers();
}

void RunNext()
{
    if (runningCommand || waiting.empty()) return;
    char* message = waiting.front();
    waiting.pop_front();
    runningCommand = true;
    Run(message);
    runningCommand = false;
    delete[] message;
    // One command at a time from the loop, so that probes between them are
    // answered.
    if (!waiting.empty()) ::PostMessageA(hostWindow, WM_HOST_NEXT, 0, 0);
}

LRESULT CALLBACK HostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_HOST_COMMAND) {
        char* command = reinterpret_cast<char*>(lParam);
        auto* header = reinterpret_cast<const Header*>(command);
        if (header->type == PROBE) {
            Probe probe{};
            if (Read(command, &probe)) SendToMirvane(PONG, &probe, sizeof probe);
            delete[] command;
            return 0;
        }
        waiting.push_back(command);
        RunNext();
        return 0;
    }
    if (message == WM_HOST_NEXT) {
        RunNext();
        return 0;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

void Dispatch(MSG& msg)
{
    // A module's windows and timers run in its own context, as its calls
    // do: after its call has returned, its modeless windows come here.
    ULONG_PTR cookie = 0;
    HANDLE context = HostedContextFor(msg);
    bool active = context && ::ActivateActCtx(context, &cookie);
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
    if (active) ::DeactivateActCtx(DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, cookie);
}

}  // namespace

void DispatchWaitingMessages()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // A WM_QUIT that applet code posted ends nothing, here as in the loop.
        if (msg.message == WM_QUIT) continue;
        Dispatch(msg);
    }
    KeepHostFaultHandlers();
}

void KeepHostFaultHandlers()
{
    ::SetUnhandledExceptionFilter(&OnUnhandledFault);
    std::signal(SIGABRT, &OnAbort);
}

bool IsAppletHostCommandLine(const char* commandLine)
{
    return commandLine && std::strcmp(commandLine, HOST_ARGUMENT) == 0;
}

int RunAppletHost()
{
    // Started by hand, or by anything but Mirvane: nothing to serve.
    if (!HostHasPipes()) return 2;
    hostThread = ::GetCurrentThreadId();
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    KeepHostFaultHandlers();
    // Room for the filter to run after a stack overflow on this thread; Wine
    // honours the guarantee only once the stack's guard has been reset.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
    _resetstkoflw();
    if (!LimitLibrarySearch()) return 3;
    AfxInitCommonControls(ICC_WIN95_CLASSES);

    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &HostWindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MirvaneAppletHost";
    if (!::RegisterClassA(&windowClass)) return 4;
    // A message-only window: the commands reach it through any modal loop of
    // an applet's, which dispatches every message of the thread.
    hostWindow = ::CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   windowClass.hInstance, nullptr);
    if (!hostWindow) return 4;
    // Before any module loads: one that hangs in its DllMain holds the lock
    // that starting a thread waits for.
    if (!StartCommandReader(hostWindow, WM_HOST_COMMAND)) return 5;
    Ready ready{VERSION, ::GetACP()};
    if (!SendToMirvane(READY, &ready, sizeof ready)) return 6;

    MSG msg;
    for (;;) {
        BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        // A WM_QUIT that applet code posted ends nothing: the host ends when
        // Mirvane closes its pipe.
        if (got == 0) continue;
        if (got < 0) break;
        Dispatch(msg);
    }
    return 0;
}
