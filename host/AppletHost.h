// The applet host: Mirvane.exe started by Mirvane with the protocol's
// argument (host/HostProtocol.h), a process of its own in which applet modules
// are loaded, asked, opened and told that Mirvane is closing. Whatever an
// applet does here costs this process, never Mirvane's.
#pragma once

// Whether the command line asks for a host.
bool IsAppletHostCommandLine(const char* commandLine);

// Puts the host's own unhandled-exception filter and abort handler back in
// place: a module's run-time library sets its own when it loads, and a
// fault would then end the host without Mirvane hearing why, or bring up the
// system's crash dialog. Before every call into a module.
void KeepHostFaultHandlers();

// Takes the messages that wait for the host's thread, as its loop would:
// between the calls of one command, so that probes are answered and commands
// queue while a module is slow in each of several calls.
void DispatchWaitingMessages();

// Runs the host until Mirvane closes its pipe; the process's exit code. A host
// that finds no Mirvane behind its standard handles ends at once.
int RunAppletHost();
