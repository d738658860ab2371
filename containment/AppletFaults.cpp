#include "AppletFaults.h"

#include <cstdio>
#include <deque>

#include "AppletGuard.h"
#include "catalogue/AppletTable.h"
#include "catalogue/FileNames.h"

namespace {

// As many as the run faults in: a fault that was not noted would have its
// module loaded and called again at the next scan. A deque, so that a record
// once found stays where it is while more are added.
std::deque<AppletFaultRecord> faults;

}  // namespace

void RecordAppletFault(const char* fileName, HMODULE module, DWORD code, bool whileOpen)
{
    if (FindAppletFault(fileName)) return;
    AppletFaultRecord fault{};
    CopyText(fault.fileName, sizeof fault.fileName, fileName);
    fault.module = module;
    fault.code = code;
    fault.whileOpen = whileOpen;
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
    char kind[64];
    DescribeFaultKind(fault.code, kind, sizeof kind);
    char text[1024];
    std::snprintf(text, sizeof text, "%s stopped working (%s) while %s. Delete disables it.", fault.fileName, kind,
                  fault.whileOpen ? "it was open" : "Mirvane asked about it");
    CopyText(buffer, size, text);
}
