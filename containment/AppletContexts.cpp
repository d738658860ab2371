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

}  // namespace

void OpenAppletContext(HMODULE module)
{
    if (!module) return;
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
