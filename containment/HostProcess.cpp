#include "HostProcess.h"

#include <cstring>
#include <string>

#include "host/HostProtocol.h"

namespace {

// More than a full scan of one host sends: 50 modules of 50 applets with
// their icons, and their answers.
constexpr size_t MAX_WAITING_MESSAGES = 4096;
constexpr size_t MAX_WAITING_BYTES = 64 * 1024 * 1024;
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

HostProcess::~HostProcess()
{
    Kill();
    if (m_reader) {
        ::WaitForSingleObject(m_reader, 5000);
        ::CloseHandle(m_reader);
    }
    if (m_commands) ::CloseHandle(m_commands);
    if (m_answers) ::CloseHandle(m_answers);
    if (m_process) ::CloseHandle(m_process);
    if (m_arrived) ::CloseHandle(m_arrived);
}

bool HostProcess::Start(const char* program, HANDLE job, HWND window, UINT message, WPARAM number)
{
    m_window = window;
    m_message = message;
    m_number = number;
    m_arrived = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_arrived) return false;

    // The host's ends are inheritable only for as long as it takes to start
    // it: the program's own thread starts every host, one after the other.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE hostInput = nullptr;
    HANDLE hostOutput = nullptr;
    if (!::CreatePipe(&hostInput, &m_commands, &inherited, PIPE_BUFFER)) return false;
    if (!::CreatePipe(&m_answers, &hostOutput, &inherited, PIPE_BUFFER)) {
        ::CloseHandle(hostInput);
        return false;
    }
    ::SetHandleInformation(m_commands, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(m_answers, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = hostInput;
    startup.hStdOutput = hostOutput;
    startup.hStdError = nullptr;
    std::string commandLine = std::string("\"") + program + "\" " + host_protocol::HOST_ARGUMENT;
    PROCESS_INFORMATION started{};
    BOOL created = ::CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                                    nullptr, &startup, &started);
    // Our copies of the host's ends go at once, or the pipes would never
    // break when the host ends.
    ::CloseHandle(hostInput);
    ::CloseHandle(hostOutput);
    if (!created) return false;
    // In the job before it runs a line: it can never outlive Mirvane.
    if (job && !::AssignProcessToJobObject(job, started.hProcess)) {
        ::TerminateProcess(started.hProcess, 1);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        return false;
    }
    ::ResumeThread(started.hThread);
    ::CloseHandle(started.hThread);
    m_process = started.hProcess;
    m_processId = started.dwProcessId;
    m_reader = ::CreateThread(nullptr, 0, &HostProcess::ReadLoop, this, 0, nullptr);
    if (!m_reader) {
        Kill();
        return false;
    }
    return true;
}

bool HostProcess::Send(uint32_t type, const void* body, uint32_t bodySize, const void* tail, uint32_t tailSize)
{
    if (Broken() || !m_commands) return false;
    std::vector<char> message(sizeof(host_protocol::Header) + bodySize + tailSize);
    host_protocol::Header header{static_cast<uint32_t>(message.size()), type};
    std::memcpy(message.data(), &header, sizeof header);
    if (bodySize) std::memcpy(message.data() + sizeof header, body, bodySize);
    if (tailSize) std::memcpy(message.data() + sizeof header + bodySize, tail, tailSize);
    // Commands are small and the pipe's buffer large: a host that stops
    // reading is ended as one that stops answering long before it fills.
    DWORD written = 0;
    return ::WriteFile(m_commands, message.data(), static_cast<DWORD>(message.size()), &written, nullptr) &&
           written == message.size();
}

std::vector<std::vector<char>> HostProcess::Take()
{
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<std::vector<char>> taken(std::make_move_iterator(m_inbox.begin()),
                                         std::make_move_iterator(m_inbox.end()));
    m_inbox.clear();
    m_inboxBytes = 0;
    return taken;
}

void HostProcess::Kill()
{
    if (m_process) ::TerminateProcess(m_process, 1);
}

DWORD WINAPI HostProcess::ReadLoop(void* self)
{
    static_cast<HostProcess*>(self)->Read();
    return 0;
}

void HostProcess::Read()
{
    for (;;) {
        host_protocol::Header header{};
        if (!ReadAll(m_answers, &header, sizeof header)) break;
        if (header.size < sizeof header || header.size > host_protocol::MAX_MESSAGE_SIZE) {
            m_garbled.store(true);
            break;
        }
        m_insideMessage.store(true);
        std::vector<char> message(header.size);
        std::memcpy(message.data(), &header, sizeof header);
        bool whole = ReadAll(m_answers, message.data() + sizeof header, header.size - sizeof header);
        m_insideMessage.store(false);
        if (!whole) break;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_inbox.size() >= MAX_WAITING_MESSAGES || m_inboxBytes + message.size() > MAX_WAITING_BYTES) {
                m_garbled.store(true);
                break;
            }
        }
        Push(std::move(message));
    }
    m_broken.store(true);
    Kill();
    ::SetEvent(m_arrived);
    ::PostMessageA(m_window, m_message, m_number, 0);
}

void HostProcess::Push(std::vector<char> message)
{
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        wasEmpty = m_inbox.empty();
        m_inboxBytes += message.size();
        m_inbox.push_back(std::move(message));
    }
    ::SetEvent(m_arrived);
    if (wasEmpty) ::PostMessageA(m_window, m_message, m_number, 0);
}
