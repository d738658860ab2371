// The applet modules a host holds, and what it does with them for Mirvane.
//
// Each operation runs one command of the protocol on the host's one thread
// and sends its answer. The modules' address ranges stay readable from any
// thread, so that a fault can be laid at the door of the module whose code it
// was in.
#pragma once

#include <cstdint>

#include <windows.h>

#include "host/HostProtocol.h"

// Every call but CPL_EXIT hands the applet the host's own window, placed on
// Mirvane's (host/AppletOwner.h).
// LOAD: LoadLibrary, CPL_INIT, CPL_GETCOUNT, the inquiries; APPLETs and LOADED.
void LoadHostedModule(uint32_t module, const char* path, const host_protocol::Place& place);
// OPEN: CPL_DBLCLK; OPENED.
void OpenHostedApplet(uint32_t module, uint32_t applet, int64_t lData, const host_protocol::Place& place);
// FREE and EXIT (CPL_EXIT first); FREED or EXITED.
void FreeHostedModule(uint32_t module, bool sendExit);

// The activation context of the module whose code a message of the host's
// loop goes to (its window or dialog procedure, its timer procedure); null
// when it goes to none or the module has none.
HANDLE HostedContextFor(const MSG& message);

// The module whose image holds address, or 0.
uint32_t HostedModuleAt(const void* address);
// The module whose command runs on the host's thread, or 0.
uint32_t RunningHostedModule();
