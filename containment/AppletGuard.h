// The guard that every call into applet code goes through: a fault inside
// the call abandons that call and nothing else.
//
// The guard is a frame-based handler of ours, registered around the call. It
// sees only what nothing inside the call handled (the applet's own handlers
// and the system's come first, so nothing is reported that would have been
// dealt with), and it sends the thread straight back to the guard's own frame
// without unwinding the applet's frames: unwinding out of a stack overflow
// needs stack that is not there, and would run the applet's code again.
#pragma once

#include <cstdint>

#include <windows.h>

// The exception code that ends a call whose code ended in abort(): a C++
// throw that nothing caught in a module built with DWARF unwinding.
constexpr DWORD APPLET_ABORT_CODE = 0xE0417262;

struct AppletFault {
    DWORD code;           // the exception code
    const void* address;  // where it happened
};

// Runs function(a1, a2, a3, a4, a5), a stdcall function of at most five
// pointer-sized arguments (CPlApplet takes four, CallWindowProc five), under
// the guard. True when it returned, with its result; false when a fault
// abandoned it, with what happened.
bool RunGuarded(const void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                uintptr_t* result, AppletFault* fault);

// The kind of fault in a few words, for the user: "access violation",
// "stack overflow" and the like.
void DescribeFaultKind(DWORD code, char* buffer, size_t size);
