#include "AppletWatchdog.h"

#include "AppletQuarantine.h"
#include "resource.h"

AppletCodeSlot appletCodeSlot{};
std::atomic<bool> appletWatchdogReady{false};

namespace {

constexpr DWORD NOT_ANSWERING_MS = 5000;
// How long a message sent to the main window may take before the thread
// counts as not taking messages.
constexpr DWORD PROBE_MS = 1000;
// How long Wait waits before the window comes back.
constexpr DWORD WAIT_MS = 10000;
constexpr DWORD SAMPLE_MS = 100;
// The exit code of a process that the watchdog ends: the user asked for it,
// or the program was closing anyway.
constexpr UINT ENDED_EXIT_CODE = 0;

constexpr wchar_t BOX_CLASS[] = L"MirvaneNotAnswering";
constexpr int TEXT_ID = 100;
constexpr int BOX_WIDTH = 420;
constexpr int BOX_HEIGHT = 170;

// The modules loaded through the scan by file name, newest last, so that
// a module can be named without GetModuleFileName and its loader lock. A
// handle used again after a module was freed is found at its newest entry.
constexpr int NAMED_MODULES = 256;
struct NamedModule {
    std::atomic<HMODULE> module;
    char fileName[MAX_PATH];
};
NamedModule namedModules[NAMED_MODULES];
std::atomic<unsigned> namedCount{0};

std::atomic<HWND> mainWindow{nullptr};
std::atomic<AppletRestartPreparation> restartPreparation{nullptr};

HANDLE readyEvent = nullptr;
HWND box = nullptr;
HWND boxText = nullptr;
HWND startAgainButton = nullptr;

// What the new process is started from, taken at start: the program's file,
// its command line and the folder it was started in (an applet may change the
// current folder later).
wchar_t programPath[MAX_PATH * 4];
wchar_t commandLine[32768];
wchar_t startFolder[MAX_PATH * 4];

enum class Choice { None, StartAgain, Wait };
Choice choice = Choice::None;

struct Sample {
    unsigned changes;
    HMODULE module;
    const char* loading;
    bool Inside() const { return module || loading; }
};

Sample ReadSlot()
{
    for (;;) {
        unsigned before = appletCodeSlot.changes.load(std::memory_order_acquire);
        Sample sample{before, appletCodeSlot.module.load(std::memory_order_relaxed),
                      appletCodeSlot.loading.load(std::memory_order_relaxed)};
        if (appletCodeSlot.changes.load(std::memory_order_acquire) == before) return sample;
    }
}

const char* FileNameOf(const char* path)
{
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/') name = at + 1;
    }
    return name;
}

void CopyBounded(char* target, size_t size, const char* source)
{
    size_t length = 0;
    while (source[length] && length + 1 < size) {
        target[length] = source[length];
        ++length;
    }
    target[length] = '\0';
}

// The file name of the module the sample is in; false when it cannot be told.
bool NameOf(const Sample& sample, char* name, size_t size)
{
    if (sample.loading) {
        CopyBounded(name, size, FileNameOf(sample.loading));
        // The path belongs to the call that loads; it was alive if the slot
        // did not change while it was copied.
        return ReadSlot().changes == sample.changes && name[0];
    }
    unsigned count = namedCount.load(std::memory_order_acquire);
    unsigned oldest = count > NAMED_MODULES ? count - NAMED_MODULES : 0;
    for (unsigned n = count; n > oldest; --n) {
        const NamedModule& named = namedModules[(n - 1) % NAMED_MODULES];
        if (named.module.load(std::memory_order_acquire) != sample.module) continue;
        CopyBounded(name, size, named.fileName);
        return name[0] != '\0';
    }
    return false;
}

void AppendText(wchar_t* text, size_t size, const wchar_t* piece)
{
    size_t length = 0;
    while (text[length]) ++length;
    while (*piece && length + 1 < size) text[length++] = *piece++;
    text[length] = L'\0';
}

// fileName is empty when the module cannot be named: a module the scan did
// not load, which is then not quarantined either.
void ShowBox(const char* fileName)
{
    wchar_t name[MAX_PATH] = L"";
    if (!fileName[0] || !::MultiByteToWideChar(CP_ACP, 0, fileName, -1, name, MAX_PATH)) {
        name[0] = L'\0';
        AppendText(name, MAX_PATH, L"An applet");
    }
    wchar_t text[1024] = L"";
    AppendText(text, 1024, name);
    AppendText(text, 1024, L" is not answering. Start Mirvane again without it?\r\n\r\n");
    AppendText(text, 1024, L"Start again ends this Mirvane and starts a new one that lists ");
    AppendText(text, 1024, name);
    AppendText(text, 1024, L" without loading it. Wait gives it 10 more seconds.");
    ::SetWindowTextW(boxText, text);
    choice = Choice::None;
    ::SetWindowPos(box, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetForegroundWindow(box);
    ::SetFocus(startAgainButton);
}

void HideBox()
{
    ::ShowWindow(box, SW_HIDE);
    choice = Choice::None;
}

// Runs the box's messages for up to milliseconds, or until the user chose.
void Pump(DWORD milliseconds)
{
    DWORD start = ::GetTickCount();
    for (;;) {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (::IsDialogMessageW(box, &message)) continue;
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
        DWORD elapsed = ::GetTickCount() - start;
        if (elapsed >= milliseconds || choice != Choice::None) return;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    }
}

// Whether the user-interface thread takes a message sent to the main window.
bool TakesMessages(HWND window)
{
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, PROBE_MS, &result) != 0;
}

[[noreturn]] void EndProcess()
{
    ::TerminateProcess(::GetCurrentProcess(), ENDED_EXIT_CODE);
    for (;;) ::Sleep(INFINITE);
}

// Ends this process without running any module's code again (ExitProcess
// would call every module's DllMain) and starts the program anew, the module
// quarantined.
[[noreturn]] void StartAgainWithout(const char* fileName)
{
    ::ShowWindow(box, SW_HIDE);
    if (AppletRestartPreparation prepare = restartPreparation.load()) prepare();
    if (fileName[0]) QuarantineForRestart(fileName);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (::CreateProcessW(programPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr,
                         startFolder[0] ? startFolder : nullptr, &startup, &started)) {
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
    }
    EndProcess();
}

// The box is up for a module that does not answer: until it answers (the slot
// moves on), the user starts the program again, or waits and it still does
// not answer after the wait. Returns once the module answered.
void AskUser(const Sample& stuck, const char* fileName, HWND window)
{
    for (;;) {
        ShowBox(fileName);
        while (choice == Choice::None) {
            Pump(SAMPLE_MS);
            if (ReadSlot().changes != stuck.changes) {
                HideBox();
                return;
            }
        }
        if (choice == Choice::StartAgain) StartAgainWithout(fileName);
        HideBox();
        DWORD waitStart = ::GetTickCount();
        while (::GetTickCount() - waitStart < WAIT_MS) {
            Pump(SAMPLE_MS);
            if (ReadSlot().changes != stuck.changes) return;
        }
        if (TakesMessages(window) || ReadSlot().changes != stuck.changes) return;
    }
}

void Watch()
{
    unsigned seen = ReadSlot().changes;
    DWORD since = ::GetTickCount();
    for (;;) {
        Pump(SAMPLE_MS);
        Sample sample = ReadSlot();
        DWORD now = ::GetTickCount();
        if (!sample.Inside() || sample.changes != seen) {
            seen = sample.changes;
            since = now;
            continue;
        }
        if (now - since < NOT_ANSWERING_MS) continue;
        HWND window = mainWindow.load();
        // The window is gone (CPL_EXIT at the end): there is nobody to ask,
        // and the program was ending anyway. The module's mark lists it at
        // the next start.
        if (!window || !::IsWindow(window)) EndProcess();
        if (TakesMessages(window)) {
            // A modal loop: asked again in a second for as long as it lasts.
            since = ::GetTickCount() - (NOT_ANSWERING_MS - PROBE_MS);
            continue;
        }
        if (ReadSlot().changes != seen) continue;
        char fileName[MAX_PATH] = "";
        if (!NameOf(sample, fileName, sizeof fileName) && ReadSlot().changes != seen) continue;
        AskUser(sample, fileName, window);
        seen = ReadSlot().changes;
        since = ::GetTickCount();
    }
}

LRESULT CALLBACK BoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case DM_GETDEFID:
            return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK) choice = Choice::StartAgain;
            if (LOWORD(wParam) == IDCANCEL) choice = Choice::Wait;
            return 0;
        case WM_CLOSE:
            choice = Choice::Wait;
            return 0;
        default:
            return ::DefDlgProcW(hwnd, message, wParam, lParam);
    }
}

HWND MakeChild(const wchar_t* className, const wchar_t* text, DWORD style, int id, int x, int y, int width, int height,
               HFONT font)
{
    HWND child =
        ::CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, box,
                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleW(nullptr), nullptr);
    if (child) ::SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return child;
}

// The box, made hidden while nothing holds the loader lock yet. Not owned by
// the main window: an owned window would share the stuck thread's input.
bool MakeBox()
{
    WNDCLASSEXW boxClass{};
    boxClass.cbSize = sizeof boxClass;
    boxClass.lpfnWndProc = &BoxProc;
    boxClass.cbWndExtra = DLGWINDOWEXTRA;
    boxClass.hInstance = ::GetModuleHandleW(nullptr);
    boxClass.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    // Icons of its own: a window without one is given the system's, which is
    // looked up in the resources, under the loader lock, when it first shows.
    boxClass.hIcon = static_cast<HICON>(
        ::LoadImageW(boxClass.hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    boxClass.hIconSm =
        static_cast<HICON>(::LoadImageW(boxClass.hInstance, MAKEINTRESOURCEW(IDR_MAINFRAME), IMAGE_ICON,
                                        ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON), 0));
    boxClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    boxClass.lpszClassName = BOX_CLASS;
    if (!::RegisterClassExW(&boxClass)) return false;
    int x = (::GetSystemMetrics(SM_CXSCREEN) - BOX_WIDTH) / 2;
    int y = (::GetSystemMetrics(SM_CYSCREEN) - BOX_HEIGHT) / 3;
    box = ::CreateWindowExW(WS_EX_TOPMOST | WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, BOX_CLASS, L"Mirvane",
                            WS_POPUP | WS_CAPTION | WS_SYSMENU, x, y, BOX_WIDTH, BOX_HEIGHT, nullptr, nullptr,
                            ::GetModuleHandleW(nullptr), nullptr);
    if (!box) return false;
    RECT client{};
    ::GetClientRect(box, &client);
    HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
    const int margin = 12, buttonHeight = 26, waitWidth = 90, startWidth = 160;
    int buttonTop = client.bottom - margin - buttonHeight;
    boxText = MakeChild(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, TEXT_ID, margin, margin, client.right - 2 * margin,
                        buttonTop - 2 * margin, font);
    startAgainButton =
        MakeChild(L"BUTTON", L"&Start again without it", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK,
                  client.right - 2 * margin - waitWidth - startWidth, buttonTop, startWidth, buttonHeight, font);
    HWND wait = MakeChild(L"BUTTON", L"&Wait", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL, client.right - margin - waitWidth,
                          buttonTop, waitWidth, buttonHeight, font);
    return boxText && startAgainButton && wait;
}

bool TakeStartState()
{
    DWORD length = ::GetModuleFileNameW(nullptr, programPath, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return false;
    const wchar_t* line = ::GetCommandLineW();
    size_t at = 0;
    while (line[at] && at + 1 < sizeof commandLine / sizeof commandLine[0]) {
        commandLine[at] = line[at];
        ++at;
    }
    commandLine[at] = L'\0';
    length = ::GetCurrentDirectoryW(MAX_PATH * 4, startFolder);
    if (length == 0 || length >= MAX_PATH * 4) startFolder[0] = L'\0';
    return true;
}

DWORD WINAPI WatchdogThread(void*)
{
    bool ready = MakeBox() && PrepareRestartQuarantine();
    ::SetEvent(readyEvent);
    if (!ready) return 1;
    Watch();
    return 0;
}

}  // namespace

HMODULE NameAppletModule(HMODULE module, const char* path)
{
    if (!module) return module;
    unsigned count = namedCount.load(std::memory_order_relaxed);
    NamedModule& named = namedModules[count % NAMED_MODULES];
    named.module.store(nullptr, std::memory_order_relaxed);
    CopyBounded(named.fileName, sizeof named.fileName, FileNameOf(path));
    named.module.store(module, std::memory_order_release);
    namedCount.store(count + 1, std::memory_order_release);
    return module;
}

bool StartAppletWatchdog()
{
    if (!TakeStartState()) return false;
    readyEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!readyEvent) return false;
    HANDLE thread = ::CreateThread(nullptr, 0, &WatchdogThread, nullptr, 0, nullptr);
    if (!thread) {
        ::CloseHandle(readyEvent);
        readyEvent = nullptr;
        return false;
    }
    ::CloseHandle(thread);
    return true;
}

void WaitUntilWatching()
{
    // Once: the thread makes its window while the program makes its own.
    if (readyEvent) ::WaitForSingleObject(readyEvent, INFINITE);
    appletWatchdogReady.store(true, std::memory_order_release);
}

void WatchMainWindow(HWND window, AppletRestartPreparation prepare)
{
    restartPreparation.store(prepare);
    mainWindow.store(window);
}
