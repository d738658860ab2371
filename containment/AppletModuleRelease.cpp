#include "AppletModuleRelease.h"

#include <vector>

#include "AppletCode.h"
#include "AppletContexts.h"
#include "AppletWindows.h"

namespace {

// One entry per reference held, so a module held twice is freed twice.
std::vector<HMODULE> heldModules;

void FreeUnusedModules()
{
    for (size_t i = 0; i < heldModules.size();) {
        HMODULE module = heldModules[i];
        if (IsAppletModuleInUse(module)) {
            ++i;
            continue;
        }
        heldModules.erase(heldModules.begin() + static_cast<long>(i));
        FreeAppletModule(module);
    }
}

}  // namespace

bool IsAppletModuleInUse(HMODULE module)
{
    return module && (IsRunningAppletCode(module) || HasAppletWindows(module));
}

void ReleaseAppletModule(HMODULE module)
{
    if (!module) return;
    if (!IsAppletModuleInUse(module)) {
        FreeAppletModule(module);
        return;
    }
    heldModules.push_back(module);
    // Its last window goes in a message of its own, and the code that ran it
    // has returned once no applet code is left on the stack.
    AddAppletCodeLeftHandler(&FreeUnusedModules);
}

int HeldAppletModuleCount()
{
    return static_cast<int>(heldModules.size());
}
