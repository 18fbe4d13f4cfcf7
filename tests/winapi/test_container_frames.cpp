// Frames the container owns stand where the layer reports them: a frame
// moved, or a tool frame made, at a point of the container's client area is
// drawn on the screen at that point, and its window rectangle says so.
#include "demo_app.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

// Where the frame stands on the screen: its outer corner, which a window
// manager's decoration puts above and left of the client area.
wxPoint drawn_at(HWND frame) { return wx_of(frame)->GetScreenPosition(); }

struct Frame_case {
    const char *name;
    uint32_t style;
    bool moved_after_show;  // placed by a move once shown, else by its creation
    int x, y;
};

TEST(ContainerFrames, AreDrawnAtTheirPlaceInTheContainerAndReportedThere) {
    demo_ready();
    HWND container = KestroGetContainerWindow();
    ASSERT_NE(container, nullptr);
    const wxPoint origin = wx_of(container)->ClientToScreen(wxPoint(0, 0));
    POINT reference{};
    ASSERT_EQ(KestroGetContainerOrigin(&reference), 1);
    EXPECT_EQ(reference.x, origin.x);  // the container's frame holds the menu bar
    EXPECT_EQ(reference.y, origin.y);
    ASSERT_NE(origin, wxPoint(0, 0)) << "the container must be away from the screen's corner to show the fault";
    const Frame_case cases[] = {
        {"console-like frame", KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME | WS_SYSMENU, true, 330, 60},
        {"tool frame", KS_TOOL_FRAME | WS_BORDER | WS_THICKFRAME, false, 20, 30},
        {"tool frame moved", KS_TOOL_FRAME | WS_BORDER | WS_THICKFRAME, true, 50, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int x = c.moved_after_show ? 0 : c.x, y = c.moved_after_show ? 0 : c.y;
        HWND frame = KestroCreateWindowEx(0, "Kestro_demo_frame", c.name, c.style, x, y, 200, 120, container, 0,
                                          nullptr, nullptr);
        ASSERT_NE(frame, nullptr);
        KestroShowWindow(frame, SW_SHOW);
        if (c.moved_after_show) { ASSERT_EQ(KestroSetWindowPos(frame, nullptr, c.x, c.y, 200, 120, SWP_NOZORDER), 1); }
        const wxPoint expected = origin + wxPoint(c.x, c.y);
        pump_until([&] { return drawn_at(frame) == expected; }, 3000);
        wxPoint drawn = drawn_at(frame);
        EXPECT_EQ(drawn.x, expected.x);
        EXPECT_EQ(drawn.y, expected.y);
        RECT r{};
        ASSERT_EQ(KestroGetWindowRect(frame, &r), 1);
        EXPECT_EQ(r.left, drawn.x);
        EXPECT_EQ(r.top, drawn.y);
        EXPECT_EQ(r.right - r.left, 200);
        KestroDestroyWindow(frame);
    }
    EXPECT_EQ(Wx_asserts, 0);
}

// The menu bar goes to the active frame and the container's client area
// moves up on the screen; the place frames are measured from stays, so a
// frame's place read with the bar elsewhere is the place it was given.
TEST(ContainerFrames, KeepTheirPlaceWhileTheMenuBarIsOnAnotherFrame) {
    demo_ready();
    HWND container = KestroGetContainerWindow();
    POINT before{};
    ASSERT_EQ(KestroGetContainerOrigin(&before), 1);
    HWND frame = KestroCreateWindowEx(0, "Kestro_demo_frame", "holder", KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME,
                                      0, 0, 200, 120, container, 0, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    KestroShowWindow(frame, SW_SHOW);
    ASSERT_EQ(KestroSetWindowPos(frame, nullptr, 90, 40, 200, 120, SWP_NOZORDER), 1);
    const wxPoint client_before = wx_of(container)->ClientToScreen(wxPoint(0, 0));
    vwx_set_menu_raw(frame);
    EXPECT_TRUE(pump_until([&] { return wx_of(container)->ClientToScreen(wxPoint(0, 0)).y < client_before.y; }, 3000))
        << "the container did not move when its frame lost the menu bar";
    POINT during{};
    ASSERT_EQ(KestroGetContainerOrigin(&during), 1);
    EXPECT_EQ(during.x, before.x);
    EXPECT_EQ(during.y, before.y);
    // Under a window manager the frame reaches its place a moment after
    // the move (the manager may first place it by its own rule).
    RECT r{};
    pump_until([&] {
        KestroGetWindowRect(frame, &r);
        return r.left - during.x == 90 && r.top - during.y == 40;
    }, 3000);
    ASSERT_EQ(KestroGetWindowRect(frame, &r), 1);
    EXPECT_EQ(r.left - during.x, 90);
    EXPECT_EQ(r.top - during.y, 40);
    vwx_set_menu_raw(container);
    KestroDestroyWindow(frame);
    EXPECT_TRUE(pump_until([&] { return wx_of(container)->ClientToScreen(wxPoint(0, 0)) == client_before; }, 3000));
    EXPECT_EQ(Wx_asserts, 0);
}

// A second main window's container may come while the first one lives (a
// new main window made before the old goes): when it goes again the first
// container's windows are still followed as its main window moves, and
// nothing the second left behind acts on the first's.
TEST(ContainerFrames, ASecondContainerComingAndGoingLeavesTheFirstFollowed) {
    demo_ready();
    HWND first = KestroGetContainerWindow();
    ASSERT_NE(first, nullptr);
    wxWindow *top = wxGetTopLevelParent(wx_of(first));
    ASSERT_NE(top, nullptr);
    // The first main window moves: its windows are watched for a while.
    top->Move(top->GetPosition() + wxPoint(7, 5));
    kestro_app_pump(50);  // the move's turn, within the watch (the scenario is timed against it)
    HWND main = KestroCreateWindowEx(0, "Kestro_demo_main", "second", KS_MAIN_FRAME, 0, 0, 10, 10, nullptr, 0,
                                     nullptr, nullptr);
    HWND second = KestroCreateWindowEx(0, "Kestro_demo_frame", "second container",
                                       KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME, 80, 80, 300, 200, main, 0, nullptr,
                                       nullptr);
    ASSERT_NE(second, nullptr);
    KestroShowWindow(second, SW_SHOW);
    KestroSetContainerWindow(second);
    kestro_app_pump(100);  // the second container's turn, still within the first's watch
    KestroSetContainerWindow(first);
    KestroDestroyWindow(second);
    KestroDestroyWindow(main);
    // Past the watch's time: it stops itself.
    kestro_app_pump(3500);
    // The first container's frames still follow it.
    HWND frame = KestroCreateWindowEx(0, "Kestro_demo_frame", "follower", KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME,
                                      0, 0, 200, 120, first, 0, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    KestroShowWindow(frame, SW_SHOW);
    ASSERT_EQ(KestroSetWindowPos(frame, nullptr, 60, 30, 200, 120, SWP_NOZORDER), 1);
    ASSERT_TRUE(wait_until_placed(frame)) << "the follower did not stand still";
    top->Move(top->GetPosition() - wxPoint(7, 5));
    POINT origin{};
    RECT r{};
    EXPECT_TRUE(pump_until([&] {
        KestroGetContainerOrigin(&origin);
        KestroGetWindowRect(frame, &r);
        return r.left - origin.x == 60 && r.top - origin.y == 30;
    }, 5000)) << r.left - origin.x << "," << r.top - origin.y;
    KestroDestroyWindow(frame);
    EXPECT_EQ(Wx_asserts, 0);
}

}  // namespace
