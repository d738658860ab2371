// Assertions that a call did not happen, on the applet log (AppletLog.h).
//
// "This call did not happen" holds for any log that no module wrote: one
// whose file could not be made, a variable that did not reach the process, a
// module logged under another name than the case expects. So a case asks for
// an absence only once the same log has shown the calls that the case must
// have made: an absence asked before any Holds has passed fails.
//
//     AppletLogCheck check(log.Read());
//     ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0"}));
//     EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_DBLCLK"}));
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppletLog.h"

class AppletLogCheck {
public:
    // The log's lines from index from on; earlier ones belong to something
    // else (a previous run of the program, say).
    explicit AppletLogCheck(const std::vector<AppletLogLine>& lines, size_t from = 0)
        : m_lines(lines.begin() + static_cast<long>(from < lines.size() ? from : lines.size()), lines.end())
    {
    }

    // The module's calls (AppletLogLine::Call) hold these, in this order;
    // other calls may come between them. An empty list proves nothing and fails.
    ::testing::AssertionResult Holds(const std::string& module, const std::vector<std::string>& calls)
    {
        const std::vector<std::string> logged = AppletLogCalls(m_lines, module);
        size_t next = 0;
        for (const std::string& call : logged) {
            if (next < calls.size() && call == calls[next]) ++next;
        }
        if (calls.empty() || next < calls.size()) {
            ::testing::AssertionResult failure = ::testing::AssertionFailure();
            failure << module << " logged " << logged.size() << " calls of " << m_lines.size() << " lines";
            if (next < calls.size()) failure << ", without \"" << calls[next] << "\" in its place";
            for (const std::string& call : logged) failure << "\n  " << call;
            return failure;
        }
        m_held = true;
        return ::testing::AssertionSuccess();
    }

    // None of the module's lines has one of these events (AppletLogLine::event,
    // "CPL_EXIT", "detach" and the like).
    ::testing::AssertionResult Lacks(const std::string& module, const std::vector<std::string>& events) const
    {
        if (!m_held) return NotAskedFirst();
        for (const AppletLogLine& line : m_lines) {
            if (line.module.empty() || !SameModuleName(line.module, module)) continue;
            for (const std::string& event : events) {
                if (line.event == event) return ::testing::AssertionFailure() << "logged: " << line.text;
            }
        }
        return ::testing::AssertionSuccess();
    }

    // The module logged nothing at all: it was not even loaded.
    ::testing::AssertionResult NothingFrom(const std::string& module) const
    {
        if (!m_held) return NotAskedFirst();
        for (const AppletLogLine& line : m_lines) {
            if (!line.module.empty() && SameModuleName(line.module, module))
                return ::testing::AssertionFailure() << "logged: " << line.text;
        }
        return ::testing::AssertionSuccess();
    }

private:
    static ::testing::AssertionResult NotAskedFirst()
    {
        return ::testing::AssertionFailure() << "an absence asked of a log that has not shown the calls that must be "
                                                "in it (AppletLogCheck::Holds)";
    }

    std::vector<AppletLogLine> m_lines;
    bool m_held = false;
};
