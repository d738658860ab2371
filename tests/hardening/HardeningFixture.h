// What every misbehaving-applet case must leave behind: a program that still
// runs and answers, a list and a table that agree, and every file it found on
// disk still there with its bytes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "CatalogueFixture.h"

// The table's invariants and its tie to the list: the list's entries are
// exactly the filled slots, row by row and slot by slot; rows at or past
// fileCount are cleared; no slot past a row's count is filled; counts and
// texts stay within their arrays; a module the table holds is really loaded.
::testing::AssertionResult CatalogueIsConsistent(const CAppletViewerDlg& dialog);

// The window exists, is shown, repaints completely, answers messages sent
// from another thread, and no stray window (a message box, a leftover applet
// window) of this thread is showing.
::testing::AssertionResult RunsAndAnswers(CAppletViewerDlg& dialog);

// The bytes of every .cpl file in the system folder, and of the other files
// named, at the moment the snapshot is taken.
class DiskSnapshot {
public:
    explicit DiskSnapshot(const std::vector<std::string>& others = {});

    // Each file is still there, under its name or, for a .cpl file, under
    // the name a Delete gives it (without its last four characters), with
    // the same bytes.
    ::testing::AssertionResult NothingLost() const;

    static bool ReadFileBytes(const std::string& path, std::string& bytes);

private:
    std::map<std::string, std::string> m_files;
};

// The log read once, for questions about the order of calls.
class LogView {
public:
    explicit LogView(std::vector<AppletLogLine> lines) : m_lines(std::move(lines)) {}

    // Index of the first or last line of module with that call, or -1.
    int First(const std::string& module, const std::string& call) const;
    int Last(const std::string& module, const std::string& call) const;
    int Count(const std::string& module, const std::string& call) const;
    // Lines of any module whose event is event, strictly between two indexes.
    int CountBetween(const std::string& event, int after, int before) const;
    const std::vector<AppletLogLine>& Lines() const { return m_lines; }

private:
    std::vector<AppletLogLine> m_lines;
};

class HardeningCase : public CatalogueCase {
protected:
    void DoubleClick();
    void SelectionChanged();
    LogView ReadLog() const { return LogView(log.Read()); }
    // The end state that every case must reach.
    void ExpectProgramIntact(const DiskSnapshot& disk);
};
