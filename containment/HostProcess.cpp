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
// protocol allows, and room beside them for the answers to commands and
// probes. Anything past that is a host flooding the pipe.
constexpr size_t SCAN_MESSAGES = 50 * (host_protocol::MAX_APPLETS + 1);
constexpr size_t MAX_WAITING_MESSAGES = 2 * SCAN_MESSAGES;
constexpr size_t MAX_WAITING_BYTES = SCAN_MESSAGES * host_protocol::MAX_MESSAGE_SIZE + 1024 * 1024;
// The pipes' buffers: a scan's answers pass without waiting for the reader.
constexpr DWORD PIPE_BUFFER = 256 * 1024;
constexpr SIZE_T READER_STACK = 64 * 1024;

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
    HANDLE answers = nullptr;   // our end of the host's standard output
    HANDLE commands = nullptr;  // our end of the host's standard input
    HANDLE process = nullptr;   // the host, once started
    std::atomic<DWORD> processId{0};
    // Set once the start is over, whether the host started or not.
    HANDLE started = nullptr;
    std::atomic<bool> running{false};
    std::atomic<bool> killed{false};
    HWND window = nullptr;
    UINT message = 0;
    WPARAM number = 0;
    std::mutex lock;
    std::deque<std::vector<char>> inbox;
    size_t inboxBytes = 0;
    std::atomic<bool> broken{false};
    std::atomic<bool> garbled{false};
    std::atomic<bool> insideMessage{false};

    // What the start needs, the job a copy of the caller's.
    std::string program;
    HANDLE job = nullptr;
    host_protocol::Hello hello{};

    ~Channel()
    {
        if (answers) ::CloseHandle(answers);
        if (commands) ::CloseHandle(commands);
        if (process) ::CloseHandle(process);
        if (started) ::CloseHandle(started);
        if (job) ::CloseHandle(job);
    }

    bool Launch(HANDLE hostInput, HANDLE hostOutput);
    void Read();
    void Push(std::vector<char> message);
    // Wakes the window, when there is one yet.
    void Wake(HWND to, UINT what) const
    {
        if (to) ::PostMessageA(to, what, number, 0);
    }
};

namespace {

// What the job allowed the last time: once it refused a host, the next ones
// start the way that worked, not three times each.
enum class JobWay { Assign, Breakaway, Outside };
std::atomic<JobWay> jobWay{JobWay::Assign};

// A host's ends of its pipes are inheritable only while it is created, and
// only one host is created at a time: another would inherit them, and the
// pipes would not break when their host ends.
std::mutex creating;

struct StartOrder {
    std::shared_ptr<HostProcess::Channel> channel;
    HANDLE hostInput;
    HANDLE hostOutput;
};

DWORD WINAPI StartAndRead(void* context)
{
    // The thread's own share: the channel outlives the host object if need be.
    std::unique_ptr<StartOrder> order(static_cast<StartOrder*>(context));
    HostProcess::Channel& channel = *order->channel;
    bool launched = channel.Launch(order->hostInput, order->hostOutput);
    // The job is held by Mirvane alone again: closing it ends the hosts.
    if (channel.job) ::CloseHandle(channel.job);
    channel.job = nullptr;
    ::SetEvent(channel.started);
    // A host that could not start never says it is ready, and fails as one
    // that stopped answering.
    if (launched) channel.Read();
    return 0;
}

}  // namespace

HostProcess::HostProcess() : m_channel(std::make_shared<Channel>()) {}

HostProcess::~HostProcess()
{
    Kill();
}

bool HostProcess::Start(const char* program, HANDLE job, WPARAM number, const host_protocol::Hello& hello)
{
    Channel& channel = *m_channel;
    channel.number = number;
    channel.program = program;
    channel.hello = hello;
    channel.started = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!channel.started) return false;
    if (job && !::DuplicateHandle(::GetCurrentProcess(), job, ::GetCurrentProcess(), &channel.job, 0, FALSE,
                                  DUPLICATE_SAME_ACCESS)) {
        channel.job = nullptr;
    }
    HANDLE hostInput = nullptr;
    HANDLE hostOutput = nullptr;
    if (!::CreatePipe(&hostInput, &channel.commands, nullptr, PIPE_BUFFER)) return false;
    if (!::CreatePipe(&channel.answers, &hostOutput, nullptr, PIPE_BUFFER)) {
        ::CloseHandle(hostInput);
        return false;
    }
    // Wine makes a process in tens of milliseconds, which the program's
    // thread does not wait for: the hosts start while its window is made.
    auto* order = new StartOrder{m_channel, hostInput, hostOutput};
    // Wine commits a thread's whole stack: the reader needs little of one.
    HANDLE thread =
        ::CreateThread(nullptr, READER_STACK, &StartAndRead, order, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!thread) {
        ::CloseHandle(hostInput);
        ::CloseHandle(hostOutput);
        delete order;
        ::SetEvent(channel.started);
        return false;
    }
    ::CloseHandle(thread);
    return true;
}

bool HostProcess::Channel::Launch(HANDLE hostInput, HANDLE hostOutput)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hostInput;
    startup.hStdOutput = hostOutput;
    startup.hStdError = nullptr;
    std::string commandLine = std::string("\"") + program + "\" " + host_protocol::HOST_ARGUMENT;
    PROCESS_INFORMATION created{};
    auto create = [&](DWORD flags) {
        std::string line = commandLine;
        return ::CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED | flags, nullptr,
                                nullptr, &startup, &created) != FALSE;
    };
    auto discard = [&] {
        ::TerminateProcess(created.hProcess, 1);
        ::CloseHandle(created.hThread);
        ::CloseHandle(created.hProcess);
        created = PROCESS_INFORMATION{};
    };
    bool made = false;
    {
        std::lock_guard<std::mutex> one(creating);
        ::SetHandleInformation(hostInput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        ::SetHandleInformation(hostOutput, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
        // In the job before it runs a line: it can never outlive Mirvane.
        // Before Windows 8 a process that is in a job already (Mirvane's,
        // started by the Task Scheduler, "Run as" or a debugger) cannot be put
        // into another: the host then breaks away from that job where it
        // allows it, and otherwise runs outside any job of Mirvane's, ending
        // itself when Mirvane ends.
        if (!job) {
            made = create(0);
        } else {
            if (jobWay.load() == JobWay::Assign) {
                made = create(0);
                if (made && !::AssignProcessToJobObject(job, created.hProcess)) {
                    discard();
                    made = false;
                    jobWay.store(JobWay::Breakaway);
                }
            }
            if (!made && jobWay.load() == JobWay::Breakaway) {
                made = create(CREATE_BREAKAWAY_FROM_JOB);
                if (!made || !::AssignProcessToJobObject(job, created.hProcess)) {
                    if (made) discard();
                    made = false;
                    jobWay.store(JobWay::Outside);
                }
            }
            if (!made && jobWay.load() == JobWay::Outside) made = create(0);
        }
        // Our copies of the host's ends go at once, or the pipes would never
        // break when the host ends.
        ::CloseHandle(hostInput);
        ::CloseHandle(hostOutput);
    }
    if (!made) return false;
    // The host waits on this copy of Mirvane's handle, which lets it do no
    // more than that; HELLO comes before anything Mirvane sends.
    HANDLE parent = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), created.hProcess, &parent, SYNCHRONIZE, FALSE,
                          0)) {
        hello.parentProcess = reinterpret_cast<uintptr_t>(parent);
    }
    std::vector<char> greeting(sizeof(host_protocol::Header) + sizeof hello);
    host_protocol::Header header{static_cast<uint32_t>(greeting.size()), host_protocol::HELLO};
    std::memcpy(greeting.data(), &header, sizeof header);
    std::memcpy(greeting.data() + sizeof header, &hello, sizeof hello);
    DWORD written = 0;
    ::WriteFile(commands, greeting.data(), static_cast<DWORD>(greeting.size()), &written, nullptr);
    ::ResumeThread(created.hThread);
    ::CloseHandle(created.hThread);
    process = created.hProcess;
    processId.store(created.dwProcessId);
    running.store(true);
    // Ended before it ran: Kill found nothing to end yet.
    if (killed.load()) ::TerminateProcess(process, 1);
    return true;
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

bool HostProcess::Send(uint32_t type, const void* body, uint32_t bodySize, const void* tail, uint32_t tailSize)
{
    // After HELLO only; the start is long over by the first command.
    if (!m_channel->started || ::WaitForSingleObject(m_channel->started, INFINITE) != WAIT_OBJECT_0) return false;
    if (Broken() || !m_channel->running.load()) return false;
    std::vector<char> message(sizeof(host_protocol::Header) + bodySize + tailSize);
    host_protocol::Header header{static_cast<uint32_t>(message.size()), type};
    std::memcpy(message.data(), &header, sizeof header);
    if (bodySize) std::memcpy(message.data() + sizeof header, body, bodySize);
    if (tailSize) std::memcpy(message.data() + sizeof header + bodySize, tail, tailSize);
    // Commands are small and the pipe's buffer large: a host that stops
    // reading is ended as one that stops answering long before it fills.
    DWORD written = 0;
    return ::WriteFile(m_channel->commands, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
           written == message.size();
}

DWORD HostProcess::Id() const
{
    return m_channel->processId.load();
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
    m_channel->killed.store(true);
    if (m_channel->running.load()) ::TerminateProcess(m_channel->process, 1);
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
