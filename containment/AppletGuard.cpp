#include "AppletGuard.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <malloc.h>

namespace {

// What the handler needs to send the thread back: written by the entry code
// below, read by the handler. The layout is shared with the assembly.
struct GuardFrame {
    uintptr_t stack;  // i686: the registration record, the stack at the landing
    uintptr_t base;   // i686: the entry's frame pointer
    DWORD code;
    const void* address;
    bool faulted;
};

int guardDepth = 0;
bool prepared = false;

// A module built with DWARF unwinding ends an uncaught throw in abort(),
// which raises SIGABRT through the run-time library the program shares with
// it. Inside a guarded call that becomes an exception the guard catches;
// outside one, abort() goes on as it would have.
void OnAbortSignal(int)
{
    if (guardDepth > 0) ::RaiseException(APPLET_ABORT_CODE, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    std::signal(SIGABRT, SIG_DFL);
    std::raise(SIGABRT);
}

// Done once, on the thread that calls applets, before the first call.
void PrepareGuard()
{
    prepared = true;
    // Room for the handler to run after a stack overflow; the system honours
    // the guarantee only once the guard page has been set up again.
    ULONG guarantee = 64 * 1024;
    ::SetThreadStackGuarantee(&guarantee);
    _resetstkoflw();
    // abort() in a GUI program would otherwise put up a message box first.
    _set_error_mode(_OUT_TO_STDERR);
    std::signal(SIGABRT, &OnAbortSignal);
}

}  // namespace

extern "C" {
uintptr_t mirvane_guarded_invoke(GuardFrame* frame, const void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                                 uintptr_t a4, uintptr_t a5);
void mirvane_guard_landing();
EXCEPTION_DISPOSITION mirvane_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*);
}

// The handler: an exception that nothing inside the call handled. It notes
// what happened and points the thread at the landing, on the guard's own
// frame, which is still intact below the applet's.
EXCEPTION_DISPOSITION mirvane_guard_handler(EXCEPTION_RECORD* record, void* establisher, CONTEXT* context, void*)
{
    // Someone further out unwinds through the guard: nothing to do here.
    const DWORD unwinding = 0x66;
    if (record->ExceptionFlags & unwinding) return ExceptionContinueSearch;
    auto* place = static_cast<char*>(establisher);
#if defined(__i386__)
    GuardFrame* frame = *reinterpret_cast<GuardFrame**>(place + 8);
    context->Esp = static_cast<DWORD>(frame->stack);
    context->Ebp = static_cast<DWORD>(frame->base);
    context->Eip = static_cast<DWORD>(reinterpret_cast<uintptr_t>(&mirvane_guard_landing));
#else
    GuardFrame* frame = *reinterpret_cast<GuardFrame**>(place + 40);
    context->Rsp = reinterpret_cast<DWORD64>(establisher);
    context->Rip = reinterpret_cast<DWORD64>(&mirvane_guard_landing);
#endif
    // The direction flag that the calling convention expects clear.
    context->EFlags &= ~0x400u;
    frame->faulted = true;
    frame->code = record->ExceptionCode;
    frame->address = record->ExceptionAddress;
    // Going on elsewhere is allowed also after an exception raised as one
    // that cannot be continued.
    record->ExceptionFlags &= ~static_cast<DWORD>(EXCEPTION_NONCONTINUABLE);
    return ExceptionContinueExecution;
}

// The entry: saves what the landing needs, registers the handler, calls the
// function, and unregisters the handler on either way out.
#if defined(__i386__)
// cdecl: frame 8(%ebp), function 12, a1 to a5 16 to 32. The registration
// record (previous, handler, frame) sits on this frame; fs:0 heads the chain
// and is set back at the landing, since the applet's dead frames may still
// be linked in front of ours.
asm(R"(
    .text
    .p2align 4
    .globl _mirvane_guarded_invoke
    .def _mirvane_guarded_invoke; .scl 2; .type 32; .endef
_mirvane_guarded_invoke:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    subl $8, %esp
    fnstcw -16(%ebp)
    stmxcsr -20(%ebp)
    movl 8(%ebp), %eax
    pushl %eax
    pushl $_mirvane_guard_handler
    pushl %fs:0
    movl %esp, %fs:0
    movl %esp, (%eax)
    movl %ebp, 4(%eax)
    pushl 32(%ebp)
    pushl 28(%ebp)
    pushl 24(%ebp)
    pushl 20(%ebp)
    pushl 16(%ebp)
    call *12(%ebp)
Lmirvane_guard_unlink:
    movl 8(%ebp), %ecx
    movl (%ecx), %esp
    popl %fs:0
    addl $8, %esp
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .globl _mirvane_guard_landing
    .def _mirvane_guard_landing; .scl 2; .type 32; .endef
_mirvane_guard_landing:
    fninit
    fldcw -16(%ebp)
    ldmxcsr -20(%ebp)
    xorl %eax, %eax
    jmp Lmirvane_guard_unlink
)");
#elif defined(__x86_64__)
// The x64 calling convention: frame %rcx, function %rdx, a1 %r8, a2 %r9, a3 to a5 on the
// stack. The unwind data names the handler for this function; the landing
// runs on this function's stack (the handler's establisher frame), sets back
// the head of the thread's exception list, which Wine keeps frames of its
// own in, and leaves through the epilogue, which restores every register
// that the convention wants kept.
asm(R"(
    .text
    .p2align 4
    .globl mirvane_guarded_invoke
    .def mirvane_guarded_invoke; .scl 2; .type 32; .endef
    .seh_proc mirvane_guarded_invoke
    .seh_handler mirvane_guard_handler, @except
mirvane_guarded_invoke:
    pushq %rbp
    .seh_pushreg %rbp
    pushq %rbx
    .seh_pushreg %rbx
    pushq %rsi
    .seh_pushreg %rsi
    pushq %rdi
    .seh_pushreg %rdi
    pushq %r12
    .seh_pushreg %r12
    pushq %r13
    .seh_pushreg %r13
    pushq %r14
    .seh_pushreg %r14
    pushq %r15
    .seh_pushreg %r15
    subq $232, %rsp
    .seh_stackalloc 232
    movaps %xmm6, 64(%rsp)
    .seh_savexmm %xmm6, 64
    movaps %xmm7, 80(%rsp)
    .seh_savexmm %xmm7, 80
    movaps %xmm8, 96(%rsp)
    .seh_savexmm %xmm8, 96
    movaps %xmm9, 112(%rsp)
    .seh_savexmm %xmm9, 112
    movaps %xmm10, 128(%rsp)
    .seh_savexmm %xmm10, 128
    movaps %xmm11, 144(%rsp)
    .seh_savexmm %xmm11, 144
    movaps %xmm12, 160(%rsp)
    .seh_savexmm %xmm12, 160
    movaps %xmm13, 176(%rsp)
    .seh_savexmm %xmm13, 176
    movaps %xmm14, 192(%rsp)
    .seh_savexmm %xmm14, 192
    movaps %xmm15, 208(%rsp)
    .seh_savexmm %xmm15, 208
    .seh_endprologue
    movq %rcx, 40(%rsp)
    movq %gs:0, %rax
    movq %rax, 48(%rsp)
    stmxcsr 56(%rsp)
    fnstcw 60(%rsp)
    movq %rdx, %rax
    movq %r8, %rcx
    movq %r9, %rdx
    movq 336(%rsp), %r8
    movq 344(%rsp), %r9
    movq 352(%rsp), %r10
    movq %r10, 32(%rsp)
    callq *%rax
    nop
.Lmirvane_guard_restore:
    movaps 64(%rsp), %xmm6
    movaps 80(%rsp), %xmm7
    movaps 96(%rsp), %xmm8
    movaps 112(%rsp), %xmm9
    movaps 128(%rsp), %xmm10
    movaps 144(%rsp), %xmm11
    movaps 160(%rsp), %xmm12
    movaps 176(%rsp), %xmm13
    movaps 192(%rsp), %xmm14
    movaps 208(%rsp), %xmm15
    addq $232, %rsp
    popq %r15
    popq %r14
    popq %r13
    popq %r12
    popq %rdi
    popq %rsi
    popq %rbx
    popq %rbp
    retq
    .globl mirvane_guard_landing
mirvane_guard_landing:
    movq 48(%rsp), %rcx
    movq %rcx, %gs:0
    fninit
    fldcw 60(%rsp)
    ldmxcsr 56(%rsp)
    xorl %eax, %eax
    jmp .Lmirvane_guard_restore
    .seh_endproc
)");
#else
#error "the applet guard is written for i686 and x86_64"
#endif

bool RunGuarded(const void* function, uintptr_t a1, uintptr_t a2, uintptr_t a3, uintptr_t a4, uintptr_t a5,
                uintptr_t* result, AppletFault* fault)
{
    if (!prepared) PrepareGuard();
    GuardFrame frame{};
    ++guardDepth;
    uintptr_t answer = mirvane_guarded_invoke(&frame, function, a1, a2, a3, a4, a5);
    --guardDepth;
    if (!frame.faulted) {
        *result = answer;
        return true;
    }
    // The guard page is gone after an overflow, and the next overflow would
    // end the process; the run-time library lays it down again.
    if (frame.code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
    // The run-time library resets the handler before it calls it.
    if (frame.code == APPLET_ABORT_CODE) std::signal(SIGABRT, &OnAbortSignal);
    *result = 0;
    *fault = {frame.code, frame.address};
    return false;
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
        case APPLET_ABORT_CODE:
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
