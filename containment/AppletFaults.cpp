#include "AppletFaults.h"

#include <cstdio>
#include <deque>

#include "catalogue/AppletTable.h"
#include "catalogue/FileNames.h"
#include "containment/AppletQuarantine.h"

namespace {

// As many as the run fails in: a failure that was not noted would have its
// module loaded and called again at the next scan. A deque, so that a record
// once found stays where it is while more are added.
std::deque<AppletFaultRecord> faults;

// The code a host reports for an abort(): a C++ throw that nothing caught in
// a module whose compiler unwinds without the system's exceptions.
constexpr DWORD ABORT_CODE = 0xE0417262;

}  // namespace

void RecordAppletFault(const char* fileName, FailureKind kind, DWORD code, FailureMoment moment)
{
    if (FindAppletFault(fileName)) return;
    AppletFaultRecord fault{};
    CopyText(fault.fileName, sizeof fault.fileName, fileName);
    fault.kind = kind;
    fault.code = code;
    fault.moment = moment;
    faults.push_back(fault);
}

const AppletFaultRecord* FindAppletFault(const char* fileName)
{
    for (const AppletFaultRecord& fault : faults) {
        if (SameFileName(fault.fileName, fileName)) return &fault;
    }
    return nullptr;
}

void DescribeAppletFault(const AppletFaultRecord& fault, char* buffer, size_t size)
{
    if (fault.kind == FailureKind::Hung) {
        DescribeQuarantine(fault.fileName, buffer, size);
        return;
    }
    char what[96];
    if (fault.kind == FailureKind::Ended) {
        std::snprintf(what, sizeof what, "ended its process");
    } else if (fault.kind == FailureKind::Intruded) {
        std::snprintf(what, sizeof what, "stopped working (it put a window of its own into Mirvane's)");
    } else if (fault.kind == FailureKind::Garbled) {
        std::snprintf(what, sizeof what, "stopped working (it broke its host's messages)");
    } else {
        char kind[64];
        DescribeFaultKind(fault.code, kind, sizeof kind);
        std::snprintf(what, sizeof what, "stopped working (%s)", kind);
    }
    const char* when = fault.moment == FailureMoment::Open     ? " while it was open"
                       : fault.moment == FailureMoment::Asking ? " while Mirvane asked about it"
                                                               : "";
    char text[1024];
    std::snprintf(text, sizeof text, "%s %s%s. Delete disables it.", fault.fileName, what, when);
    CopyText(buffer, size, text);
}

void DescribeFaultKind(DWORD code, char* buffer, size_t size)
{
    const char* kind = nullptr;
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_GUARD_PAGE:
            kind = "access violation";
            break;
        case EXCEPTION_STACK_OVERFLOW:
            kind = "stack overflow";
            break;
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
            kind = "divide by zero";
            break;
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_STACK_CHECK:
            kind = "arithmetic fault";
            break;
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
            kind = "illegal instruction";
            break;
        case EXCEPTION_DATATYPE_MISALIGNMENT:
            kind = "misaligned data";
            break;
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
            kind = "array bounds exceeded";
            break;
        case EXCEPTION_BREAKPOINT:
            kind = "breakpoint";
            break;
        case 0xE06D7363:  // the code of a C++ throw of the platform's own compilers
        case 0x20474343:  // and of GCC's on x86_64
            kind = "C++ exception";
            break;
        case ABORT_CODE:
            kind = "abort";
            break;
        default:
            break;
    }
    if (kind) {
        std::snprintf(buffer, size, "%s", kind);
    } else {
        std::snprintf(buffer, size, "exception 0x%08lX", static_cast<unsigned long>(code));
    }
}
