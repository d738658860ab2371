// CCmdTarget: the root of every object that has a message map.
#pragma once

#include "MessageMap.h"

class CCmdTarget {
public:
    CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;
    virtual ~CCmdTarget() = default;

    static const MessageMap messageMap;
    virtual const MessageMap* GetMessageMap() const;

    // The first row for message (and, for WM_COMMAND, code and id) in this
    // object's table or a base table; null when there is none.
    const MessageMapEntry* FindEntry(UINT message, UINT code, UINT id) const;

    // Runs the WM_COMMAND row for command id and notification code, if any.
    virtual BOOL OnCmdMsg(UINT id, UINT code);

    // The wait cursor for the length of a blocking operation; the calls nest.
    void BeginWaitCursor();
    void EndWaitCursor();

protected:
    static const MessageMapEntry messageEntries[];
};

// The process's wait-cursor count: step +1 shows the wait cursor, -1 takes one
// level away; WaitCursorDepth tells how many levels are open.
void AdjustWaitCursor(int step);
int WaitCursorDepth();
