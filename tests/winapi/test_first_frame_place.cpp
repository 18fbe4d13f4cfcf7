// Top-level windows open where the program places them, kept inside the
// screen, also under a window manager and for the first window of a process
// (which the toolkit maps with no place hint, so the manager places it by
// its own rule unless the layer puts it back).
#include <gtest/gtest.h>

#include <unistd.h>
#include <wx/log.h>
#include <wx/time.h>

#include <string>
#include <vector>

#include "tests/support/bare_app.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("kestro-first-frame"));

LRESULT plain_proc(HWND, UINT, WPARAM, LPARAM) { return 0; }

// The frame's outer corner as the window manager has it.
bool outer_corner(const char *title, wxPoint *corner) {
    Frame_rect f;
    if (!own_frame(title, &f)) return false;
    *corner = wxPoint(f.left, f.top);
    return true;
}

// Collects what the toolkit logs.
class Log_kept : public wxLog {
public:
    std::vector<std::string> lines;

protected:
    void DoLogTextAtLevel(wxLogLevel, const wxString &text) override { lines.push_back(text.ToStdString()); }
};

// Points and frames of a frame still being mapped (the process's first,
// which the toolkit holds back) and of a control on it are measured every
// tick until it is on the screen, as the program's placing does: the
// toolkit logs nothing about frames not yet shown.
TEST(FirstFramePlace, AFrameBeingMappedIsMeasuredWithoutTheToolkitsComplaint) {
    Log_kept *kept = new Log_kept;
    wxLog *was = wxLog::SetActiveTarget(kept);
    const wxLogLevel level = wxLog::GetLogLevel();
    wxLog::SetLogLevel(wxLOG_Max);
    HWND w = vwin_create_empty_dialog(-1, nullptr, plain_proc, WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, "mapped frame",
                                      120, 90, 400, 300, 1);
    ASSERT_NE(w, nullptr);
    HWND button = KestroCreateWindowEx(0, "Button", "OK", WS_CHILD | WS_VISIBLE, 10, 10, 80, 24, w, 1, nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    KestroShowWindow(w, SW_SHOW);
    auto measure = [&] {
        RECT r{};
        POINT p{0, 0}, q{5, 5};
        KestroGetFrameRect(w, &r);
        KestroClientToScreen(w, &p);
        KestroClientToScreen(button, &q);
        KestroScreenToClient(button, &q);
        return false;
    };
    measure();
    pump_until(measure, 1500);
    wxLog::FlushActive();
    wxLog::SetLogLevel(level);
    wxLog::SetActiveTarget(was);
    KestroDestroyWindow(w);
    std::string all;
    for (const std::string &l : kept->lines) all += l + "\n";
    EXPECT_TRUE(kept->lines.empty()) << all;
    delete kept;
}

TEST(FirstFramePlace, FramesOpenWhereTheProgramPutsThemInsideTheScreen) {
    // The screen's work area, as the window manager gives it.
    const Frame_rect area = work_area();
    const int screen_w = area.right, screen_h = area.bottom;
    ASSERT_GT(screen_w, 800);
    struct {
        const char *title;
        int x, y, width, height;
        bool inside_only;  // placed past the screen: only kept inside it
    } cases[] = {
        {"first frame", 115, 72, 560, 420, false},  // the process's first window
        {"second frame", 300, 150, 400, 300, false},
        {"frame past the corner", screen_w - 200, screen_h - 100, 500, 400, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title);
        HWND w = vwin_create_empty_dialog(-1, nullptr, plain_proc, WS_CAPTION | WS_SYSMENU | KS_TOP_FRAME, c.title,
                                          c.x, c.y, c.width, c.height, 1);
        ASSERT_NE(w, nullptr);
        KestroShowWindow(w, SW_SHOW);
        wxPoint at;
        // Stands still where it ends: the manager's placement and any move
        // back have both arrived.
        wxPoint last(-1, -1);
        wxLongLong since = wxGetLocalTimeMillis();
        pump_until([&] {
            if (!outer_corner(c.title, &at)) return false;
            if (at != last) since = wxGetLocalTimeMillis();
            last = at;
            return wxGetLocalTimeMillis() - since > 400;
        }, 6000);
        ASSERT_TRUE(outer_corner(c.title, &at)) << "the frame was never managed";
        wxSize size = wx_of(w)->GetSize();
        if (!c.inside_only) {
            EXPECT_EQ(at.x, c.x);
            EXPECT_EQ(at.y, c.y);
        } else {
            EXPECT_LE(at.x + size.GetWidth(), screen_w);
            EXPECT_LE(at.y + size.GetHeight(), screen_h);
            EXPECT_GE(at.x, 0);
            EXPECT_GE(at.y, 0);
        }
        KestroDestroyWindow(w);
    }
}

}  // namespace
