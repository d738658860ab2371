#include "AppletFaults.h"

#include <cstdio>

#include "AppletGuard.h"
#include "catalogue/AppletTable.h"

namespace {

// Room for every file of many scans; a fault past it still leaves the
// module loaded and uncalled for the scan it happened in.
constexpr int MAX_FAULTED_FILES = 256;
AppletFaultRecord faults[MAX_FAULTED_FILES];
int faultCount = 0;

}  // namespace

void RecordAppletFault(const char* fileName, HMODULE module, DWORD code, bool whileOpen)
{
    if (FindAppletFault(fileName) || faultCount >= MAX_FAULTED_FILES) return;
    AppletFaultRecord& fault = faults[faultCount++];
    CopyText(fault.fileName, sizeof fault.fileName, fileName);
    fault.module = module;
    fault.code = code;
    fault.whileOpen = whileOpen;
}

const AppletFaultRecord* FindAppletFault(const char* fileName)
{
    for (int i = 0; i < faultCount; ++i) {
        if (::lstrcmpiA(faults[i].fileName, fileName) == 0) return &faults[i];
    }
    return nullptr;
}

void DescribeAppletFault(const AppletFaultRecord& fault, char* buffer, size_t size)
{
    char kind[64];
    DescribeFaultKind(fault.code, kind, sizeof kind);
    char text[1024];
    std::snprintf(text, sizeof text, "%s stopped working (%s) while %s. Delete disables it.", fault.fileName, kind,
                  fault.whileOpen ? "it was open" : "Mirvane asked about it");
    CopyText(buffer, size, text);
}
