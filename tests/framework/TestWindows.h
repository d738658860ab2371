// Real windows for the framework's tests: a plain class, a host window that
// owns boxes and parents controls, and a watchdog that ends a stuck modal box.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Framework.h"

namespace fwtest {

// A window class whose procedure is DefWindowProcA, registered once.
const char* PlainClass();

// A window created with CreateWindowExA, bound to no object, destroyed at the
// end of its scope unless something destroyed it first.
class RawWindow {
public:
    RawWindow(const char* className, DWORD style, HWND parent, int id = 0, int width = 200, int height = 150);
    RawWindow(const RawWindow&) = delete;
    RawWindow& operator=(const RawWindow&) = delete;
    ~RawWindow();
    operator HWND() const { return m_hwnd; }

private:
    HWND m_hwnd;
};

// A shown top-level window of the plain class, bound to its object.
class HostWindow : public CWnd {
public:
    HostWindow();
    ~HostWindow() override;
};

// Dispatches every message already waiting in this thread's queue.
void PumpWaitingMessages();

// The class name of a window, as GetClassNameA reports it.
std::string ClassNameOf(HWND hwnd);

// Ends dialog with TimedOut if it still runs after the given time, so that a
// fault in the modal loop fails the test instead of hanging the run.
class ModalWatchdog {
public:
    static constexpr int TimedOut = -77;
    explicit ModalWatchdog(CDialog& dialog, UINT milliseconds = 5000);
    ModalWatchdog(const ModalWatchdog&) = delete;
    ModalWatchdog& operator=(const ModalWatchdog&) = delete;
    ~ModalWatchdog();
    bool Fired() const { return m_fired; }

private:
    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD);
    CDialog& m_dialog;
    UINT_PTR m_timer;
    bool m_fired = false;
};

// A dialog that runs a script from inside its own message loop: each step is
// a posted message, dispatched by the loop in the order the steps were added.
// It counts its PostNcDestroy calls and the handle it still had then.
class ScriptedDialog : public CDialog {
    DECLARE_MESSAGE_TABLE(ScriptedDialog)

public:
    using Step = std::function<void(ScriptedDialog&)>;
    explicit ScriptedDialog(UINT templateId, CWnd* parent = nullptr) : CDialog(templateId, parent) {}

    void Then(Step step) { m_steps.push_back(std::move(step)); }
    // Runs inside OnInitDialog, before the loop starts.
    Step atInit;

    int postNcDestroyCalls = 0;
    HWND handleAtPostNcDestroy = reinterpret_cast<HWND>(1);

protected:
    BOOL OnInitDialog() override;
    void PostNcDestroy() override;

private:
    LRESULT OnRunStep(WPARAM index, LPARAM);
    std::vector<Step> m_steps;
};

// The message a ScriptedDialog posts to itself for each step.
constexpr UINT RunStepMessage = WM_APP + 100;

// Makes window the application's main window for the length of a scope.
class MainWindowScope {
public:
    explicit MainWindowScope(CWnd* window) : m_previous(AfxGetApp()->m_pMainWnd) { AfxGetApp()->m_pMainWnd = window; }
    ~MainWindowScope() { AfxGetApp()->m_pMainWnd = m_previous; }

private:
    CWnd* m_previous;
};

}  // namespace fwtest
