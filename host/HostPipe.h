// The host's end of its pipes to Mirvane: commands come in on standard input,
// answers go out on standard output.
#pragma once

#include <cstdint>

#include <windows.h>

#include "host/HostProtocol.h"

// Whether both standard handles are pipes, as Mirvane starts a host.
bool HostHasPipes();

// Writes one whole message; false once the pipe is gone. Safe from any
// thread: messages never interleave.
bool SendToMirvane(uint32_t type, const void* body, uint32_t bodySize, const void* tail = nullptr,
                   uint32_t tailSize = 0);

// The same from the unhandled-exception filter or an abort: never blocks for
// long on a writer that will not come back.
void SendFaultToMirvane(uint32_t module, uint32_t code);

// Starts the thread that reads commands and posts each to window as
// message (lParam: a block of new[]-ed bytes that the window deletes). When
// Mirvane closes the pipe the thread ends the process.
bool StartCommandReader(HWND window, UINT message);
