// Client points of child windows on the screen: for children of a frame
// with a menu bar (the bar above the client area), a point turned to the
// screen is where the pointer reaches the child at that client point, and
// turned back gives the client point again.
#include "demo_app.h"
#include "tests/support/pointer_seen.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Demo_app);

TEST(ChildScreenPoints, ChildrenOfTheFrameWithTheMainMenuBar) {
    demo_ready();
    ASSERT_NE(static_cast<wxFrame *>(wx_of(demo.frame))->GetMenuBar(), nullptr);
    ASSERT_TRUE(wait_until_placed(demo.frame));
    for (HWND child : {demo.child, demo.run_button}) {
        SCOPED_TRACE(class_of(child));
        expect_exact_client_points(child);
    }
    EXPECT_EQ(Wx_asserts, 0);
}

// A frame of its own with a bar of its own, its children made once the bar
// is on it, as an application's screen window is.
TEST(ChildScreenPoints, ChildrenOfAFrameWithItsOwnMenuBar) {
    demo_ready();
    HWND frame = KestroCreateWindowEx(0, "Kestro_demo_frame", "own bar", KS_TOP_FRAME | WS_CAPTION | WS_THICKFRAME,
                                      200, 120, 420, 300, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    HMENU bar = KestroCreateMenu(1), file = KestroCreatePopupMenu();
    vwx_append_menu(file, 0, ID_EXIT, "E&xit");
    vwx_append_menu(bar, MF_POPUP, (uintptr_t)file, "&File");
    ASSERT_EQ(vwx_set_own_menu(frame, bar), 1);
    HWND button = KestroCreateWindowEx(0, "Button", "Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 30, 40, 100, 30,
                                       frame, 7, nullptr, nullptr);
    HWND child = KestroCreateWindowEx(0, "Kestro_demo_child", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 160, 20, 150,
                                      120, frame, 8, nullptr, nullptr);
    KestroShowWindow(frame, SW_SHOW);
    ASSERT_TRUE(wait_until_placed(frame));
    // The bar stands between the frame's top and its client area.
    POINT corner{0, 0};
    KestroClientToScreen(frame, &corner);
    EXPECT_GE(corner.y - wx_of(frame)->GetScreenPosition().y, static_cast<wxFrame *>(wx_of(frame))->GetMenuBar()->GetSize().GetHeight());
    for (HWND c : {button, child}) {
        SCOPED_TRACE(class_of(c));
        expect_exact_client_points(c);
    }
    KestroDestroyWindow(frame);
    KestroDestroyMenu(bar);
    EXPECT_EQ(Wx_asserts, 0);
}

}  // namespace
