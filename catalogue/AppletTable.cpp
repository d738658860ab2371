/*
 * Holds the process's one applet table, maps a list entry's data back to its row and slot, and
 * fits text into fixed buffers. Clearing zeroes each row's appletCount, so EntryApplet rejects old
 * data although fileCount stays. CopyText relies on CutAtCharacterBoundary for text too long.
 */
#include "AppletTable.h"

AppletTable appletTable;

void ClearAppletTable()
{
    for (AppletFileRecord& file : appletTable.files) {
        file.fileName[0] = '\0';
        file.state = RowState::Cleared;
        file.module = 0;
        file.appletCount = 0;
        for (AppletRecord& applet : file.applets) {
            applet.name[0] = '\0';
            applet.info[0] = '\0';
            applet.lData = 0;
            applet.icon.clear();
            applet.icon.shrink_to_fit();
            applet.iconWidth = 0;
            applet.iconHeight = 0;
        }
    }
}

bool EntryApplet(LPARAM data, int* row, int* slot)
{
    // Checked before the casts, which could narrow a large value into a valid row. 0 to 2499 pass;
    // 107 gives row 2, slot 7.
    if (data < 0 || data >= static_cast<LPARAM>(MAX_APPLET_FILES) * MAX_APPLETS_PER_FILE) return false;
    *row = static_cast<int>(data / MAX_APPLETS_PER_FILE);
    *slot = static_cast<int>(data % MAX_APPLETS_PER_FILE);
    return *row < appletTable.fileCount && static_cast<UINT>(*slot) < appletTable.files[*row].appletCount;
}

bool GetWindowsFolder(char* buffer)
{
    UINT length = ::GetWindowsDirectoryA(buffer, MAX_PATH);
    // For too small a buffer the call returns the size needed, not 0.
    if (length == 0 || length >= MAX_PATH) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

void CutAtCharacterBoundary(char* text, int maxBytes)
{
    int length = 0;
    while (text[length] && length < maxBytes) {
        // Walked from the start, because a trail byte can have a lead byte's value.
        int step = ::IsDBCSLeadByte(static_cast<BYTE>(text[length])) ? 2 : 1;
        // A lead byte without its trail byte is no character either.
        if (length + step > maxBytes || (step == 2 && !text[length + 1])) break;
        length += step;
    }
    text[length] = '\0';
}

void CopyText(char* target, size_t size, const char* source)
{
    if (size == 0) return;
    size_t length = std::strlen(source);
    if (length < size) {
        std::memcpy(target, source, length + 1);
        return;
    }
    std::memcpy(target, source, size - 1);
    target[size - 1] = '\0';
    // The byte copy may have ended on half a character.
    CutAtCharacterBoundary(target, static_cast<int>(size - 1));
}
