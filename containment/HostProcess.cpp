#include "HostProcess.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "host/HostProtocol.h"

namespace {

// More than a full scan sends with every module in one host: 50 modules of
// MAX_APPLETS applets and their LOADEDs, each message as large as the
// protocol allows, a CALLING before each of their calls (up to two an applet,
// three more a module), and room beside them for the answers to commands and
// probes. Anything past that is a host flooding the pipe.
constexpr size_t SCAN_MESSAGES = 50 * (host_protocol::MAX_APPLETS + 1);
constexpr size_t SCAN_CALLINGS = 50 * (2 * host_protocol::MAX_APPLETS + 3);
constexpr size_t MAX_WAITING_MESSAGES = 2 * (SCAN_MESSAGES + SCAN_CALLINGS);
constexpr size_t MAX_WAITING_BYTES = SCAN_MESSAGES * host_protocol::MAX_MESSAGE_SIZE +
                                     SCAN_CALLINGS * (sizeof(host_protocol::Header) + sizeof(host_protocol::Calling)) +
                                     1024 * 1024;
// The pipes' buffers: a scan's answers pass without waiting for the reader.
constexpr DWORD PIPE_BUFFER = 256 * 1024;

bool ReadAll(HANDLE pipe, void* data, DWORD size)
{
    char* at = static_cast<char*>(data);
    while (size > 0) {
        DWORD read = 0;
        if (!::ReadFile(pipe, at, size, &read, nullptr) || read == 0) return false;
        at += read;
        size -= read;
    }
    return true;
}

}  // namespace

struct HostProcess::Channel {
    HANDLE answers = nullptr;  // our end of the host's standard output
    HANDLE process = nullptr;  // a copy of the host's handle, to end it
    HWND window = nullptr;
    UINT message = 0;
    WPARAM number = 0;
    std::mutex lock;
    std::deque<std::vector<char>> inbox;
    size_t inboxBytes = 0;
    std::atomic<bool> broken{false};
    std::atomic<bool> garbled{false};
    std::atomic<bool> insideMessage{false};
    // Our end of the host's standard input, and the commands not written yet:
    // a LOAD goes only once the one before has answered, so that those
    // behind one that takes long can still go to another host; whatever
    // comes after a LOAD waits behind it, in order.
    struct Outgoing {
        std::vector<char> bytes;
        uint32_t loadModule;  // the LOAD's module, 0 for another command
    };
    std::mutex outLock;
    HANDLE commands = nullptr;
    std::deque<Outgoing> outbox;
    bool loadRunning = false;

    ~Channel()
    {
        if (answers) ::CloseHandle(answers);
        if (process) ::CloseHandle(process);
        if (commands) ::CloseHandle(commands);
    }

    void Read();
    // Wakes the window, when there is one yet.
    void Wake(HWND to, UINT what) const
    {
        if (to) ::PostMessageA(to, what, number, 0);
    }
    // With outLock held.
    bool Write(const std::vector<char>& bytes);
    void Release();
    void Push(std::vector<char> message);
};

namespace {

DWORD WINAPI ReadLoop(void* context)
{
    // The thread's own share: the channel outlives the host object if need be.
    std::unique_ptr<std::shared_ptr<HostProcess::Channel>> channel(
        static_cast<std::shared_ptr<HostProcess::Channel>*>(context));
    (*channel)->Read();
    return 0;
}

}  // namespace

HostProcess::HostProcess() : m_channel(std::make_shared<Channel>()) {}

HostProcess::~HostProcess()
{
    Kill();
    {
        std::lock_guard<std::mutex> hold(m_channel->outLock);
        if (m_channel->commands) ::CloseHandle(m_channel->commands);
        m_channel->commands = nullptr;
        m_channel->outbox.clear();
    }
    if (m_process) ::CloseHandle(m_process);
}

namespace {

// What the job allowed the last time: once it refused a host, the next ones
// start the way that worked, not three times each.
enum class JobWay { Assign, Breakaway, Outside };
std::atomic<JobWay> jobWay{JobWay::Assign};

}  // namespace

bool HostProcess::Start(const char* program, HANDLE job, WPARAM number)
{
    m_channel->number = number;

    // The host's ends are inheritable only for as long as it takes to start
    // it: the program's own thread starts every host, one after the other.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE hostInput = nullptr;
    HANDLE hostOutput = nullptr;
    if (!::CreatePipe(&hostInput, &m_channel->commands, &inherited, PIPE_BUFFER)) return false;
    if (!::CreatePipe(&m_channel->answers, &hostOutput, &inherited, PIPE_BUFFER)) {
        ::CloseHandle(hostInput);
        return false;
    }
    ::SetHandleInformation(m_channel->commands, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_channel->answers, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hostInput;
    startup.hStdOutput = hostOutput;
    startup.hStdError = nullptr;
    std::string commandLine = std::string("\"") + program + "\" " + host_protocol::HOST_ARGUMENT;
    PROCESS_INFORMATION started{};
    // Suspended only until it is in the job: a host outside any job that
    // Mirvane's end found still suspended would never run to notice it, and
    // would stay for good.
    auto create = [&](DWORD flags) {
        std::string line = commandLine;
        return ::CreateProcessA(program, &line[0], nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup,
                                &started) != FALSE;
    };
    auto discard = [&] {
        ::TerminateProcess(started.hProcess, 1);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        started = PROCESS_INFORMATION{};
    };
    // In the job before it runs a line: it can never outlive Mirvane. Before
    // Windows 8 a process that is in a job already (Mirvane's, started by the
    // Task Scheduler, "Run as" or a debugger) cannot be put into another: the
    // host then breaks away from that job where it allows it, and otherwise
    // runs outside any job of Mirvane's, ending itself when Mirvane ends.
    bool created = false;
    if (!job) {
        created = create(0);
    } else {
        if (jobWay.load() == JobWay::Assign) {
            created = create(CREATE_SUSPENDED);
            if (created && !::AssignProcessToJobObject(job, started.hProcess)) {
                discard();
                created = false;
                jobWay.store(JobWay::Breakaway);
            }
        }
        if (!created && jobWay.load() == JobWay::Breakaway) {
            created = create(CREATE_SUSPENDED | CREATE_BREAKAWAY_FROM_JOB);
            if (!created || !::AssignProcessToJobObject(job, started.hProcess)) {
                if (created) discard();
                created = false;
                jobWay.store(JobWay::Outside);
            }
        }
        if (!created && jobWay.load() == JobWay::Outside) created = create(0);
    }
    // Our copies of the host's ends go at once, or the pipes would never
    // break when the host ends.
    ::CloseHandle(hostInput);
    ::CloseHandle(hostOutput);
    if (!created) return false;
    // The host waits on this copy of Mirvane's handle, which lets it do no
    // more than that.
    HANDLE parent = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), started.hProcess, &parent, SYNCHRONIZE, FALSE,
                          0)) {
        m_parentInHost = reinterpret_cast<uintptr_t>(parent);
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    m_process = started.hProcess;
    m_processId = started.dwProcessId;
    ::DuplicateHandle(::GetCurrentProcess(), m_process, ::GetCurrentProcess(), &m_channel->process, 0, FALSE,
                      DUPLICATE_SAME_ACCESS);
    auto* share = new std::shared_ptr<Channel>(m_channel);
    HANDLE reader = ::CreateThread(nullptr, 0, &ReadLoop, share, 0, nullptr);
    if (!reader) {
        delete share;
        Kill();
        return false;
    }
    ::CloseHandle(reader);
    return true;
}

bool HostProcess::Send(uint32_t type, const void* body, uint32_t bodySize, const void* tail, uint32_t tailSize)
{
    if (Broken()) return false;
    std::vector<char> message(sizeof(host_protocol::Header) + bodySize + tailSize);
    host_protocol::Header header{static_cast<uint32_t>(message.size()), type};
    std::memcpy(message.data(), &header, sizeof header);
    if (bodySize) std::memcpy(message.data() + sizeof header, body, bodySize);
    if (tailSize) std::memcpy(message.data() + sizeof header + bodySize, tail, tailSize);
    std::lock_guard<std::mutex> hold(m_channel->outLock);
    if (!m_channel->commands) return false;
    // A probe is answered out of turn, also while a command runs: it waits
    // behind nothing.
    if (type == host_protocol::PROBE) return m_channel->Write(message);
    uint32_t loadModule = 0;
    if (type == host_protocol::LOAD && bodySize >= sizeof loadModule) std::memcpy(&loadModule, body, sizeof loadModule);
    m_channel->outbox.push_back(
        {std::move(message), type == host_protocol::LOAD ? (loadModule ? loadModule : ~0u) : 0});
    m_channel->Release();
    return true;
}

bool HostProcess::HostsInJob()
{
    return jobWay.load() != JobWay::Outside;
}

std::vector<uint32_t> HostProcess::TakeBackLoads()
{
    std::vector<uint32_t> modules;
    std::lock_guard<std::mutex> hold(m_channel->outLock);
    std::deque<Channel::Outgoing> kept;
    for (Channel::Outgoing& outgoing : m_channel->outbox) {
        if (outgoing.loadModule) {
            modules.push_back(outgoing.loadModule);
        } else {
            kept.push_back(std::move(outgoing));
        }
    }
    m_channel->outbox = std::move(kept);
    m_channel->Release();
    return modules;
}

bool HostProcess::Channel::Write(const std::vector<char>& bytes)
{
    // Commands are small and the pipe's buffer large: a host that stops
    // reading is ended as one that stops answering long before it fills.
    DWORD written = 0;
    return commands && ::WriteFile(commands, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

void HostProcess::Channel::Release()
{
    while (!outbox.empty()) {
        Outgoing& next = outbox.front();
        if (next.loadModule && loadRunning) return;
        if (next.loadModule) loadRunning = true;
        Write(next.bytes);
        outbox.pop_front();
    }
}

std::vector<std::vector<char>> HostProcess::Take()
{
    std::lock_guard<std::mutex> hold(m_channel->lock);
    std::vector<std::vector<char>> taken(std::make_move_iterator(m_channel->inbox.begin()),
                                         std::make_move_iterator(m_channel->inbox.end()));
    m_channel->inbox.clear();
    m_channel->inboxBytes = 0;
    return taken;
}

bool HostProcess::Broken() const
{
    return m_channel->broken.load();
}

bool HostProcess::Garbled() const
{
    return m_channel->garbled.load();
}

bool HostProcess::InsideMessage() const
{
    return m_channel->insideMessage.load();
}

void HostProcess::Kill()
{
    if (m_process) ::TerminateProcess(m_process, 1);
}

void HostProcess::Channel::Read()
{
    for (;;) {
        host_protocol::Header header{};
        if (!ReadAll(answers, &header, sizeof header)) break;
        if (header.size < sizeof header || header.size > host_protocol::MAX_MESSAGE_SIZE) {
            garbled.store(true);
            break;
        }
        insideMessage.store(true);
        std::vector<char> message(header.size);
        std::memcpy(message.data(), &header, sizeof header);
        bool whole = ReadAll(answers, message.data() + sizeof header, header.size - sizeof header);
        insideMessage.store(false);
        if (!whole) break;
        // The LOAD that ran has ended: the next one goes at once, without
        // waiting for Mirvane's thread to read this.
        if (header.type == host_protocol::LOADED) {
            std::lock_guard<std::mutex> hold(outLock);
            loadRunning = false;
            Release();
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            if (inbox.size() >= MAX_WAITING_MESSAGES || inboxBytes + message.size() > MAX_WAITING_BYTES) {
                garbled.store(true);
                break;
            }
        }
        Push(std::move(message));
    }
    broken.store(true);
    if (process) ::TerminateProcess(process, 1);
    HWND to;
    UINT what;
    {
        std::lock_guard<std::mutex> hold(lock);
        to = window;
        what = message;
    }
    Wake(to, what);
}

void HostProcess::Notify(HWND window, UINT message)
{
    bool waiting;
    {
        std::lock_guard<std::mutex> hold(m_channel->lock);
        m_channel->window = window;
        m_channel->message = message;
        waiting = !m_channel->inbox.empty() || m_channel->broken.load();
    }
    // What came before there was a window to tell.
    if (waiting) m_channel->Wake(window, message);
}

void HostProcess::Channel::Push(std::vector<char> message)
{
    bool wasEmpty;
    HWND to;
    UINT what;
    {
        std::lock_guard<std::mutex> hold(lock);
        wasEmpty = inbox.empty();
        inboxBytes += message.size();
        inbox.push_back(std::move(message));
        to = window;
        what = this->message;
    }
    if (wasEmpty) Wake(to, what);
}
