#include "DynamicRecord.h"

#include <cstring>

#include "catalogue/AppletTable.h"

namespace {

// Copies an ANSI field that may lack its terminator, ending it within the field.
void CopyNarrowField(char* target, size_t targetSize, const char* field, size_t fieldSize)
{
    size_t length = 0;
    while (length < fieldSize && field[length]) ++length;
    if (length >= targetSize) length = targetSize - 1;
    std::memcpy(target, field, length);
    target[length] = '\0';
    CutAtCharacterBoundary(target, static_cast<int>(length));
}

// Converts a UTF-16 field that may lack its terminator; false when the
// conversion fails. An empty field converts to empty text.
bool ConvertWideField(char* target, int targetSize, const WCHAR* field, int fieldUnits)
{
    int units = 0;
    while (units < fieldUnits && field[units]) ++units;
    target[0] = '\0';
    if (units == 0) return true;
    int written = ::WideCharToMultiByte(CP_ACP, 0, field, units, target, targetSize - 1, nullptr, nullptr);
    if (written <= 0) {
        target[0] = '\0';
        return false;
    }
    target[written] = '\0';
    return true;
}

}  // namespace

DynamicAppletInfo ReadDynamicRecord(const NewAppletRecord& record)
{
    DynamicAppletInfo result{};
    // lData and hIcon lie at the same place in both forms.
    result.lData = record.narrow.lData;
    result.hIcon = record.narrow.hIcon;
    result.hasInfo = true;

    if (record.narrow.dwSize == sizeof(NEWCPLINFOA)) {
        CopyNarrowField(result.name, sizeof result.name, record.narrow.szName, sizeof record.narrow.szName);
        CopyNarrowField(result.info, sizeof result.info, record.narrow.szInfo, sizeof record.narrow.szInfo);
    } else if (record.wide.dwSize == sizeof(NEWCPLINFOW)) {
        // A name that does not convert is no name: the fallback follows.
        ConvertWideField(result.name, sizeof result.name, record.wide.szName, 32);
        result.hasInfo = ConvertWideField(result.info, sizeof result.info, record.wide.szInfo, 64);
    }
    result.hasName = result.name[0] != '\0';
    return result;
}
