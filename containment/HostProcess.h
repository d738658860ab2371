// One applet host as Mirvane sees it: a process of its own, two pipes and a
// thread that reads what the host sends.
//
// The reader checks only the framing (a header whose size is within the
// protocol's limit) and queues whole messages; everything inside a message
// is checked by whoever takes it. It wakes the main window with a posted
// message when the queue was empty, so that a flood costs one posted
// message, and gives up on a host whose queue grows past what any scan needs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <windows.h>

class HostProcess {
public:
    HostProcess();
    // Ends the host, and leaves its reader to end by itself once the pipe
    // breaks: the program's thread never waits for a host.
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Starts program as a host inside job (outside it where the system
    // refuses: the host then ends itself with Mirvane).
    bool Start(const char* program, HANDLE job, WPARAM number);
    // From now on notifies window with message (wParam: this host's number)
    // whenever something arrives; at once when something came before. A
    // host may start before the window it tells exists.
    void Notify(HWND window, UINT message);
    // The host's own handle to Mirvane's process (SYNCHRONIZE only), for HELLO.
    uint64_t ParentHandleInHost() const { return m_parentInHost; }
    // Writes one message, or queues it behind a LOAD that waits for the one
    // before it; false when the host is gone or takes no more. A PROBE goes
    // at once.
    bool Send(uint32_t type, const void* body, uint32_t bodySize, const void* tail = nullptr, uint32_t tailSize = 0);
    // Whether hosts go into Mirvane's job, as long as no job has refused one.
    static bool HostsInJob();
    // Takes back the LOADs not written yet, and gives their modules; the
    // other commands keep their order.
    std::vector<uint32_t> TakeBackLoads();
    // Every message that arrived since the last look, in order.
    std::vector<std::vector<char>> Take();
    // Whether the pipe has broken (the host ended), or the reader gave up on
    // what it was sent. Stays so.
    bool Broken() const;
    // Whether the reader gave up: the host broke the framing or flooded it.
    bool Garbled() const;
    // Whether the reader waits for the rest of a message it has begun.
    bool InsideMessage() const;
    void Kill();
    DWORD Id() const { return m_processId; }

    // What the reader thread shares with this object, and keeps for as long
    // as it runs.
    struct Channel;

private:
    std::shared_ptr<Channel> m_channel;
    HANDLE m_process = nullptr;
    DWORD m_processId = 0;
    uint64_t m_parentInHost = 0;
};
