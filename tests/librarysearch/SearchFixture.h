// The fixture of the library search: an applet module that needs four
// libraries, and the report it writes of where it found them.
//
// searcher.cpl imports two of them and, at CPL_INIT, loads the other two by
// bare name (LoadLibrary("name.dll")), as applets do. When the environment
// variable MIRVANE_LIBRARY_REPORT names a file, it then writes one line per
// library to it, "<name> <full path of the copy it got>" or "<name> none",
// in the order below, each ending in CR LF. It holds one applet, of no name
// string (listed as "searcher").
//
// The libraries export one function each (named in CMakeLists.txt) and do
// nothing else; the tests put the system folder's ones into system32 and the
// PATH ones into a folder on PATH.
#pragma once

constexpr char kLibraryReportVariable[] = "MIRVANE_LIBRARY_REPORT";

struct SearchLibrary {
    const char* name;
    bool imported;      // in the applet's import table; else loaded by bare name
    bool systemFolder;  // a copy is in the system folder; else one is on PATH
};

constexpr SearchLibrary kSearchLibraries[] = {
    {"searchimport.dll", true, true},
    {"searchloaded.dll", false, true},
    {"searchpathimport.dll", true, false},
    {"searchpathloaded.dll", false, false},
};
