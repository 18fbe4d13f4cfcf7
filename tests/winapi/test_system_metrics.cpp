// The system metrics are the display's own under a window manager: the
// screen and its work area, the title bar and frame the manager draws
// round a window, the scroll bars, menu bar and borders the toolkit draws.
#include <gtest/gtest.h>

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/scrolbar.h>
#include <wx/time.h>
#include <wx/window.h>

#include <unistd.h>

#include <string>

#include "tests/support/bare_app.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("kestro-metrics"));

// The window manager's record of this process's window of that title, once
// it has framed it.
bool framed(const std::string &title, Managed_window *out) {
    return pump_until([&] {
        for (const Managed_window &m : managed_windows(getpid()))
            if (m.viewable && m.title == title && m.frame_top > 0) {
                *out = m;
                return true;
            }
        return false;
    }, 8000);
}

TEST(SystemMetrics, AreThoseOfTheDisplayAndTheWindowManager) {
    require_window_manager();
    // A framed window, as the main window is, with a menu bar.
    auto *frame = new wxFrame(nullptr, wxID_ANY, "metrics frame", wxPoint(100, 100), wxSize(400, 300));
    auto *menu = new wxMenu;
    menu->Append(wxID_ANY, "Item");
    auto *bar = new wxMenuBar;
    bar->Append(menu, "&Menu");
    frame->SetMenuBar(bar);
    frame->Show();
    Managed_window m;
    ASSERT_TRUE(framed("metrics frame", &m));

    const wxRect screen = wxDisplay(0u).GetGeometry();
    const Frame_rect work = work_area();
    // Scroll bars and borders as the toolkit makes them, on a child window.
    auto *vertical = new wxScrollBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
    auto *horizontal = new wxScrollBar(frame, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
    auto *bordered = new wxWindow(frame, wxID_ANY, wxPoint(10, 10), wxSize(50, 50), wxBORDER_SIMPLE);
    kestro_app_pump(100);
    const struct {
        const char *name;
        int index, expected;
    } cases[] = {
        {"SM_CXSCREEN", SM_CXSCREEN, screen.width},
        {"SM_CYSCREEN", SM_CYSCREEN, screen.height},
        {"SM_CXFULLSCREEN", SM_CXFULLSCREEN, work.right - work.left},
        {"SM_CYFULLSCREEN", SM_CYFULLSCREEN, work.bottom - work.top - m.frame_top},
        {"SM_CYCAPTION", SM_CYCAPTION, m.frame_top},
        {"SM_CXFRAME", SM_CXFRAME, m.frame_left},
        {"SM_CYFRAME", SM_CYFRAME, m.frame_bottom},
        {"SM_CXVSCROLL", SM_CXVSCROLL, vertical->GetBestSize().GetWidth()},
        {"SM_CYHSCROLL", SM_CYHSCROLL, horizontal->GetBestSize().GetHeight()},
        {"SM_CYMENU", SM_CYMENU, bar->GetSize().GetHeight()},
        {"SM_CXBORDER", SM_CXBORDER, (bordered->GetSize().GetWidth() - bordered->GetClientSize().GetWidth()) / 2},
        {"SM_CYBORDER", SM_CYBORDER, (bordered->GetSize().GetHeight() - bordered->GetClientSize().GetHeight()) / 2},
    };
    for (const auto &c : cases) {
        EXPECT_GT(c.expected, 0) << c.name;
        EXPECT_EQ(KestroGetSystemMetrics(c.index), c.expected) << c.name;
    }
    // The toolkit has no least width of a window: the program's own.
    EXPECT_EQ(KestroGetSystemMetrics(SM_CXMIN), 100);
    frame->Destroy();
    kestro_app_pump(100);
}

}  // namespace
