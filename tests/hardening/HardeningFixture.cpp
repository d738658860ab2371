#include "HardeningFixture.h"

#include <sstream>

using namespace testing_support;

namespace {

bool Cleared(const AppletRecord& applet)
{
    return applet.name[0] == '\0' && applet.info[0] == '\0' && applet.icon.empty() && applet.lData == 0;
}

struct Answers {
    HWND dialog;
    HWND list;
    bool answered = false;
    LRESULT titleLength = -1;
    LRESULT entryCount = -1;
};

// Asks from another thread, as another program would, so that only a window
// whose thread goes on taking messages answers.
DWORD WINAPI AskFromOutside(void* context)
{
    auto* answers = static_cast<Answers*>(context);
    DWORD_PTR title = 0;
    DWORD_PTR entries = 0;
    answers->answered =
        ::SendMessageTimeoutA(answers->dialog, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 3000, &title) &&
        ::SendMessageTimeoutA(answers->list, LB_GETCOUNT, 0, 0, SMTO_ABORTIFHUNG, 3000, &entries);
    answers->titleLength = static_cast<LRESULT>(title);
    answers->entryCount = static_cast<LRESULT>(entries);
    return 0;
}

struct StraySearch {
    HWND dialog;
    std::string found;
};

BOOL CALLBACK FindStray(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<StraySearch*>(context);
    char className[64] = "";
    ::GetClassNameA(hwnd, className, sizeof className);
    if (hwnd != search->dialog && ::IsWindowVisible(hwnd) && lstrcmpiA(className, TOOLTIPS_CLASSA) != 0) {
        search->found = "\"" + WindowTitle(hwnd) + "\" (" + className + ")";
        return FALSE;
    }
    return TRUE;
}

}  // namespace

::testing::AssertionResult CatalogueIsConsistent(const CAppletViewerDlg& dialog)
{
    if (appletTable.fileCount < 0 || appletTable.fileCount > MAX_APPLET_FILES) {
        return ::testing::AssertionFailure() << "fileCount " << appletTable.fileCount;
    }
    std::vector<std::string> slots;
    for (int row = 0; row < MAX_APPLET_FILES; ++row) {
        const AppletFileRecord& file = appletTable.files[row];
        if (row >= appletTable.fileCount) {
            bool cleared = file.module == 0 && file.fileName[0] == '\0' && file.state == RowState::Cleared &&
                           file.appletCount == 0;
            for (const AppletRecord& applet : file.applets) cleared = cleared && Cleared(applet);
            if (!cleared) return ::testing::AssertionFailure() << "row " << row << " past fileCount is not cleared";
            continue;
        }
        if (file.fileName[0] == '\0' || strnlen(file.fileName, MAX_PATH) == MAX_PATH) {
            return ::testing::AssertionFailure() << "row " << row << " has no file name";
        }
        if (file.appletCount > MAX_APPLETS_PER_FILE) {
            return ::testing::AssertionFailure() << "row " << row << " counts " << file.appletCount << " applets";
        }
        // Its host holds it; the program never does.
        std::string path = SystemFolder::Path() + file.fileName;
        if (::GetModuleHandleA(path.c_str())) {
            return ::testing::AssertionFailure()
                   << "row " << row << ": " << file.fileName << " is loaded in the program";
        }
        for (UINT slot = 0; slot < MAX_APPLETS_PER_FILE; ++slot) {
            const AppletRecord& applet = file.applets[slot];
            if (slot >= file.appletCount) {
                if (!Cleared(applet)) {
                    return ::testing::AssertionFailure()
                           << "slot " << row << "." << slot << " past the count is filled";
                }
                continue;
            }
            if (strnlen(applet.name, APPLET_NAME_SIZE) > APPLET_NAME_SIZE - 1) {
                return ::testing::AssertionFailure() << "slot " << row << "." << slot << " name has no terminator";
            }
            if (strnlen(applet.info, APPLET_INFO_SIZE) > APPLET_INFO_SIZE - 1) {
                return ::testing::AssertionFailure() << "slot " << row << "." << slot << " info has no terminator";
            }
            slots.push_back(applet.name);
        }
    }
    std::vector<std::string> entries = ListEntries(dialog.m_list.m_hWnd);
    if (entries.size() != slots.size()) {
        return ::testing::AssertionFailure()
               << entries.size() << " list entries for " << slots.size() << " filled slots";
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != slots[i]) {
            return ::testing::AssertionFailure()
                   << "entry " << i << " \"" << entries[i] << "\" but slot \"" << slots[i] << "\"";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult RunsAndAnswers(CAppletViewerDlg& dialog)
{
    HWND window = dialog.m_hWnd;
    if (!window || !::IsWindow(window)) return ::testing::AssertionFailure() << "the window is gone";
    if (!::IsWindowVisible(window)) return ::testing::AssertionFailure() << "the window is hidden";

    // The frame too, with whatever small icon the last description set.
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    if (::GetUpdateRect(window, nullptr, FALSE) || ::GetUpdateRect(dialog.m_list.m_hWnd, nullptr, FALSE)) {
        return ::testing::AssertionFailure() << "the window was left unpainted";
    }

    // A thread that took no message for 5 seconds counts as hung to the
    // asking side's SMTO_ABORTIFHUNG, and a long run of messages sent straight
    // to the window takes none: the loop would have taken them by now.
    MSG pending;
    while (::PeekMessageA(&pending, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&pending);
        ::DispatchMessageA(&pending);
    }
    Answers answers{window, dialog.m_list.m_hWnd};
    HANDLE thread = ::CreateThread(nullptr, 0, &AskFromOutside, &answers, 0, nullptr);
    if (!thread) return ::testing::AssertionFailure() << "no thread to ask from";
    PumpUntil([&] { return ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0; }, 10000);
    bool ended = ::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
    ::CloseHandle(thread);
    if (!ended || !answers.answered) return ::testing::AssertionFailure() << "the window does not answer";
    if (answers.entryCount != dialog.m_list.GetCount() ||
        answers.titleLength != static_cast<LRESULT>(WindowTitle(window).size())) {
        return ::testing::AssertionFailure() << "the answers differ from the window's state";
    }

    StraySearch stray{window, ""};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindStray, reinterpret_cast<LPARAM>(&stray));
    if (!stray.found.empty()) return ::testing::AssertionFailure() << "a stray window shows: " << stray.found;
    return ::testing::AssertionSuccess();
}

bool DiskSnapshot::ReadFileBytes(const std::string& path, std::string& bytes)
{
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bytes.clear();
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    ::CloseHandle(file);
    return true;
}

DiskSnapshot::DiskSnapshot(const std::vector<std::string>& others)
{
    std::vector<std::string> names = others;
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((SystemFolder::Path() + "*.cpl").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    for (const std::string& name : names) {
        std::string bytes;
        if (ReadFileBytes(SystemFolder::Path() + name, bytes)) m_files[name] = bytes;
    }
}

::testing::AssertionResult DiskSnapshot::NothingLost() const
{
    if (m_files.empty()) return ::testing::AssertionFailure() << "the snapshot holds no file";
    for (const auto& [name, bytes] : m_files) {
        std::string now;
        if (ReadFileBytes(SystemFolder::Path() + name, now)) {
            if (now != bytes) return ::testing::AssertionFailure() << name << " was overwritten";
            continue;
        }
        std::string renamed = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        bool isModule = name.size() > 4 && lstrcmpiA(name.c_str() + name.size() - 4, ".cpl") == 0;
        if (!isModule || !ReadFileBytes(SystemFolder::Path() + renamed, now)) {
            return ::testing::AssertionFailure() << name << " is gone";
        }
        if (now != bytes)
            return ::testing::AssertionFailure() << name << " renamed to " << renamed << " lost its bytes";
    }
    return ::testing::AssertionSuccess();
}

int LogView::First(const std::string& module, const std::string& call) const
{
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (SameModuleName(m_lines[i].module, module) && m_lines[i].Call() == call) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int LogView::Last(const std::string& module, const std::string& call) const
{
    int found = -1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        if (SameModuleName(m_lines[i].module, module) && m_lines[i].Call() == call) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

int LogView::Count(const std::string& module, const std::string& call) const
{
    int count = 0;
    for (const AppletLogLine& line : m_lines) {
        if (SameModuleName(line.module, module) && line.Call() == call) ++count;
    }
    return count;
}

int LogView::CountBetween(const std::string& event, int after, int before) const
{
    int count = 0;
    for (int i = after + 1; i < before && i < static_cast<int>(m_lines.size()); ++i) {
        if (m_lines[static_cast<size_t>(i)].event == event) ++count;
    }
    return count;
}

void HardeningCase::DoubleClick()
{
    OpenAndWait();
}

void HardeningCase::SelectionChanged()
{
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(dialog.m_list.m_hWnd));
}

void HardeningCase::ExpectProgramIntact(const DiskSnapshot& disk)
{
    EXPECT_TRUE(RunsAndAnswers(dialog));
    EXPECT_TRUE(CatalogueIsConsistent(dialog));
    EXPECT_TRUE(disk.NothingLost());
    EXPECT_EQ(1, dialog.m_tooltip.GetToolCount());
}
