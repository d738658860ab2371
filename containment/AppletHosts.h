// The applet hosts of a run: which host holds which module, what each was
// asked and has not answered yet, and what happens when one fails.
//
// Every module is loaded, asked, opened and told CPL_EXIT in a host
// (host/AppletHost.h); Mirvane's own process never runs applet code. Modules
// are spread over hosts side by side for the scan, one for every
// MODULES_PER_HOST modules found and at most SHARED_HOSTS (each holds some
// megabytes of its own), each host given one LOAD at a time, so that the
// LOADs behind one that takes long can go elsewhere. A module is opened only
// in a host that holds it alone: its first Open moves it into a host of its
// own (one kept ready), where it stays for the run, so that whatever goes
// wrong while it is open names it. A failure names a module only when it is
// proven:
//   - the host reported a fault whose address lies in the module, or that
//     came on the host's thread while one of the module's calls ran;
//   - the host ended, or broke the protocol, while one of the module's calls
//     ran (the oldest unanswered command is the one that runs);
//   - it stops answering in a host that holds no other module.
// A host with several modules that fails otherwise is ended, and its modules
// are loaded again, each in a host of its own: the one that fails again is
// named. A module that stops answering (its host takes no probe for
// NOT_ANSWERING_MS, or one call of a LOAD runs that long while the host shows
// no window) is named to the user, who ends it or waits
// (ui/NotAnsweringDlg.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "containment/AppletFaults.h"
#include "host/HostProtocol.h"

// One applet as the host listed it, checked.
struct HostedApplet {
    int64_t lData;
    std::string name;
    std::string info;
    // The small icon's pixels (ICON_PIXELS), exactly the size the hosts were
    // asked for, or empty.
    std::vector<BYTE> icon;
    uint32_t iconWidth;
    uint32_t iconHeight;
};

enum class LoadOutcome { NotLoaded, NoEntry, Asked };

// What the hosts tell the main window. Rows are those given to Load; a
// module of an earlier scan reports row -1, with its file name.
class AppletHostEvents {
public:
    virtual ~AppletHostEvents() = default;
    virtual void OnModuleListed(int row, LoadOutcome outcome, std::vector<HostedApplet>& applets) = 0;
    // A CPL_DBLCLK has returned, or its host is gone.
    virtual void OnOpenEnded(int row) = 0;
    virtual void OnModuleFailed(int row, const std::string& fileName, FailureKind kind, DWORD code,
                                FailureMoment moment) = 0;
    // A module does not answer (show is true) or answers again (false).
    virtual void OnNotAnswering(const std::string& fileName, bool show) = 0;
};

class HostProcess;

class AppletHosts {
public:
    static constexpr int SHARED_HOSTS = 4;
    static constexpr int MODULES_PER_HOST = 25;
    // How often Check runs; a host is probed every PROBE_MS.
    static constexpr DWORD CHECK_MS = 250;
    static constexpr DWORD PROBE_MS = 1000;
    static constexpr DWORD NOT_ANSWERING_MS = 5000;
    // A LOAD that runs this long sends the LOADs behind it to another host.
    static constexpr DWORD MOVE_LOADS_MS = 1000;

    AppletHosts();
    ~AppletHosts();
    AppletHosts(const AppletHosts&) = delete;
    AppletHosts& operator=(const AppletHosts&) = delete;

    // The program the hosts run (the program's own file unless set) and the
    // window that gets notifyMessage (wParam: the host's number) when a host
    // has something to say.
    static void SetHostProgram(const char* path);
    void Attach(HWND mainWindow, UINT notifyMessage, AppletHostEvents* events);
    // Starts the shared hosts that this many modules need, if they do not
    // run yet; called before the window exists too, so that the hosts start
    // while it is made. Never ends one.
    void Expect(int modules);
    static int SharedHostsFor(int modules);

    // Loads the module at path for row of the scan; its answer comes through
    // OnModuleListed. Returns the module's number.
    uint32_t Load(int row, const std::string& path, const std::string& fileName);
    // CPL_DBLCLK of the applet in a host that holds the module alone. A
    // module that shares its host is first freed there and loaded in a host
    // of its own; its entries come again through OnModuleListed, and the
    // applet opens with what that inquiry gave, or not at all when it no
    // longer lists it (OnOpenEnded then). False when there is nothing to open.
    bool Open(uint32_t module, uint32_t applet, int64_t lData);
    // FreeLibrary in the host, without CPL_EXIT (a rescan, a Delete).
    void Free(uint32_t module);
    // Forgets the rows of the last scan: their late answers are dropped.
    void ForgetRows();
    // Whether a CPL_DBLCLK is still running somewhere.
    bool AnyOpenRunning() const;

    // Takes what host number has sent (the notify message).
    void Receive(WPARAM number);
    // Every CHECK_MS: probes, moves the LOADs waiting behind one that takes
    // long, and notices the hosts that stopped answering.
    void Check();
    // The user's answer about the module named by OnNotAnswering: end it, or
    // wait WAIT_MS more.
    void EndNotAnswering();
    void WaitForNotAnswering();
    static constexpr DWORD WAIT_MS = 10000;

    // At close: CPL_EXIT to every module, each host given NOT_ANSWERING_MS
    // for what it was asked. A host that does not answer is ended; its module
    // is remembered as one that hung when it was alone there, and the
    // modules of a shared one are remembered as suspects, each loaded alone
    // at the next start. Then every host ends.
    void ExitAll();

    // Ends the process of Mirvane's job that put a window of its own into
    // the program's: a message the program sends it would wait for that
    // process's thread. A host fails for it; a process that a host started
    // ends, and its host fails as if it had done it. Returns once the
    // process has ended, or after a second.
    void EndIntruder(DWORD processId);

    // The hosts' process ids, for those who look at them from outside.
    std::vector<DWORD> ProcessIds() const;
    bool IsHostProcess(DWORD processId) const;

    // Set to "1" in Mirvane's environment, the job refuses every host as a
    // Windows before 8 does for a program that already runs in a job: the
    // way to try that path where jobs nest.
    static constexpr const char* JOB_REFUSAL_VARIABLE = "MIRVANE_TRY_JOB_REFUSAL";

private:
    struct Module;
    struct Host;
    Host* HostFor(const std::string& fileName, int row);
    // Where the main window is: the hosts place their applets' window there.
    host_protocol::Place WindowPlace() const;
    // The job and the icon size, before the first host starts.
    void Prepare();
    Host* StartHost();
    // A host of the module's own: the one kept ready, or a new one.
    Host* OwnHost();
    void KeepSpareHost();
    // Queues the LOAD; it goes to the host once the one before has answered.
    void SendLoad(Host& host, Module& module);
    // The LOADs not written to the host yet, taken back from it.
    std::vector<uint32_t> TakeBackLoads(Host& host);
    void SendOpen(Host& host, Module& module, uint32_t applet, int64_t lData);
    void MoveWaitingLoads(Host& host);
    // Whether the host counts as not answering now.
    bool Silent(const Host& host, DWORD now) const;
    void Requested(Host& host, uint32_t type, uint32_t module);
    void Answered(Host& host);
    void Handle(Host& host, const std::vector<char>& message);
    bool Accept(Host& host, const std::vector<char>& message);
    // How a host came to an end, for the blame.
    enum class HostEnd {
        Died,         // its process ended, or its pipe broke
        Garbled,      // it sent what the protocol does not allow
        Silent,       // it stopped answering, with other modules beside the one that runs
        EndedByUser,  // it stopped answering, holding one module, and the user ended it
        Intruded,     // it put a window of its own into the program's
    };
    // Whether the host was only ever given one module, which is then the one
    // its failure names.
    bool Alone(const Host& host) const;
    void Fail(Host& host, HostEnd end);
    void Reload(std::vector<uint32_t> modules, bool isolate);
    Module* FindModule(uint32_t id);
    Host* FindHost(WPARAM number);

    HWND m_window = nullptr;
    UINT m_notify = 0;
    // The icon size every host is asked for, and the only one taken.
    uint32_t m_iconWidth = 0;
    uint32_t m_iconHeight = 0;
    AppletHostEvents* m_events = nullptr;
    HANDLE m_job = nullptr;
    uint32_t m_nextModule = 1;
    WPARAM m_nextHost = 1;
    std::vector<std::unique_ptr<Module>> m_modules;
    std::vector<std::unique_ptr<Host>> m_hosts;
    // Shared hosts the modules are spread over; more start when a scan
    // finds more modules.
    int m_sharedHosts = 0;
    std::vector<std::string> m_isolatedFiles;
    WPARAM m_spare = 0;
    // The host whose module the window names, and when Wait asks again.
    WPARAM m_asking = 0;
    bool m_closing = false;
};
