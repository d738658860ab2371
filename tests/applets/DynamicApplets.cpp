// The dynamic fixture modules: CPL_INQUIRE gives idName CPL_DYNAMIC_RES and
// the applet's name, description and icon come with CPL_NEWINQUIRE, in the
// narrow (NEWCPLINFOA) or the wide (NEWCPLINFOW) record. Which module this
// source builds is chosen by one FIXTURE_KIND_* definition; AppletLog.h lists
// what each one answers.
#include "FixtureApplet.h"
#include "FixtureIds.h"
#include "FixtureModule.h"

namespace {

// Garbage: applet 0 fills the narrow form and applet 1 the wide one, each
// with a dwSize of neither form and an icon handle that names no icon.
enum class Form { Narrow, Wide, Unfilled, Garbage };

struct DynamicApplet {
    const char* name;
    const char* info;
    int icon;
    LONG_PTR lData;
};

#if defined(FIXTURE_KIND_DYNA)
constexpr Form kForm = Form::Narrow;
constexpr DynamicApplet kApplets[] = {
    {"Fixture Narrow 0", "Narrow dynamic applet 0 of dyna", IDI_FIXTURE_RED, 3000},
    {"Fixture Narrow 1", "Narrow dynamic applet 1 of dyna", IDI_FIXTURE_BLUE, 3001},
};
#elif defined(FIXTURE_KIND_DYNW)
constexpr Form kForm = Form::Wide;
constexpr DynamicApplet kApplets[] = {
    {"Fixture Wide 0", "Wide dynamic applet 0 of dynw", IDI_FIXTURE_GREEN, 3100},
    {"Fixture Wide 1", "Wide dynamic applet 1 of dynw", IDI_FIXTURE_RED, 3101},
};
#elif defined(FIXTURE_KIND_DYNUNFILLED)
constexpr Form kForm = Form::Unfilled;
constexpr DynamicApplet kApplets[] = {
    {"", "", IDI_FIXTURE_RED, 3200},
};
#elif defined(FIXTURE_KIND_DYNNONAME)
constexpr Form kForm = Form::Narrow;
constexpr DynamicApplet kApplets[] = {
    {"", "Dynamic applet of dynnoname with an empty name", IDI_FIXTURE_GREEN, 3300},
};
#elif defined(FIXTURE_KIND_DYNFULLA)
constexpr Form kForm = Form::Narrow;
constexpr DynamicApplet kApplets[] = {
    {"Fixture Full Narrow Name 32 Unit", "Full narrow description of sixty-four units, with no terminator.",
     IDI_FIXTURE_BLUE, 3400},
};
static_assert(sizeof "Fixture Full Narrow Name 32 Unit" - 1 == 32, "the name fills its field");
static_assert(sizeof "Full narrow description of sixty-four units, with no terminator." - 1 == 64,
              "the description fills its field");
#elif defined(FIXTURE_KIND_DYNFULLW)
constexpr Form kForm = Form::Wide;
constexpr DynamicApplet kApplets[] = {
    {"Fixture Full Wide Name 32 Units.", "Full wide description of sixty-four units, without terminator...",
     IDI_FIXTURE_RED, 3500},
};
static_assert(sizeof "Fixture Full Wide Name 32 Units." - 1 == 32, "the name fills its field");
static_assert(sizeof "Full wide description of sixty-four units, without terminator..." - 1 == 64,
              "the description fills its field");
#elif defined(FIXTURE_KIND_DYNGARBAGE)
constexpr Form kForm = Form::Garbage;
constexpr DynamicApplet kApplets[] = {
    {"Fixture Garbage Narrow", "Narrow record of dyngarbage with a garbage size", IDI_FIXTURE_RED, 3600},
    {"Fixture Garbage Wide", "Wide record of dyngarbage with a size of 0", IDI_FIXTURE_RED, 3601},
};
#else
#error "a dynamic fixture module needs one FIXTURE_KIND_* definition"
#endif

constexpr LONG kAppletCount = LONG(sizeof kApplets / sizeof kApplets[0]);

// What the garbage records carry in place of their size and icon.
constexpr DWORD kGarbageNarrowSize = 0xDEADBEEF;
constexpr DWORD kGarbageWideSize = 0;
constexpr ULONG_PTR kInvalidIcon = 0xBAD0;

const DynamicApplet* AppletAt(LPARAM number)
{
    return number >= 0 && number < kAppletCount ? &kApplets[number] : nullptr;
}

// ASCII text widened unit by unit; a text as long as the field gets no
// terminator.
template <typename Unit, size_t Count>
void CopyText(Unit (&field)[Count], const char* text)
{
    for (size_t i = 0; i < Count && text[i] != 0; ++i)
        field[i] = Unit(static_cast<unsigned char>(text[i]));
}

// The help file is filled to its end without a terminator, so that a reader
// that runs past the description meets 'Z's rather than a zero.
template <typename Record>
void FillRecord(Record& record, const DynamicApplet& applet)
{
    ZeroMemory(&record, sizeof record);
    record.dwSize = sizeof record;
    record.lData = applet.lData;
    record.hIcon = LoadIconA(FixtureInstance(), MAKEINTRESOURCEA(applet.icon));
    CopyText(record.szName, applet.name);
    CopyText(record.szInfo, applet.info);
    for (auto& unit : record.szHelpFile)
        unit = 'Z';
}

}  // namespace

LONG FixtureInit()
{
    return 1;
}

LONG FixtureCount()
{
    return kAppletCount;
}

// The CPLINFO lData is the negated value of the record's, so that a test can
// tell which of the two a program kept. No icon id either: the icon comes
// with the dynamic record alone.
void FixtureInquire(LPARAM number, CPLINFO& info)
{
    const DynamicApplet* applet = AppletAt(number);
    if (!applet)
        return;
    info.idIcon = CPL_DYNAMIC_RES;
    info.idName = CPL_DYNAMIC_RES;
    info.idInfo = CPL_DYNAMIC_RES;
    info.lData = -applet->lData;
}

void FixtureNewInquire(LPARAM number, void* record)
{
    const DynamicApplet* applet = AppletAt(number);
    if (!applet)
        return;
    switch (kForm) {
    case Form::Narrow:
        FillRecord(*static_cast<NEWCPLINFOA*>(record), *applet);
        break;
    case Form::Wide:
        FillRecord(*static_cast<NEWCPLINFOW*>(record), *applet);
        break;
    case Form::Unfilled:
        break;
    case Form::Garbage:
        if (number == 0) {
            auto& narrow = *static_cast<NEWCPLINFOA*>(record);
            FillRecord(narrow, *applet);
            narrow.dwSize = kGarbageNarrowSize;
            narrow.hIcon = reinterpret_cast<HICON>(kInvalidIcon);
        } else {
            auto& wide = *static_cast<NEWCPLINFOW*>(record);
            FillRecord(wide, *applet);
            wide.dwSize = kGarbageWideSize;
            wide.hIcon = reinterpret_cast<HICON>(kInvalidIcon);
        }
        break;
    }
}

void FixtureOpen(HWND, LPARAM, LPARAM) {}
