/*
 * Carries whole messages between a host and Mirvane over the process's standard handles. A thread
 * started by StartCommandReader cuts standard input into messages, checks each header and posts
 * the bytes to a window, which from then on owns them. Answers go out through SendToMirvane, which
 * holds writeLock over all the parts of a message; SendFaultToMirvane tries for the same lock but
 * waits only a limited time. Once reading fails, the reader thread ends the whole process.
 */
#include "HostPipe.h"

#include <cstring>
#include <new>

namespace {

CRITICAL_SECTION writeLock;
bool writeLockReady = false;

struct Reader {
    HWND window;
    UINT message;
};
Reader reader;

bool WriteAll(HANDLE pipe, const void* data, DWORD size)
{
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // WriteFile may take only part of the bytes, so the loop goes on from where it stopped.
        if (!::WriteFile(pipe, at, size, &written, nullptr) || written == 0) return false;
        at += written;
        size -= written;
    }
    return true;
}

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

DWORD WINAPI ReadCommands(void*)
{
    HANDLE pipe = ::GetStdHandle(STD_INPUT_HANDLE);
    for (;;) {
        host_protocol::Header header{};
        if (!ReadAll(pipe, &header, sizeof header)) break;
        // The lower bound keeps the subtraction below from wrapping round; at exactly 8 bytes the
        // message is a bare header and the second ReadAll reads nothing.
        if (header.size < sizeof header || header.size > host_protocol::MAX_MESSAGE_SIZE) break;
        char* message = new (std::nothrow) char[header.size];
        if (!message) break;
        std::memcpy(message, &header, sizeof header);
        if (!ReadAll(pipe, message + sizeof header, header.size - static_cast<DWORD>(sizeof header))) {
            delete[] message;
            break;
        }
        // A posted message passes the block to the window; only when the post fails is it still
        // this thread's to delete.
        if (!::PostMessageA(reader.window, reader.message, 0, reinterpret_cast<LPARAM>(message))) delete[] message;
    }
    // Mirvane has gone, or spoke out of turn: nothing here is worth keeping,
    // and a module's DLL_PROCESS_DETACH (ExitProcess) could hang the end.
    ::TerminateProcess(::GetCurrentProcess(), 0);
    return 0;
}

}  // namespace

bool HostHasPipes()
{
    return ::GetFileType(::GetStdHandle(STD_INPUT_HANDLE)) == FILE_TYPE_PIPE &&
           ::GetFileType(::GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_PIPE;
}

bool SendToMirvane(uint32_t type, const void* body, uint32_t bodySize, const void* tail, uint32_t tailSize)
{
    if (!writeLockReady) {
        ::InitializeCriticalSection(&writeLock);
        writeLockReady = true;
    }
    host_protocol::Header header{static_cast<uint32_t>(sizeof header) + bodySize + tailSize, type};
    HANDLE pipe = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::EnterCriticalSection(&writeLock);
    bool sent = WriteAll(pipe, &header, sizeof header) && (bodySize == 0 || WriteAll(pipe, body, bodySize)) &&
                (tailSize == 0 || WriteAll(pipe, tail, tailSize));
    ::LeaveCriticalSection(&writeLock);
    return sent;
}

void SendFaultToMirvane(uint32_t module, uint32_t code)
{
    struct {
        host_protocol::Header header;
        host_protocol::Fault fault;
    } message{{static_cast<uint32_t>(sizeof message), host_protocol::FAULT}, {module, code}};
    // A thread that faulted inside a write of its own would never let go.
    bool locked = false;
    // Fifty tries with a 2 ms sleep after each come to some 100 ms or more.
    for (int tries = 0; writeLockReady && tries < 50 && !locked; ++tries) {
        locked = ::TryEnterCriticalSection(&writeLock) != FALSE;
        if (!locked) ::Sleep(2);
    }
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), &message, sizeof message);
    if (locked) ::LeaveCriticalSection(&writeLock);
}

bool StartCommandReader(HWND window, UINT message)
{
    // Set before the thread exists, as ReadCommands reads it without a lock.
    reader = {window, message};
    HANDLE thread = ::CreateThread(nullptr, 0, &ReadCommands, nullptr, 0, nullptr);
    if (!thread) return false;
    ::CloseHandle(thread);
    return true;
}
