#include "AppletContexts.h"

#include <vector>

namespace {

struct ModuleContext {
    HMODULE module;
    HANDLE context;  // null: the module has none
    int loads;
};

// One thread loads and frees every module, so the list needs no lock; it
// holds the loaded modules and those that faulted, some dozens.
std::vector<ModuleContext> contexts;

ModuleContext* Find(HMODULE module)
{
    for (ModuleContext& entry : contexts) {
        if (entry.module == module) return &entry;
    }
    return nullptr;
}

HANDLE MakeContext(HMODULE module)
{
    // Without the resource CreateActCtx fails too; looking first keeps the
    // system's parser away from the modules that carry no manifest.
    if (!::FindResourceA(module, MAKEINTRESOURCEA(APPLET_MANIFEST_RESOURCE_ID), RT_MANIFEST)) return nullptr;
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = module;
    request.lpResourceName = MAKEINTRESOURCEA(APPLET_MANIFEST_RESOURCE_ID);
    HANDLE context = ::CreateActCtxA(&request);
    return context == INVALID_HANDLE_VALUE ? nullptr : context;
}

// Whether module is still mapped, read without taking a reference.
bool StillLoaded(HMODULE module)
{
    HMODULE holder = nullptr;
    return ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(module), &holder) &&
           holder == module;
}

}  // namespace

void OpenAppletContext(HMODULE module)
{
    if (!module) return;
    // A module that frees itself (FreeLibrary on its own handle) inside a
    // call would return into unmapped memory, which on x86_64 leaves the
    // system no frames to unwind the fault through, and the process ends.
    // Each load holds one reference more, which such a module gives up in
    // place of the last one.
    HMODULE pinned = nullptr;
    ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(module), &pinned);
    if (ModuleContext* entry = Find(module)) {
        ++entry->loads;
        return;
    }
    contexts.push_back({module, MakeContext(module), 1});
}

void FreeAppletModule(HMODULE module)
{
    if (!module) return;
    ::FreeLibrary(module);
    // The load's extra reference, unless the module already gave it up: it
    // is then unmapped by now.
    if (StillLoaded(module)) ::FreeLibrary(module);
    ModuleContext* entry = Find(module);
    if (!entry || --entry->loads > 0) return;
    // Released only now: the module's code no longer runs, and every
    // activation of the context has ended.
    if (entry->context) ::ReleaseActCtx(entry->context);
    *entry = contexts.back();
    contexts.pop_back();
}

HANDLE AppletContextOf(HMODULE module)
{
    const ModuleContext* entry = Find(module);
    return entry ? entry->context : nullptr;
}
