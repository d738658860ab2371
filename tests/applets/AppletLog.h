// The fixture applet modules that tests load, and the log in which each one
// records the calls it receives.
//
// Finding them. The build puts every module into build/<arch>/applets, beside
// the folder of the test programs (build/<arch>): FixtureAppletPath("dyna.cpl")
// gives a module's full path. A test program that needs them links
// fixture_applet_log in CMake (target_link_libraries(SomeTest PRIVATE
// fixture_applet_log)), which builds them first and puts this header on its
// include path; add_dependencies(SomeTest fixture_applets) builds them alone.
//
// The log. When the environment variable MIRVANE_APPLET_LOG names a file, each
// module appends one line per event to it, opening, appending and closing the
// file for every line, so that nothing is lost when a process crashes. A
// module reads the variable at every event, so a test can point it elsewhere,
// or unset it, between calls. A test that asserts a call did not happen asks
// AppletLogCheck.h, which first wants the calls that must be there. Each line
// is five fields separated by single spaces and ends with CR LF:
//
//     <module> <event> <window> <param1> <param2>
//
//   module  the module's file name as loaded (GetModuleFileNameA without the
//           directory): a module copied as X.CPL logs "X.CPL", one copied
//           under 60 names logs 60 names. It may hold spaces; the other four
//           fields never do, so a reader splits from the right.
//   event   attach, detach (DllMain's process attach and detach); CPL_INIT,
//           CPL_GETCOUNT, CPL_INQUIRE, CPL_NEWINQUIRE, CPL_DBLCLK, CPL_STOP,
//           CPL_EXIT; CPL_<decimal number> for any other message (CPL_4 for
//           CPL_SELECT, CPL_200 for CPL_SETUP); CPL_DBLCLK_END from the modal
//           module alone, when its CPL_DBLCLK returns.
//   window  0 for a null hwndCPl, hwnd for any other; always 0 for attach
//           and detach.
//   param1  lParam1 as a signed decimal of the LPARAM. For detach: 1 when
//           the process is ending (DllMain's reserved argument is not null),
//           0 when the module is being freed. 0 for attach.
//   param2  lParam2 as a signed decimal of the LPARAM, at the LPARAM's width
//           (8 bytes on x86_64); for CPL_INQUIRE and CPL_NEWINQUIRE "ptr" when
//           the record address is not null, 0 when it is. 0 for attach and
//           detach.
//
// For example:  strings3.cpl CPL_DBLCLK hwnd 2 1002
//               X.CPL CPL_INQUIRE hwnd 0 ptr
//               dyna.cpl detach 0 0 0
//
// Answers common to all modules: CPL_INIT returns 1 (initfail: 0);
// CPL_GETCOUNT the number of applets below (count0: 0, countmax: 0xFFFFFFFF);
// CPL_INQUIRE and CPL_NEWINQUIRE return 0 and leave the record untouched for
// an applet number out of range or a null record; CPL_DBLCLK, CPL_STOP,
// CPL_EXIT and other messages do nothing but log and return 0 (on
// CPL_DBLCLK modal shows a window and meddler meddles with the one it was
// given). Each module exports the plain name CPlApplet, and nothing else.
//
// lData. Applet n of a module reports lData = the module's base + n (the
// column below), so a row that keeps the last applet's value holds base +
// count - 1. String-table modules put it in CPLINFO; dynamic modules put it in
// NEWCPLINFO and the negated value, -(base + n), in CPLINFO.
//
// String-table modules (CPL_INQUIRE gives idIcon, idName, idInfo; the strings
// are in the module's STRINGTABLE; "missing" is an id, 999, that the module
// holds no string or icon for; red, green, blue are three plain 32x32 icons,
// resources 1, 2, 3, of the colours RGB(220, 40, 40), RGB(40, 180, 60) and
// RGB(40, 80, 220)):
//
//   module        base  applets: name / description / icon
//   strings3.cpl  1000  0 "Fixture Alpha" / "Alpha applet of strings3" / red
//                       1 "Fixture Beta" / "Beta applet of strings3" / green
//                       2 "Fixture Gamma" / "Gamma applet of strings3" / blue
//   noinfo.cpl    1100  0 "Fixture No Info" / missing / red
//   noname.cpl    1200  0 missing / "Applet of noname without a name string" / green
//                       1 missing / missing / blue
//                       (fallback name "noname" for both)
//   noicon.cpl    1300  0 "Fixture No Icon" / "Applet of noicon without an icon" / missing
//   initfail.cpl  1400  CPL_INIT returns 0; then as usual:
//                       0 "Fixture Init Failed 0" / "First applet of initfail" / red
//                       1 "Fixture Init Failed 1" / "Second applet of initfail" / green
//   count0.cpl    1500  CPL_GETCOUNT returns 0; asked anyway, applet 0 would be
//                       "Fixture Never Listed" / "Applet of count0, which counts none" / red
//   dupwithin.cpl 1600  0 "Fixture Dup 0" / "Applet of dupwithin" / red
//                       1 "Fixture Twin" / "Twin in slot 1 of dupwithin" / green
//                       2 "Fixture Dup 2" / "Applet of dupwithin" / red
//                       3 "Fixture Dup 3" / "Applet of dupwithin" / red
//                       4 "Fixture Twin" / "Twin in slot 4 of dupwithin" / blue
//   dupacross.cpl 1700  0 "Fixture Alpha" / "Alpha applet of dupacross" / blue
//                       (the name of strings3's applet 0)
//                       1 "Fixture Across" / "Applet of dupacross of a name of its own" / green
//   ldata.cpl     1800  0 "Fixture lData 0" / "Applet of ldata" / red, lData 1800
//                       1 "Fixture lData 1" / "Applet of ldata" / green, lData 1801
//                       2 "Fixture lData 2" / "Applet of ldata" / blue, lData -1802
//                       on i686 and 0x10000070A (4294969098) on x86_64
//   many60.cpl    1900  60 applets: n "Fixture Many NN" / "Applet NN of many60" / red,
//                       NN the two-digit number (00 to 59)
//   longname.cpl  2000  0 "Fixture Long Name Of Forty Characters 40" (40 characters)
//                       1 "Fixture Name Of 31 Characters 1" (31)
//                       2 "Fixture Name Of 32 Characters 32" (32)
//                       all "Applet of longname"; icons red, green, blue
//   single.cpl    2100  0 "Fixture Single" / "The only applet of single" / red
//                       (the module to copy under a name in capitals, X.CPL)
//   modal.cpl     2200  0 "Fixture Modal" / "Applet of modal with a window of its own" / green
//                       CPL_DBLCLK shows the modal window "Fixture Modal Window",
//                       owned by hwndCPl, for MIRVANE_APPLET_DBLCLK_MS milliseconds
//                       (unset or 0: no window), running its modal loop, which
//                       dispatches the caller's messages and timers too; it also
//                       ends on WM_CLOSE. Logs CPL_DBLCLK on entry and
//                       CPL_DBLCLK_END (same window and parameters) on return.
//
// String-table modules that misbehave:
//
//   countmax.cpl  2300  CPL_GETCOUNT returns 0xFFFFFFFF (-1 as a LONG); applets 0 to 59
//                       answer as many60's do (same names and descriptions, lData 2300 + n);
//                       numbers from 60 on leave the record untouched
//   badids.cpl    2400  ids negative or wider than 16 bits (idIcon / idName / idInfo):
//                       0 -1 / -5 / 0x7FFFFFFF: no icon, no strings
//                       1 0x10002 / 0x7FFFFFFF / -100: green by the icon id's low 16 bits,
//                         no strings
//                       2 all three 0x80000000: nothing
//                       3 1 (red) / 0x1000A / 0x1000B: LoadString reads ids through
//                         their low 16 bits, so these give "Fixture Alpha" /
//                         "Alpha applet of strings3"
//   longstr.cpl   2500  texts "Fixture Long Text " followed by 0123456789 over and over,
//                       cut to a length (FixtureLongText below):
//                       0 name and description both of 1023 characters / red
//                       1 "Fixture Info 510" / a description of 510 characters / green
//                       2 "Fixture Info 511" / a description of 511 characters / blue
//   meddler.cpl   2600  0 "Fixture Meddler" / "Applet of meddler that meddles with its window" / blue
//                       CPL_DBLCLK with a window sets that window's text to
//                       "Fixture Meddler Was Here" and posts it WM_CLOSE
//   slow.cpl      2700  0 "Fixture Slow" / "Applet of slow, slow to load and to count" / red
//                       sleeps MIRVANE_APPLET_SLOW_MS milliseconds (unset: 0) in DllMain's
//                       attach, after logging it, and in CPL_GETCOUNT, before answering
//
// Dynamic modules (CPL_INQUIRE gives idIcon, idName and idInfo 0; CPL_NEWINQUIRE
// fills the record: dwSize = sizeof the form it fills, 244 for NEWCPLINFOA and
// 468 for NEWCPLINFOW on i686, 252 and 476 on x86_64; dwFlags and
// dwHelpContext 0; hIcon = LoadIcon of the module's own icon; szHelpFile
// filled with 'Z' to its end, unterminated; the rest of the field after a
// shorter text is zero; the caller's record must hold the wide form):
//
//   module          base  form    applets: name / description / icon
//   dyna.cpl        3000  narrow  0 "Fixture Narrow 0" / "Narrow dynamic applet 0 of dyna" / red
//                                 1 "Fixture Narrow 1" / "Narrow dynamic applet 1 of dyna" / blue
//   dynw.cpl        3100  wide    0 "Fixture Wide 0" / "Wide dynamic applet 0 of dynw" / green
//                                 1 "Fixture Wide 1" / "Wide dynamic applet 1 of dynw" / red
//   dynunfilled.cpl 3200  none    1 applet; CPL_NEWINQUIRE writes nothing into the record
//   dynnoname.cpl   3300  narrow  0 "" (empty) / "Dynamic applet of dynnoname with an empty name" / green
//                                 (fallback name "dynnoname")
//   dynfulla.cpl    3400  narrow  0 "Fixture Full Narrow Name 32 Unit" (32, no terminator) /
//                                   "Full narrow description of sixty-four units, with no terminator."
//                                   (64, no terminator) / blue
//   dynfullw.cpl    3500  wide    0 "Fixture Full Wide Name 32 Units." (32 units, no terminator) /
//                                   "Full wide description of sixty-four units, without terminator..."
//                                   (64 units, no terminator) / red
//   dyngarbage.cpl  3600  both    0 narrow form, dwSize 0xDEADBEEF: "Fixture Garbage Narrow" /
//                                   "Narrow record of dyngarbage with a garbage size"
//                                 1 wide form, dwSize 0: "Fixture Garbage Wide" /
//                                   "Wide record of dyngarbage with a size of 0"
//                                 both with hIcon 0xBAD0, which is no icon
//   faulty.cpl      3000  dynamic, copied under "fault-<call>-<kind>.cpl": three applets
//                                 "<copy's name without .cpl> <n>" / "Applet <n> of <that name>",
//                                 no icon; misbehaves with <kind> in <call> (FaultyApplet.cpp
//                                 lists both). The kinds that only a process of its own
//                                 survives, each set off in CPL_INIT (fault-init-<kind>.cpl)
//                                 unless said otherwise:
//                                   exit, terminate   ExitProcess(3), TerminateProcess(4)
//                                                     (also in inquire, dblclk)
//                                   smash, stack      overwrites the program's .data and
//                                                     .bss, or its callers' frames
//                                   thread, hook      faults 300 ms after the call on a
//                                                     thread of its own, or in a
//                                                     WH_GETMESSAGE hook of the thread
//                                   timerquit         a timer procedure posts WM_QUIT
//                                   timerhang,        a timer procedure or the hook hangs
//                                   hookhang          while idle, 500 or 300 ms later
//                                   boxhang           a timer procedure hangs once modal's
//                                                     "Fixture Modal Window" is up anywhere
//                                   garbage, flood,   writes into its standard output: noise,
//                                   chatter, half     2 GB and more, unasked answers to
//                                                     probes without end, part of a
//                                                     message and then hangs
//                                   hang, slow        in dllmain, init, exit, ...: hangs while
//                                                     MIRVANE_APPLET_HANG_FLAG's file exists;
//                                                     answers after 3 s
//                                   scan-slow         CPL_INIT, CPL_GETCOUNT and applet 0's
//                                                     CPL_NEWINQUIRE take 3 s each
//                                   pump              init: a message loop of its own while
//                                                     MIRVANE_APPLET_PUMP_FLAG's file exists
//                                   question          init: a message box until answered
//                                   getcount-fewer    three applets while the hang flag's
//                                                     file exists, one after
//                                   dblclk-spawn      rundll32 on itself puts a window into
//                                                     Mirvane's and stops taking messages
//
// Context modules (ContextApplet.cpp tells them in full): ctxown.cpl (a manifest of its own
// at resource 123), ctxnone.cpl (none) and ctxfault.cpl (faults in CPL_INIT after changing
// the thread) log "<call or dialog message>@<assembly of the active context, or none>" as
// their event, for example "ctxown.cpl CPL_INIT@Mirvane.Fixture.ContextOwn hwnd 0 0".
//
// Not applets:
//   noexport.cpl    a DLL that loads and logs attach and detach, without CPlApplet
//   notmodule.cpl   a text file, not a module: LoadLibrary fails; it logs nothing
#pragma once

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

constexpr char kAppletLogVariable[] = "MIRVANE_APPLET_LOG";
// The lData that ldata.cpl hands over for its last applet, and so the one its
// row keeps: above 32 bits on x86_64, negative on i686.
constexpr long long kFixtureLdataLast = sizeof(void*) == 8 ? 0x10000070ALL : -1802;
constexpr char kAppletDblClkVariable[] = "MIRVANE_APPLET_DBLCLK_MS";
constexpr char kAppletSlowVariable[] = "MIRVANE_APPLET_SLOW_MS";
// A copy of the faulty module of the kind "hang" loops while this file exists.
constexpr char kAppletHangFlagVariable[] = "MIRVANE_APPLET_HANG_FLAG";
// A copy of the kind "pump" runs a message loop of its own while this file exists.
constexpr char kAppletPumpFlagVariable[] = "MIRVANE_APPLET_PUMP_FLAG";

// One line of the log, split into its fields.
struct AppletLogLine {
    std::string text;    // the whole line, without its line end
    std::string module;  // empty when the line is not of the format above
    std::string event;
    bool hasWindow = false;
    long long param1 = 0;
    long long param2 = 0;  // 0 when the field is "ptr"
    bool param2IsPointer = false;

    // The line without its module: "CPL_DBLCLK hwnd 2 1002", for comparing
    // the calls of one module with an expected list.
    std::string Call() const { return module.empty() ? text : text.substr(module.size() + 1); }
};

namespace applet_log_detail {

inline bool ParseDecimal(const std::string& field, long long& value)
{
    if (field.empty()) return false;
    char* end = nullptr;
    value = std::strtoll(field.c_str(), &end, 10);
    return *end == 0;
}

}  // namespace applet_log_detail

// Splits one line (without its line end); a line not of the format keeps only
// its text, so that a comparison with it fails visibly.
inline AppletLogLine ParseAppletLogLine(const std::string& text)
{
    AppletLogLine line;
    line.text = text;
    std::string fields[4];
    size_t end = text.size();
    for (int i = 3; i >= 0; --i) {
        const size_t space = end == 0 ? std::string::npos : text.rfind(' ', end - 1);
        // The module's name before the four fields is never empty.
        if (space == std::string::npos || space == 0) return line;
        fields[i] = text.substr(space + 1, end - space - 1);
        end = space;
    }
    AppletLogLine parsed;
    parsed.text = text;
    parsed.event = fields[0];
    if (parsed.event.empty() || (fields[1] != "0" && fields[1] != "hwnd")) return line;
    parsed.hasWindow = fields[1] == "hwnd";
    if (!applet_log_detail::ParseDecimal(fields[2], parsed.param1)) return line;
    if (fields[3] == "ptr")
        parsed.param2IsPointer = true;
    else if (!applet_log_detail::ParseDecimal(fields[3], parsed.param2))
        return line;
    parsed.module = text.substr(0, end);
    return parsed;
}

// Every line of the log, in the order written; empty when there is no file.
inline std::vector<AppletLogLine> ReadAppletLog(const std::string& path)
{
    std::vector<AppletLogLine> lines;
    std::ifstream file(path, std::ios::binary);
    std::string text;
    while (std::getline(file, text)) {
        if (!text.empty() && text.back() == '\r') text.pop_back();
        lines.push_back(ParseAppletLogLine(text));
    }
    return lines;
}

// Whether two module names (ANSI file names) are one file's: ordinal and
// case-insensitive, as the file system compares them, so that a name with a
// sharp s and the same name with "ss" in its place stay two modules.
inline bool SameModuleName(const std::string& left, const std::string& right)
{
    wchar_t wideLeft[MAX_PATH];
    wchar_t wideRight[MAX_PATH];
    if (MultiByteToWideChar(CP_ACP, 0, left.c_str(), -1, wideLeft, MAX_PATH) == 0 ||
        MultiByteToWideChar(CP_ACP, 0, right.c_str(), -1, wideRight, MAX_PATH) == 0)
        return left == right;
    return CompareStringOrdinal(wideLeft, -1, wideRight, -1, TRUE) == CSTR_EQUAL;
}

// The calls (AppletLogLine::Call) that one module logged, in order; the
// module's name compares as file names do (SameModuleName).
inline std::vector<std::string> AppletLogCalls(const std::vector<AppletLogLine>& lines, const std::string& module)
{
    std::vector<std::string> calls;
    for (const AppletLogLine& line : lines) {
        if (!line.module.empty() && SameModuleName(line.module, module)) calls.push_back(line.Call());
    }
    return calls;
}

// A fresh log for one test: for its lifetime MIRVANE_APPLET_LOG names a new,
// empty file in the temporary folder (inherited by programs started
// meanwhile); then the variable is unset and the file deleted.
class ScopedAppletLog {
public:
    ScopedAppletLog()
    {
        char folder[MAX_PATH];
        char file[MAX_PATH];
        const DWORD length = GetTempPathA(MAX_PATH, folder);
        if (length != 0 && length < MAX_PATH && GetTempFileNameA(folder, "cpl", 0, file) != 0) path_ = file;
        SetEnvironmentVariableA(kAppletLogVariable, path_.empty() ? nullptr : path_.c_str());
    }
    ~ScopedAppletLog()
    {
        SetEnvironmentVariableA(kAppletLogVariable, nullptr);
        if (!path_.empty()) DeleteFileA(path_.c_str());
    }
    ScopedAppletLog(const ScopedAppletLog&) = delete;
    ScopedAppletLog& operator=(const ScopedAppletLog&) = delete;

    // Empty when no file could be made.
    const std::string& Path() const { return path_; }
    std::vector<AppletLogLine> Read() const { return ReadAppletLog(path_); }

private:
    std::string path_;
};

// The long texts of longstr.cpl: "Fixture Long Text " and then the digits
// 0123456789 over and over, cut to `length` characters.
inline std::string FixtureLongText(size_t length)
{
    std::string text = "Fixture Long Text ";
    while (text.size() < length) text.push_back(char('0' + (text.size() - 18) % 10));
    return text.substr(0, length);
}

// Full path of a built fixture module: the applets folder beside the running
// test program (build/<arch>/applets).
inline std::string FixtureAppletPath(const std::string& fileName)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of("\\/");
    folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    return folder + "\\applets\\" + fileName;
}
