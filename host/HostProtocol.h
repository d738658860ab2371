// What Mirvane and its applet hosts say to each other, and nothing else: the
// one header the two sides share.
//
// A host is Mirvane.exe started with HOST_ARGUMENT. Its standard input is the
// pipe of commands from Mirvane, its standard output the pipe of answers.
// Every message is a Header followed by size - sizeof(Header) bytes of the
// body its type gives, in the byte order and layout of the program (both
// sides are the same program file). The host answers every command but
// PROBE, in the order the commands came: a command runs only once the one
// before it has returned, so the oldest unanswered command is the one whose
// applet code runs. PROBE is answered at once, also inside an applet's
// modal loop, and tells that the host's thread still takes messages.
// Within a LOAD the host takes its messages between the module's calls, and
// says that a call begins (CALLING), so that Mirvane can tell a call that
// runs on from several that are each slow: before LoadLibrary, and before any
// call that comes some time after the host last told Mirvane anything.
//
// Mirvane trusts nothing it reads here: applet code runs in the host and may
// write anything into the pipe. Every size, count and text length is checked
// against the limits below before it is used.
#pragma once

#include <cstdint>

namespace host_protocol {

constexpr char HOST_ARGUMENT[] = "/applet-host";
constexpr uint32_t VERSION = 3;

constexpr uint32_t MAX_APPLETS = 50;
constexpr uint32_t MAX_NAME_BYTES = 31;
constexpr uint32_t MAX_INFO_BYTES = 511;
constexpr uint32_t MAX_PATH_BYTES = 259;

// An applet's icon crosses only as the pixels of the one image Mirvane shows,
// its window's small icon, at the size HELLO asked for: Mirvane never decodes
// what a module holds. ICON_PIXELS is 32-bit BGRA, top-down rows of width
// pixels each, then the AND mask, 1 bit a pixel, top-down rows each padded to
// 32 bits, as GetDIBits gives both.
constexpr uint32_t MAX_ICON_SIDE = 32;
constexpr uint32_t IconPixelBytes(uint32_t width, uint32_t height)
{
    return width * height * 4 + (width + 31) / 32 * 4 * height;
}
constexpr uint32_t MAX_ICON_BYTES = IconPixelBytes(MAX_ICON_SIDE, MAX_ICON_SIDE);

struct Header {
    uint32_t size;  // the whole message, this header included
    uint32_t type;
};

enum Type : uint32_t {
    // Mirvane to the host.
    HELLO = 1,  // Hello
    LOAD = 2,   // Load, then the path's bytes: load, CPL_INIT, CPL_GETCOUNT and the inquiries
    OPEN = 3,   // Open: CPL_DBLCLK; Mirvane has let the host take the foreground
    FREE = 4,   // ModuleCommand: FreeLibrary, no call
    EXIT = 5,   // ModuleCommand: CPL_EXIT with a null window, then FreeLibrary
    PROBE = 6,  // Probe

    // The host to Mirvane.
    READY = 100,    // Ready, once, before anything else
    APPLET = 101,   // Applet, then name, description and icon bytes; one per applet of a LOAD
    LOADED = 102,   // Loaded: the LOAD's end, after its applets
    OPENED = 103,   // ModuleCommand: CPL_DBLCLK returned; the host has let Mirvane take the foreground
    FREED = 104,    // ModuleCommand
    EXITED = 105,   // ModuleCommand
    PONG = 106,     // Probe, with the probe's sequence
    FAULT = 107,    // Fault: the host is ending over an exception nothing handled
    CALLING = 108,  // Calling: a call of a LOAD's begins (LoadLibrary counts as one)
};

// No window handle of Mirvane's crosses: a window owned by a window of
// another thread shares that thread's input, and a hung applet would then
// hold Mirvane's focus and activation changes. The host hands the applet a
// window of its own instead, placed where Mirvane's window is.
struct Hello {
    uint64_t parentProcess;  // a handle in the host's own table: SYNCHRONIZE on Mirvane's process
    uint32_t parentId;       // the process the host belongs to
    // The size of the icons the host makes: the system's small icon, at most
    // MAX_ICON_SIDE a side; 0 asks for none.
    uint32_t iconWidth;
    uint32_t iconHeight;
    uint32_t reserved;
};

// Mirvane's window rectangle, in screen coordinates, when the command was sent.
struct Place {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct Load {
    uint32_t module;  // Mirvane's number for this load, unique in its run
    uint32_t pathBytes;
    Place place;
};

struct Open {
    uint32_t module;
    uint32_t applet;
    int64_t lData;
    Place place;
};

struct ModuleCommand {
    uint32_t module;
    uint32_t reserved;
};

struct Probe {
    uint32_t sequence;
    uint32_t reserved;
};

struct Calling {
    uint32_t module;
    uint32_t message;  // the CPL_ message, or 0 for LoadLibrary
};

struct Ready {
    uint32_t version;
    uint32_t codePage;  // the host's ANSI code page, that of every text it sends
};

enum IconFormat : uint32_t {
    NO_ICON = 0,
    ICON_PIXELS = 2,  // above, exactly HELLO's size: IconPixelBytes of it
};

// The texts as the list shows them: the host has put in the fallbacks (the
// file name for a missing name, the name for a missing description) and cut
// them to the limits above.
struct Applet {
    uint32_t module;
    uint32_t number;  // 0, 1, 2 ... in order
    int64_t lData;    // as the inquiry gave it: a 64-bit applet's is 64 bits wide
    uint32_t nameBytes;
    uint32_t infoBytes;
    uint32_t iconFormat;
    uint32_t iconWidth;
    uint32_t iconHeight;
    uint32_t iconBytes;
};

enum Outcome : uint32_t {
    NOT_LOADED = 0,  // LoadLibrary failed
    NO_ENTRY = 1,    // no CPlApplet export
    ASKED = 2,       // asked: its applets came before this
};

struct Loaded {
    uint32_t module;
    uint32_t outcome;
    uint32_t appletCount;  // as many APPLETs came before
    uint32_t reserved;
};

struct Fault {
    uint32_t module;  // whose code it was, proven; 0 when nothing proves it
    uint32_t code;    // the exception code
};

// No message is larger than an applet's with its longest texts and its icon;
// a header that says otherwise ends the host.
constexpr uint32_t MAX_MESSAGE_SIZE =
    sizeof(Header) + sizeof(Applet) + MAX_NAME_BYTES + MAX_INFO_BYTES + MAX_ICON_BYTES;
static_assert(sizeof(Header) + sizeof(Load) + MAX_PATH_BYTES <= MAX_MESSAGE_SIZE, "a LOAD fits");

}  // namespace host_protocol
