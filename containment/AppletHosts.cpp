#include "AppletHosts.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>

#include <tlhelp32.h>

#include "catalogue/AppletIcon.h"
#include "catalogue/FileNames.h"
#include "containment/AppletQuarantine.h"
#include "containment/HostProcess.h"
#include "host/HostProtocol.h"

using namespace host_protocol;

namespace {

std::string hostProgram;

// What a host is for, beside the shared hosts' slots 0 .. SHARED_HOSTS - 1.
constexpr int OWN_HOST = -1;      // a module's own
constexpr int SPARE_HOST = -2;    // started ahead, for the next module to be opened
constexpr int RETIRED_HOST = -3;  // a shared host whose LOAD took long: it takes no more

// Whether the process shows a window: a module asking the user something.
struct VisibleSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK FindVisibleWindow(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<VisibleSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId == search->processId && ::IsWindowVisible(window)) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

bool ShowsWindow(DWORD processId)
{
    VisibleSearch search{processId, false};
    ::EnumWindows(&FindVisibleWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD ParentOf(DWORD processId)
{
    DWORD parent = 0;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == processId) parent = entry.th32ParentProcessID;
    }
    ::CloseHandle(snapshot);
    return parent;
}

bool InJob(HANDLE job, DWORD processId)
{
    // Room for every process a scan's hosts and their children could start.
    struct {
        JOBOBJECT_BASIC_PROCESS_ID_LIST list;
        ULONG_PTR more[1023];
    } ids{};
    ids.list.NumberOfAssignedProcesses = 1024;
    if (!job || !::QueryInformationJobObject(job, JobObjectBasicProcessIdList, &ids, sizeof ids, nullptr)) return false;
    for (DWORD n = 0; n < ids.list.NumberOfProcessIdsInList && n < 1024; ++n) {
        if (ids.list.ProcessIdList[n] == processId) return true;
    }
    return false;
}

struct Request {
    uint32_t type;  // LOAD, OPEN, FREE or EXIT
    uint32_t module;
};

template <class Body>
bool ReadBody(const std::vector<char>& message, Body* body, bool exact = true)
{
    size_t size = message.size();
    if (exact ? size != sizeof(Header) + sizeof(Body) : size < sizeof(Header) + sizeof(Body)) return false;
    std::memcpy(body, message.data() + sizeof(Header), sizeof(Body));
    return true;
}

// Text in the program's code page: no NUL inside, no lead byte without its
// trail byte.
bool ValidText(const char* text, uint32_t bytes)
{
    for (uint32_t at = 0; at < bytes;) {
        auto byte = static_cast<BYTE>(text[at]);
        if (byte == 0) return false;
        if (::IsDBCSLeadByte(byte)) {
            if (at + 1 >= bytes || text[at + 1] == 0) return false;
            at += 2;
        } else {
            ++at;
        }
    }
    return true;
}

// The icon exactly as asked for: its format, its size and its byte count. A
// host that sends any other image broke the protocol.
bool ValidIcon(const Applet& applet, uint32_t width, uint32_t height)
{
    if (applet.iconFormat == NO_ICON) return applet.iconWidth == 0 && applet.iconHeight == 0 && applet.iconBytes == 0;
    return applet.iconFormat == ICON_PIXELS && width != 0 && applet.iconWidth == width && applet.iconHeight == height &&
           applet.iconBytes == IconPixelBytes(width, height);
}

}  // namespace

struct AppletHosts::Module {
    uint32_t id;
    int row;
    std::string path;
    std::string fileName;
    WPARAM host;
    bool listed = false;  // its LOADED came and it is loaded
    bool freed = false;   // FREE or EXIT sent
    std::vector<HostedApplet> pending;
    // The applet to open once the module has been loaded in a host of its own.
    int openApplet = -1;
};

struct AppletHosts::Host {
    WPARAM number;
    std::unique_ptr<HostProcess> process;
    int slot;  // 0 .. SHARED_HOSTS - 1 for a shared host, -1 for a module's own
    DWORD started;
    bool ready = false;
    bool failed = false;
    std::deque<Request> requests;
    // When the oldest request began to run, and when its last call began.
    DWORD headSince = 0;
    DWORD callSince = 0;
    std::vector<uint32_t> modules;  // held or on their way in
    int loadsEver = 0;
    bool probing = false;
    uint32_t probeSequence = 0;
    DWORD probeSent = 0;
    bool faultSeen = false;
    uint32_t faultModule = 0;
    uint32_t faultCode = 0;
    DWORD waitUntil = 0;
};

AppletHosts::AppletHosts() = default;

AppletHosts::~AppletHosts()
{
    m_hosts.clear();
    if (m_job) ::CloseHandle(m_job);
}

void AppletHosts::SetHostProgram(const char* path)
{
    hostProgram = path ? path : "";
}

void AppletHosts::Attach(HWND mainWindow, UINT notifyMessage, AppletHostEvents* events)
{
    m_window = mainWindow;
    m_notify = notifyMessage;
    m_events = events;
    for (auto& host : m_hosts) host->process->Notify(m_window, m_notify);
}

int AppletHosts::SharedHostsFor(int modules)
{
    // An open runs in a host of its own: the shared hosts only list.
    if (modules <= 0) return 0;
    int hosts = (modules + MODULES_PER_HOST - 1) / MODULES_PER_HOST;
    return hosts < SHARED_HOSTS ? hosts : SHARED_HOSTS;
}

void AppletHosts::Expect(int modules)
{
    int wanted = SharedHostsFor(modules);
    if (wanted <= m_sharedHosts) return;
    m_sharedHosts = wanted;
    for (int slot = 0; slot < m_sharedHosts; ++slot) {
        bool running = std::any_of(m_hosts.begin(), m_hosts.end(), [&](const std::unique_ptr<Host>& host) {
            return host->slot == slot && !host->failed;
        });
        if (!running) StartHost()->slot = slot;
    }
}

void AppletHosts::Prepare()
{
    if (m_iconWidth == 0) ShownIconSize(&m_iconWidth, &m_iconHeight);
    if (!m_job) {
        // Closed only when the process ends, however it ends: every host
        // goes with it.
        m_job = ::CreateJobObjectA(nullptr, nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (m_job) ::SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        // Tries the way hosts start on a Windows before 8 that runs Mirvane
        // in a job already: a handle that may not assign refuses each host
        // with ERROR_ACCESS_DENIED, as such a system does.
        char refuse[8] = "";
        HANDLE refusing = nullptr;
        if (m_job && ::GetEnvironmentVariableA(JOB_REFUSAL_VARIABLE, refuse, sizeof refuse) == 1 && refuse[0] == '1' &&
            ::DuplicateHandle(::GetCurrentProcess(), m_job, ::GetCurrentProcess(), &refusing,
                              JOB_OBJECT_ALL_ACCESS & ~JOB_OBJECT_ASSIGN_PROCESS, FALSE, 0)) {
            ::CloseHandle(m_job);
            m_job = refusing;
        }
    }
}

AppletHosts::Module* AppletHosts::FindModule(uint32_t id)
{
    for (auto& module : m_modules) {
        if (module->id == id) return module.get();
    }
    return nullptr;
}

AppletHosts::Host* AppletHosts::FindHost(WPARAM number)
{
    for (auto& host : m_hosts) {
        if (host->number == number) return host.get();
    }
    return nullptr;
}

AppletHosts::Host* AppletHosts::StartHost()
{
    Prepare();
    auto host = std::make_unique<Host>();
    host->number = m_nextHost++;
    host->slot = OWN_HOST;
    host->started = ::GetTickCount();
    host->process = std::make_unique<HostProcess>();
    std::string program = hostProgram;
    if (program.empty()) {
        char path[MAX_PATH * 2] = "";
        ::GetModuleFileNameA(nullptr, path, sizeof path);
        program = path;
    }
    // A host that cannot start never says it is ready, and fails as one that
    // stopped answering.
    if (host->process->Start(program.c_str(), m_job, host->number)) {
        if (m_window) host->process->Notify(m_window, m_notify);
        Hello hello{host->process->ParentHandleInHost(), ::GetCurrentProcessId(), m_iconWidth, m_iconHeight, 0};
        host->process->Send(HELLO, &hello, sizeof hello);
    }
    m_hosts.push_back(std::move(host));
    return m_hosts.back().get();
}

AppletHosts::Host* AppletHosts::OwnHost()
{
    Host* spare = FindHost(m_spare);
    m_spare = 0;
    if (spare && !spare->failed) {
        spare->slot = OWN_HOST;
        return spare;
    }
    return StartHost();
}

void AppletHosts::KeepSpareHost()
{
    // Outside a job an idle host that a killed Mirvane leaves behind was
    // seen to stay: none is kept ready there.
    if (m_closing || !m_window || FindHost(m_spare) || !HostProcess::HostsInJob()) return;
    // Not while a scan loads: a process start holds up the others'.
    for (const auto& host : m_hosts) {
        for (const Request& request : host->requests) {
            if (request.type == LOAD) return;
        }
    }
    Host* spare = StartHost();
    spare->slot = SPARE_HOST;
    m_spare = spare->number;
}

AppletHosts::Host* AppletHosts::HostFor(const std::string& fileName, int row)
{
    for (const std::string& isolated : m_isolatedFiles) {
        if (SameFileName(isolated.c_str(), fileName.c_str())) return StartHost();
    }
    // Under suspicion since the last run's close: alone, so that it proves
    // itself one way or the other.
    if (IsSuspect(fileName.c_str())) return StartHost();
    int slot = row % (m_sharedHosts > 0 ? m_sharedHosts : 1);
    for (auto& host : m_hosts) {
        if (host->slot == slot && !host->failed) return host.get();
    }
    Host* host = StartHost();
    host->slot = slot;
    return host;
}

uint32_t AppletHosts::Load(int row, const std::string& path, const std::string& fileName)
{
    auto module = std::make_unique<Module>();
    module->id = m_nextModule++;
    module->row = row;
    module->path = path;
    module->fileName = fileName;
    Host* host = HostFor(fileName, row);
    module->host = host->number;
    m_modules.push_back(std::move(module));
    SendLoad(*host, *m_modules.back());
    return m_modules.back()->id;
}

host_protocol::Place AppletHosts::WindowPlace() const
{
    RECT window{};
    if (m_window) ::GetWindowRect(m_window, &window);
    return {window.left, window.top, window.right, window.bottom};
}

bool AppletHosts::IsHostProcess(DWORD processId) const
{
    for (const auto& host : m_hosts) {
        if (processId != 0 && host->process->Id() == processId) return true;
    }
    return false;
}

bool AppletHosts::Alone(const Host& host) const
{
    return host.loadsEver == 1 && host.modules.size() == 1;
}

void AppletHosts::EndIntruder(DWORD processId)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, processId);
    Host* culprit = nullptr;
    for (auto& host : m_hosts) {
        if (host->process->Id() == processId && !host->failed) culprit = host.get();
    }
    bool ended = culprit != nullptr;
    if (!culprit) {
        // A process an applet started, or one that process started: the
        // host it comes from answers for it.
        DWORD ancestor = processId;
        for (int generation = 0; generation < 8 && !culprit && ancestor; ++generation) {
            ancestor = ParentOf(ancestor);
            for (auto& host : m_hosts) {
                if (ancestor && host->process->Id() == ancestor && !host->failed) culprit = host.get();
            }
        }
        // Ended when it is of Mirvane's job: the hosts' children are, unless
        // they left it.
        if (culprit || InJob(m_job, processId)) ended = process && ::TerminateProcess(process, 1);
    }
    if (culprit) Fail(*culprit, HostEnd::Intruded);
    // Its windows go with it: the close that follows sends them nothing. A
    // process outside the job is left as it is, and not waited for.
    if (process) {
        if (ended) ::WaitForSingleObject(process, 1000);
        ::CloseHandle(process);
    }
}

void AppletHosts::Requested(Host& host, uint32_t type, uint32_t module)
{
    host.requests.push_back({type, module});
    if (host.requests.size() == 1) host.headSince = host.callSince = ::GetTickCount();
}

void AppletHosts::Answered(Host& host)
{
    host.requests.pop_front();
    host.headSince = host.callSince = ::GetTickCount();
}

void AppletHosts::SendLoad(Host& host, Module& module)
{
    ++host.loadsEver;
    module.host = host.number;
    module.listed = false;
    module.pending.clear();
    host.modules.push_back(module.id);
    Requested(host, LOAD, module.id);
    // Written once the host's LOAD before it has answered (HostProcess).
    host_protocol::Load load{module.id, static_cast<uint32_t>(module.path.size()), WindowPlace()};
    host.process->Send(LOAD, &load, sizeof load, module.path.data(), load.pathBytes);
}

std::vector<uint32_t> AppletHosts::TakeBackLoads(Host& host)
{
    std::vector<uint32_t> taken = host.process->TakeBackLoads();
    for (uint32_t id : taken) {
        auto request = std::find_if(host.requests.begin(), host.requests.end(),
                                    [&](const Request& r) { return r.type == LOAD && r.module == id; });
        if (request != host.requests.end()) host.requests.erase(request);
        host.modules.erase(std::remove(host.modules.begin(), host.modules.end(), id), host.modules.end());
        --host.loadsEver;
    }
    return taken;
}

void AppletHosts::SendOpen(Host& host, Module& module, uint32_t applet, int64_t lData)
{
    Requested(host, OPEN, module.id);
    host_protocol::Open open{module.id, applet, lData, WindowPlace()};
    // Right after the user's double-click Mirvane is the foreground process
    // and may hand that on: the applet's first window then comes to the
    // front with the keyboard. Lost at the user's next input elsewhere, so
    // given before each open.
    ::AllowSetForegroundWindow(host.process->Id());
    host.process->Send(OPEN, &open, sizeof open);
}

bool AppletHosts::Open(uint32_t id, uint32_t applet, int64_t lData)
{
    Module* module = FindModule(id);
    Host* host = module ? FindHost(module->host) : nullptr;
    if (!module || !host || host->failed || !module->listed || module->freed || module->openApplet >= 0) return false;
    if (Alone(*host)) {
        SendOpen(*host, *module, applet, lData);
        return true;
    }
    // Whatever it does while open, and after, then happens in a host that
    // proves it. Freed where it was, as a rescan frees it; its lData may point
    // into that host, so the open waits for the new host's inquiry.
    host->modules.erase(std::remove(host->modules.begin(), host->modules.end(), id), host->modules.end());
    Requested(*host, FREE, id);
    ModuleCommand command{id, 0};
    host->process->Send(FREE, &command, sizeof command);
    bool known = false;
    for (const std::string& file : m_isolatedFiles)
        known = known || SameFileName(file.c_str(), module->fileName.c_str());
    if (!known) m_isolatedFiles.push_back(module->fileName);
    module->openApplet = static_cast<int>(applet);
    SendLoad(*OwnHost(), *module);
    return true;
}

void AppletHosts::Free(uint32_t id)
{
    Module* module = FindModule(id);
    if (!module || module->freed) return;
    module->freed = true;
    Host* host = FindHost(module->host);
    if (!host || host->failed) return;
    Requested(*host, FREE, id);
    ModuleCommand command{id, 0};
    host->process->Send(FREE, &command, sizeof command);
}

void AppletHosts::ForgetRows()
{
    for (auto& module : m_modules) module->row = -1;
}

bool AppletHosts::AnyOpenRunning() const
{
    for (const auto& host : m_hosts) {
        for (const Request& request : host->requests) {
            if (request.type == OPEN) return true;
        }
    }
    for (const auto& module : m_modules) {
        if (module->openApplet >= 0) return true;
    }
    return false;
}

std::vector<DWORD> AppletHosts::ProcessIds() const
{
    std::vector<DWORD> ids;
    for (const auto& host : m_hosts) ids.push_back(host->process->Id());
    return ids;
}

void AppletHosts::Receive(WPARAM number)
{
    Host* host = FindHost(number);
    if (!host || host->failed) return;
    for (const std::vector<char>& message : host->process->Take()) {
        if (!Accept(*host, message)) {
            Fail(*host, HostEnd::Garbled);
            return;
        }
    }
    if (host->process->Broken()) {
        Fail(*host, host->process->Garbled() ? HostEnd::Garbled : HostEnd::Died);
        return;
    }
    if (m_asking == number && !Silent(*host, ::GetTickCount())) {
        m_asking = 0;
        m_events->OnNotAnswering("", false);
    }
    // A module's own host, or a retired one, that holds nothing any more has served.
    if ((host->slot == OWN_HOST || host->slot == RETIRED_HOST) && host->modules.empty() && host->requests.empty() &&
        host->ready) {
        m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(),
                                     [&](const std::unique_ptr<Host>& h) { return h->number == number; }),
                      m_hosts.end());
    }
    KeepSpareHost();
}

bool AppletHosts::Accept(Host& host, const std::vector<char>& message)
{
    Header header;
    std::memcpy(&header, message.data(), sizeof header);
    if (header.type == READY) {
        Ready ready{};
        if (host.ready || !ReadBody(message, &ready)) return false;
        // Texts come in the host's code page: the same as ours, or unreadable.
        if (ready.version != VERSION || ready.codePage != ::GetACP()) return false;
        host.ready = true;
        // Its first request begins to run only now.
        host.headSince = host.callSince = ::GetTickCount();
        return true;
    }
    if (!host.ready) return false;
    const Request* head = host.requests.empty() ? nullptr : &host.requests.front();
    switch (header.type) {
        case APPLET: {
            Applet applet{};
            if (!ReadBody(message, &applet, false) || !head || head->type != LOAD || head->module != applet.module)
                return false;
            Module* module = FindModule(applet.module);
            if (!module || applet.number != module->pending.size() || applet.number >= MAX_APPLETS) return false;
            if (applet.nameBytes > MAX_NAME_BYTES || applet.infoBytes > MAX_INFO_BYTES ||
                applet.iconBytes > MAX_ICON_BYTES) {
                return false;
            }
            size_t expected = sizeof(Header) + sizeof applet + applet.nameBytes + applet.infoBytes + applet.iconBytes;
            if (message.size() != expected) return false;
            const char* tail = message.data() + sizeof(Header) + sizeof applet;
            if (!ValidText(tail, applet.nameBytes) || !ValidText(tail + applet.nameBytes, applet.infoBytes))
                return false;
            if (!ValidIcon(applet, m_iconWidth, m_iconHeight)) return false;
            const auto* icon = reinterpret_cast<const BYTE*>(tail + applet.nameBytes + applet.infoBytes);
            HostedApplet listed{applet.lData,
                                std::string(tail, applet.nameBytes),
                                std::string(tail + applet.nameBytes, applet.infoBytes),
                                std::vector<BYTE>(icon, icon + applet.iconBytes),
                                applet.iconWidth,
                                applet.iconHeight};
            module->pending.push_back(std::move(listed));
            // The host tells no CALLING for a call that follows an answer at once.
            host.callSince = ::GetTickCount();
            return true;
        }
        case LOADED: {
            Loaded loaded{};
            if (!ReadBody(message, &loaded) || !head || head->type != LOAD || head->module != loaded.module)
                return false;
            Module* module = FindModule(loaded.module);
            if (!module || loaded.outcome > ASKED || loaded.appletCount != module->pending.size()) return false;
            if (loaded.outcome != ASKED && loaded.appletCount != 0) return false;
            Answered(host);
            std::vector<HostedApplet> applets = std::move(module->pending);
            module->pending.clear();
            module->listed = loaded.outcome != NOT_LOADED;
            if (!module->listed) {
                host.modules.erase(std::remove(host.modules.begin(), host.modules.end(), module->id),
                                   host.modules.end());
            }
            // Alone, it answered: no longer under suspicion.
            if (Alone(host) && module->listed) ClearSuspect(module->fileName.c_str());
            // Loaded while Mirvane closes: told as the others are.
            if (m_closing && module->listed && !module->freed) {
                module->freed = true;
                Requested(host, EXIT, module->id);
                ModuleCommand command{module->id, 0};
                host.process->Send(EXIT, &command, sizeof command);
            }
            LoadOutcome outcome = loaded.outcome == ASKED      ? LoadOutcome::Asked
                                  : loaded.outcome == NO_ENTRY ? LoadOutcome::NoEntry
                                                               : LoadOutcome::NotLoaded;
            uint32_t id = module->id;
            int row = module->row;
            int openApplet = module->openApplet;
            module->openApplet = -1;
            bool opens = outcome == LoadOutcome::Asked && openApplet >= 0 &&
                         static_cast<size_t>(openApplet) < applets.size() && !m_closing;
            int64_t openData = opens ? applets[static_cast<size_t>(openApplet)].lData : 0;
            if (row >= 0 && !m_closing) m_events->OnModuleListed(row, outcome, applets);
            if (openApplet < 0) return true;
            module = FindModule(id);
            if (opens && module && !module->freed) {
                SendOpen(host, *module, static_cast<uint32_t>(openApplet), openData);
            } else if (row >= 0 && !m_closing) {
                // The applet the user chose is no longer there.
                m_events->OnOpenEnded(row);
            }
            return true;
        }
        case CALLING: {
            host_protocol::Calling calling{};
            if (!ReadBody(message, &calling) || !head || head->type != LOAD || head->module != calling.module)
                return false;
            host.callSince = ::GetTickCount();
            return true;
        }
        case OPENED:
        case FREED:
        case EXITED: {
            ModuleCommand command{};
            uint32_t expected = header.type == OPENED ? OPEN : header.type == FREED ? FREE : EXIT;
            if (!ReadBody(message, &command) || !head || head->type != expected || head->module != command.module)
                return false;
            Answered(host);
            Module* module = FindModule(command.module);
            if (header.type == OPENED) {
                if (module && module->row >= 0 && !m_closing) m_events->OnOpenEnded(module->row);
                return true;
            }
            host.modules.erase(std::remove(host.modules.begin(), host.modules.end(), command.module),
                               host.modules.end());
            // A module moved into a host of its own lives on there.
            if (module && module->host == host.number) {
                m_modules.erase(
                    std::remove_if(m_modules.begin(), m_modules.end(),
                                   [&](const std::unique_ptr<Module>& m) { return m->id == command.module; }),
                    m_modules.end());
            }
            return true;
        }
        case PONG: {
            host_protocol::Probe probe{};
            if (!ReadBody(message, &probe) || !host.probing || probe.sequence != host.probeSequence) return false;
            host.probing = false;
            return true;
        }
        case FAULT: {
            host_protocol::Fault fault{};
            if (!ReadBody(message, &fault) || host.faultSeen) return false;
            host.faultSeen = true;
            host.faultModule = fault.module;
            host.faultCode = fault.code;
            return true;
        }
        default:
            return false;
    }
}

void AppletHosts::Fail(Host& host, HostEnd end)
{
    // LOADs never sent: those modules were never there, prove nothing about
    // it, and go where their row goes.
    std::vector<uint32_t> unsent = TakeBackLoads(host);
    host.failed = true;
    host.process->Kill();
    const Request* head = host.requests.empty() ? nullptr : &host.requests.front();
    // A message begun and never ended is a message broken.
    bool garbled = end == HostEnd::Garbled || host.process->InsideMessage();

    // Only a host that was ever given one module proves anything: any
    // module's code can write into the pipe what it likes (a fault report
    // naming another module among it), end the process from a thread of its
    // own while another module's call runs, or hold the lock that call waits
    // for. Anything else is found out by loading the modules again, each
    // alone.
    uint32_t blamed = Alone(host) ? host.modules.front() : 0;
    FailureKind kind = end == HostEnd::EndedByUser ? FailureKind::Hung
                       : end == HostEnd::Intruded  ? FailureKind::Intruded
                       : host.faultSeen            ? FailureKind::Fault
                       : garbled                   ? FailureKind::Garbled
                                                   : FailureKind::Ended;
    FailureMoment moment = FailureMoment::Idle;
    if (blamed && head && head->module == blamed) {
        moment = head->type == OPEN ? FailureMoment::Open : FailureMoment::Asking;
    }

    // Whatever ran in the host is over: its opened applets among it, and
    // those that were to open once loaded here.
    std::vector<int> openRows;
    for (const Request& request : host.requests) {
        Module* module = FindModule(request.module);
        if (module && module->row >= 0 && (request.type == OPEN || (request.type == LOAD && module->openApplet >= 0)))
            openRows.push_back(module->row);
        if (module && request.type == LOAD) module->openApplet = -1;
    }
    if (m_spare == host.number) m_spare = 0;
    std::vector<uint32_t> survivors;
    for (uint32_t id : host.modules) {
        Module* module = FindModule(id);
        if (id != blamed && module && !module->freed) survivors.push_back(id);
    }
    std::string blamedFile;
    int blamedRow = -1;
    if (Module* module = FindModule(blamed)) {
        blamedFile = module->fileName;
        blamedRow = module->row;
    }
    bool wasAsking = m_asking == host.number;
    DWORD code = host.faultSeen ? host.faultCode : 0;
    WPARAM number = host.number;

    // The modules the host held and that go with it.
    for (uint32_t id : host.modules) {
        if (std::find(survivors.begin(), survivors.end(), id) == survivors.end()) {
            m_modules.erase(std::remove_if(m_modules.begin(), m_modules.end(),
                                           [&](const std::unique_ptr<Module>& m) { return m->id == id; }),
                            m_modules.end());
        }
    }
    m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(),
                                 [&](const std::unique_ptr<Host>& h) { return h->number == number; }),
                  m_hosts.end());
    if (wasAsking) {
        m_asking = 0;
        m_events->OnNotAnswering("", false);
    }
    if (m_closing) return;

    // Nothing proven: each module the host held goes on alone, for this run.
    for (uint32_t id : survivors) {
        Module* module = FindModule(id);
        bool known = false;
        for (const std::string& file : m_isolatedFiles) {
            known = known || SameFileName(file.c_str(), module->fileName.c_str());
        }
        if (!known) m_isolatedFiles.push_back(module->fileName);
        SendLoad(*StartHost(), *module);
    }
    for (uint32_t id : unsent) {
        Module* module = FindModule(id);
        if (module && !module->freed) SendLoad(*HostFor(module->fileName, module->row), *module);
    }
    for (int row : openRows) m_events->OnOpenEnded(row);
    if (kind == FailureKind::Hung && !blamedFile.empty()) QuarantineFile(blamedFile.c_str());
    if (blamed && !blamedFile.empty()) {
        m_events->OnModuleFailed(blamedRow, blamedFile, kind, code, moment);
    }
}

bool AppletHosts::Silent(const Host& host, DWORD now) const
{
    if (!host.ready) return now - host.started >= NOT_ANSWERING_MS;
    if (host.probing && now - host.probeSent >= NOT_ANSWERING_MS) return true;
    // A call of a scan that runs on counts as a hang whether or not its
    // thread takes messages; unless the host shows a window: the module is
    // asking the user something, and waits for the answer.
    const Request* head = host.requests.empty() ? nullptr : &host.requests.front();
    return head && head->type == LOAD && now - host.callSince >= NOT_ANSWERING_MS && !ShowsWindow(host.process->Id());
}

void AppletHosts::MoveWaitingLoads(Host& host)
{
    std::vector<uint32_t> waiting = TakeBackLoads(host);
    if (waiting.empty()) return;
    // The host keeps what it holds and takes no more of the scan: a host
    // started in its place takes its slot.
    if (host.slot >= 0) {
        int slot = host.slot;
        host.slot = RETIRED_HOST;
        StartHost()->slot = slot;
    }
    for (uint32_t id : waiting) {
        Module* module = FindModule(id);
        if (module && !module->freed) SendLoad(*HostFor(module->fileName, module->row), *module);
    }
}

void AppletHosts::Check()
{
    DWORD now = ::GetTickCount();
    std::vector<WPARAM> numbers;
    for (const auto& host : m_hosts) numbers.push_back(host->number);
    for (WPARAM number : numbers) {
        Host* host = FindHost(number);
        if (!host || host->failed) continue;
        const Request* head = host->requests.empty() ? nullptr : &host->requests.front();
        bool loadsBehind = head && std::any_of(host->requests.begin() + 1, host->requests.end(),
                                               [](const Request& request) { return request.type == LOAD; });
        if (host->ready && head && head->type == LOAD && loadsBehind && now - host->headSince >= MOVE_LOADS_MS) {
            MoveWaitingLoads(*host);
            host = FindHost(number);
        }
        if (!Silent(*host, now)) {
            if (m_asking == number) {
                m_asking = 0;
                m_events->OnNotAnswering("", false);
            }
            if (host->ready && !host->probing && now - host->probeSent >= PROBE_MS) {
                host->probing = true;
                host->probeSent = now;
                host_protocol::Probe probe{++host->probeSequence, 0};
                host->process->Send(PROBE, &probe, sizeof probe);
            }
            continue;
        }
        // Stopped in the middle of a message: that is no hang but a message
        // broken, and so is a host that will not take our commands.
        if (host->process->InsideMessage() || !Alone(*host)) {
            Fail(*host, host->process->InsideMessage() ? HostEnd::Garbled : HostEnd::Silent);
            continue;
        }
        if (m_asking == 0 && (host->waitUntil == 0 || static_cast<LONG>(now - host->waitUntil) >= 0)) {
            m_asking = host->number;
            Module* module = FindModule(host->modules.front());
            m_events->OnNotAnswering(module ? module->fileName : std::string(), true);
        }
    }
}

void AppletHosts::EndNotAnswering()
{
    Host* host = FindHost(m_asking);
    m_asking = 0;
    if (host && !host->failed) Fail(*host, HostEnd::EndedByUser);
}

void AppletHosts::WaitForNotAnswering()
{
    if (Host* host = FindHost(m_asking)) host->waitUntil = ::GetTickCount() + WAIT_MS;
    m_asking = 0;
}

void AppletHosts::ExitAll()
{
    m_closing = true;
    // What was never sent was never loaded.
    for (auto& host : m_hosts) TakeBackLoads(*host);
    for (auto& module : m_modules) {
        Host* host = FindHost(module->host);
        if (!host || host->failed || !module->listed || module->freed) continue;
        module->freed = true;
        Requested(*host, EXIT, module->id);
        ModuleCommand command{module->id, 0};
        host->process->Send(EXIT, &command, sizeof command);
    }
    // A host whose applet is still open takes CPL_EXIT only once that call
    // has returned, which may be never: its user is closing Mirvane. One
    // that still answers a probe is only waiting for its user, and ends with
    // Mirvane, its modules blamed for nothing.
    auto opening = [](const Host& host) { return !host.requests.empty() && host.requests.front().type == OPEN; };
    std::vector<WPARAM> answering;
    auto answered = [&](const Host& host) {
        return std::find(answering.begin(), answering.end(), host.number) != answering.end();
    };
    for (auto& host : m_hosts) {
        if (host->failed || !host->ready || !opening(*host) || host->probing) continue;
        host->probing = true;
        host->probeSent = ::GetTickCount();
        host_protocol::Probe probe{++host->probeSequence, 0};
        host->process->Send(PROBE, &probe, sizeof probe);
    }
    // Every other host is waited for that still runs something: a CPL_EXIT,
    // or a call it was in before (a module still loading).
    auto waiting = [&] {
        for (const auto& host : m_hosts) {
            if (!answered(*host) && !host->requests.empty()) return true;
        }
        return false;
    };
    DWORD start = ::GetTickCount();
    while (waiting() && ::GetTickCount() - start < NOT_ANSWERING_MS) {
        std::vector<WPARAM> numbers;
        for (const auto& host : m_hosts) numbers.push_back(host->number);
        for (WPARAM number : numbers) {
            Host* host = FindHost(number);
            if (!host) continue;
            for (const std::vector<char>& message : host->process->Take()) {
                if (!Accept(*host, message)) {
                    host->process->Kill();
                    host->requests.clear();
                    break;
                }
            }
            // Ended while it was told: what it did then no longer matters.
            if (host->process->Broken()) host->requests.clear();
            if (opening(*host) && !host->probing && !answered(*host)) answering.push_back(number);
        }
        ::Sleep(5);
    }
    // A host still running something stopped answering. Alone, its module
    // is proven; beside others, any of them may hold what the running call
    // waits for, and a CPL_EXIT that waited behind it proves nothing, so each
    // is suspected and proves itself alone next time.
    for (const auto& host : m_hosts) {
        // A host that shows a window is asking the user something: no hang.
        if (!host->requests.empty() && !answered(*host) && !ShowsWindow(host->process->Id())) {
            bool alone = Alone(*host);
            for (uint32_t id : host->modules) {
                Module* module = FindModule(id);
                if (!module) continue;
                if (alone) {
                    QuarantineFile(module->fileName.c_str());
                } else {
                    SuspectFile(module->fileName.c_str());
                }
            }
        }
        host->process->Kill();
    }
    m_hosts.clear();
}
