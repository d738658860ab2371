/*
 * Finds message handlers by walking linked static tables, and keeps one wait-cursor count for the
 * process. The virtual GetMessageMap picks the table to start from, FindEntry searches it and then
 * its bases, so a derived row hides a base row for the same message, and OnCmdMsg invokes the row
 * found. BeginWaitCursor and EndWaitCursor go through the application object when there is one,
 * otherwise straight to AdjustWaitCursor.
 */
#include "CmdTarget.h"

#include "WinApp.h"

// The row with a null invoke ends the table; FindEntry has no other bound on its inner loop.
const MessageMapEntry CCmdTarget::messageEntries[] = {{0, 0, 0, nullptr}};
const MessageMap CCmdTarget::messageMap = {nullptr, CCmdTarget::messageEntries};

const MessageMap* CCmdTarget::GetMessageMap() const
{
    return &CCmdTarget::messageMap;
}

const MessageMapEntry* CCmdTarget::FindEntry(UINT message, UINT code, UINT id) const
{
    for (const MessageMap* map = GetMessageMap(); map; map = map->base) {
        for (const MessageMapEntry* entry = map->entries; entry->invoke; ++entry) {
            if (entry->message != message) continue;
            if (message == WM_COMMAND && (entry->code != code || entry->id != id)) continue;
            return entry;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, UINT code)
{
    const MessageMapEntry* entry = FindEntry(WM_COMMAND, code, id);
    if (!entry) return FALSE;
    entry->invoke(this, WM_COMMAND, MAKEWPARAM(id, code), 0);
    return TRUE;
}

namespace {
int waitCursorDepth = 0;
HCURSOR cursorBeforeWait = nullptr;
}  // namespace

void AdjustWaitCursor(int step)
{
    // Only the outermost begin and end change the cursor, so nested waits
    // end with the cursor that was there before the first.
    if (step > 0) {
        if (waitCursorDepth++ == 0) cursorBeforeWait = ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        else ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    } else if (step < 0 && waitCursorDepth > 0) {
        // An end without a matching begin fails the test above, so the count never drops below
        // zero.
        if (--waitCursorDepth == 0) {
            ::SetCursor(cursorBeforeWait ? cursorBeforeWait : ::LoadCursorA(nullptr, IDC_ARROW));
            cursorBeforeWait = nullptr;
        }
    }
}

int WaitCursorDepth()
{
    return waitCursorDepth;
}

void CCmdTarget::BeginWaitCursor()
{
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(1);
    else AdjustWaitCursor(1);
}

void CCmdTarget::EndWaitCursor()
{
    if (CWinApp* app = AfxGetApp()) app->DoWaitCursor(-1);
    else AdjustWaitCursor(-1);
}
