// An applet slow to load and slow to count keeps the scan, and so the
// program's thread, waiting for seconds. The list is repainted after every
// row, so what the rows before it listed stays on screen meanwhile.
#include <algorithm>

#include "HardeningFixture.h"

using namespace testing_support;

namespace {

constexpr DWORD kSlowMs = 1500;

// What another thread sees of the window while the program's thread is held
// inside the slow module: the title and, per entry row of the list, whether
// anything but the list's background is drawn there.
struct Glimpse {
    bool taken = false;
    std::wstring title;
    std::vector<bool> inked;
};

struct Watch {
    std::string logPath;
    std::string slowModule;
    HWND dialog;
    HWND list;
    int itemHeight;
    int width;
    int rows;
    HANDLE ready;
    Glimpse whileLoading;
    Glimpse whileCounting;
};

bool Logged(const Watch& watch, const std::string& event)
{
    for (const AppletLogLine& line : ReadAppletLog(watch.logPath)) {
        if (line.event == event && lstrcmpiA(line.module.c_str(), watch.slowModule.c_str()) == 0) return true;
    }
    return false;
}

Glimpse Look(const Watch& watch)
{
    Glimpse glimpse;
    wchar_t title[256] = L"";
    ::InternalGetWindowText(watch.dialog, title, 256);
    glimpse.title = title;
    HDC dc = ::GetDC(watch.list);
    COLORREF background = ::GetSysColor(COLOR_WINDOW);
    for (int row = 0; row < watch.rows; ++row) {
        bool inked = false;
        for (int y = row * watch.itemHeight + 1; y < (row + 1) * watch.itemHeight - 1 && !inked; ++y) {
            for (int x = 1; x < watch.width - 1 && !inked; ++x) {
                COLORREF pixel = ::GetPixel(dc, x, y);
                inked = pixel != CLR_INVALID && pixel != background;
            }
        }
        glimpse.inked.push_back(inked);
    }
    ::ReleaseDC(watch.list, dc);
    glimpse.taken = true;
    return glimpse;
}

// Takes its glimpses half-way through each of the slow module's waits. It
// touches nothing that needs the loader, which the waiting thread holds
// during the module's attach.
DWORD WINAPI WatchTheScan(void* context)
{
    auto* watch = static_cast<Watch*>(context);
    ::ReleaseDC(watch->list, ::GetDC(watch->list));
    ::SetEvent(watch->ready);
    const DWORD start = ::GetTickCount();
    auto waitFor = [&](const char* event) {
        while (!Logged(*watch, event)) {
            if (::GetTickCount() - start > 30000) return false;
            ::Sleep(10);
        }
        ::Sleep(kSlowMs / 3);
        return true;
    };
    if (waitFor("attach")) watch->whileLoading = Look(*watch);
    if (waitFor("CPL_GETCOUNT")) watch->whileCounting = Look(*watch);
    return 0;
}

class SlowApplet : public HardeningCase {
protected:
    void SetUp() override { ::SetEnvironmentVariableA(kAppletSlowVariable, std::to_string(kSlowMs).c_str()); }
    void TearDown() override
    {
        ::SetEnvironmentVariableA(kAppletSlowVariable, nullptr);
        HardeningCase::TearDown();
    }
};

TEST_F(SlowApplet, TheRowsBeforeItStayPaintedWhileItLoadsAndWhileItCounts)
{
    // Three files; the search's order decides which becomes the slow one:
    // strings3 first, slow second, single third.
    for (const char* name : {"a.cpl", "b.cpl", "c.cpl"}) folder.AddModule("strings3", name);
    std::vector<std::string> order = folder.SearchOrder();
    ASSERT_EQ(3u, order.size());
    ASSERT_TRUE(::CopyFileA((SystemFolder::ModuleFolder() + "slow.cpl").c_str(),
                            (SystemFolder::Path() + order[1]).c_str(), FALSE));
    ASSERT_TRUE(::CopyFileA((SystemFolder::ModuleFolder() + "single.cpl").c_str(),
                            (SystemFolder::Path() + order[2]).c_str(), FALSE));
    DiskSnapshot disk;

    AfxGetApp()->m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    recorder = std::make_unique<TitleRecorder>(dialog.m_hWnd);
    RECT client;
    dialog.m_list.GetClientRect(&client);
    Watch watch{log.Path(),
                order[1],
                dialog.m_hWnd,
                dialog.m_list.m_hWnd,
                static_cast<int>(dialog.m_list.SendMessage(LB_GETITEMHEIGHT, 0)),
                client.right,
                5,
                ::CreateEventA(nullptr, TRUE, FALSE, nullptr),
                {},
                {}};
    ASSERT_GT(watch.itemHeight, 0);
    ASSERT_GE(client.bottom, watch.itemHeight * watch.rows);
    HANDLE thread = ::CreateThread(nullptr, 0, &WatchTheScan, &watch, 0, nullptr);
    ASSERT_TRUE(thread);
    ::WaitForSingleObject(watch.ready, 5000);
    WaitForScan();
    ::WaitForSingleObject(thread, 10000);
    ::CloseHandle(thread);
    ::CloseHandle(watch.ready);

    // Alpha, Beta and Gamma painted; the slow module's entry not yet there.
    // The module after it shares its host and comes once its load has moved
    // to another host, a second after the slow one began: either may be seen.
    for (const Glimpse* glimpse : {&watch.whileLoading, &watch.whileCounting}) {
        const char* when = glimpse == &watch.whileLoading ? "while it loads" : "while it counts";
        ASSERT_TRUE(glimpse->taken) << when;
        EXPECT_TRUE(glimpse->title == L"Mirvane - Loading files...") << when;
        ASSERT_EQ(glimpse->inked.size(), 5u) << when;
        EXPECT_EQ((std::vector<bool>{true, true, true}),
                  std::vector<bool>(glimpse->inked.begin(), glimpse->inked.begin() + 3))
            << when;
        EXPECT_FALSE(glimpse->inked[4]) << when;
    }
    EXPECT_EQ(
        (std::vector<std::string>{"Fixture Alpha", "Fixture Beta", "Fixture Gamma", "Fixture Slow", "Fixture Single"}),
        Entries());
    ExpectProgramIntact(disk);
}

}  // namespace
