// The watchdog: a thread of the program's own that notices when the
// user-interface thread has stopped answering inside a module's code, says so
// in a small window of its own, and on the user's word starts the program
// again without that module.
//
// The user-interface thread only notes where it is: which module's code it
// runs (or which file it is loading) and a count of its entries and exits,
// plain stores into one shared slot with no call into the system. The
// watchdog samples the slot and keeps the time itself. A module is not
// answering once the slot has stood still inside it for 5 seconds and a
// message sent to the main window has not been taken within a further second;
// a modal loop of the applet's own takes that message, so it never counts.
//
// A module that hangs in its DllMain holds the loader lock, which every new
// thread and every library load waits for: the thread, its window, the
// program's file, command line and folder, and the registry keys of the
// quarantine are all made ready at start, and the watchdog loads nothing and
// starts nothing later.
#pragma once

#include <atomic>

#include <windows.h>

struct AppletCodeSlot {
    std::atomic<HMODULE> module;       // the innermost module whose code runs, or null
    std::atomic<const char*> loading;  // the full path of a module being loaded, or null
    std::atomic<unsigned> changes;     // one more at every entry and every exit
};

// Written by the user-interface thread only.
extern AppletCodeSlot appletCodeSlot;
// Set once the watchdog is ready, or known not to be there.
extern std::atomic<bool> appletWatchdogReady;

// Waits until the watchdog started at start is ready, before the first module
// loads: a module that hangs in its DllMain would keep it from getting ready.
void WaitUntilWatching();

// The user-interface thread runs module's code (or loads the module at path)
// from construction to destruction; nested watches give the slot back to the
// outer one.
class AppletCodeWatch {
public:
    explicit AppletCodeWatch(HMODULE module)
        : m_module(appletCodeSlot.module.load(std::memory_order_relaxed)),
          m_loading(appletCodeSlot.loading.load(std::memory_order_relaxed))
    {
        appletCodeSlot.module.store(module, std::memory_order_relaxed);
        Changed();
    }
    explicit AppletCodeWatch(const char* path)
        : m_module(appletCodeSlot.module.load(std::memory_order_relaxed)),
          m_loading(appletCodeSlot.loading.load(std::memory_order_relaxed))
    {
        if (!appletWatchdogReady.load(std::memory_order_acquire)) WaitUntilWatching();
        appletCodeSlot.module.store(nullptr, std::memory_order_relaxed);
        appletCodeSlot.loading.store(path, std::memory_order_relaxed);
        Changed();
    }
    ~AppletCodeWatch() { End(); }
    // The module's code is done before the scope is: what the program does
    // next is not the module's.
    void End()
    {
        if (m_ended) return;
        m_ended = true;
        appletCodeSlot.module.store(m_module, std::memory_order_relaxed);
        appletCodeSlot.loading.store(m_loading, std::memory_order_relaxed);
        Changed();
    }
    AppletCodeWatch(const AppletCodeWatch&) = delete;
    AppletCodeWatch& operator=(const AppletCodeWatch&) = delete;

private:
    static void Changed()
    {
        appletCodeSlot.changes.store(appletCodeSlot.changes.load(std::memory_order_relaxed) + 1,
                                     std::memory_order_release);
    }

    HMODULE m_module;
    const char* m_loading;
    bool m_ended = false;
};

// Notes the file name of a module just loaded from path, so that the watchdog
// can name it without asking the loader (whose lock a hung module may hold).
// Returns module.
HMODULE NameAppletModule(HMODULE module, const char* path);

// Called on the watchdog's thread just before the program starts again, while
// the user-interface thread is stuck: carries out what must not be lost (the
// renames of confirmed Deletes). It must load no library and start no thread.
using AppletRestartPreparation = void (*)();

// Starts the watchdog, which gets ready while the program makes its window;
// the first load of a module waits for it. Once, at start. False when it could
// not be started; the program then runs without it.
bool StartAppletWatchdog();

// The main window, whose taking of a sent message tells a modal loop from a
// hang, and what is to be done before a restart.
void WatchMainWindow(HWND window, AppletRestartPreparation prepare);
