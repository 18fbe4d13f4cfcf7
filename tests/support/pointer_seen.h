// Test support: where a window really is on the screen, as the pointer
// finds it: a window test moves the pointer to a screen point and reads
// the client point at which the window got it.
#pragma once

#include <wx/uiaction.h>

#include "tests/support/bare_app.h"
#include "winapi/wx_internal.h"

// Where the window got the pointer moved to the screen point, in its
// client coordinates; (-1, -1) when it got no motion.
inline wxPoint pointer_seen_at(HWND window, wxPoint screen) {
    wxWindow *wx = wx_of(window);
    wxPoint seen(-1, -1);
    if (!wx) return seen;
    auto record = [&](wxMouseEvent &e) {
        seen = e.GetPosition();
        e.Skip();
    };
    wx->Bind(wxEVT_MOTION, record);
    wxUIActionSimulator sim;
    // Two moves: the first may arrive as the pointer enters the window. The
    // second is sent once the first has reached the window: each move goes
    // to the display on a connection of its own, and on a busy display the
    // first sent could land last, leaving the pointer a pixel short.
    const wxPoint before = screen - wxPoint(1, 1);
    sim.MouseMove(before);
    pump_until([&] { return seen == wx->ScreenToClient(before); }, 5000);
    sim.MouseMove(screen);
    // On a busy machine the second move can reach the window seconds later.
    pump_until([&] { return seen == wx->ScreenToClient(screen); }, 10000);
    wx->Unbind(wxEVT_MOTION, record);
    return seen;
}

// A client point of a child window turned to the screen is where the
// child's own screen position puts it and where the pointer reaches the
// child at that client point; turned back, it is the client point again.
inline void expect_exact_client_points(HWND child) {
    ASSERT_NE(child, nullptr);
    const POINT client{6, 5};
    POINT p = client;
    ASSERT_EQ(KestroClientToScreen(child, &p), 1);
    const wxPoint on_screen = wx_of(child)->GetScreenPosition() + wxPoint(client.x, client.y);
    EXPECT_EQ(p.x, on_screen.x);
    EXPECT_EQ(p.y, on_screen.y);
    const wxPoint seen = pointer_seen_at(child, wxPoint(p.x, p.y));
    EXPECT_EQ(seen.x, client.x);
    EXPECT_EQ(seen.y, client.y);
    POINT back = p;
    ASSERT_EQ(KestroScreenToClient(child, &back), 1);
    EXPECT_EQ(back.x, client.x);
    EXPECT_EQ(back.y, client.y);
}

// A click on the control of window whose id is given, in its middle, once
// the control has seen the pointer where the click goes.
inline void click_control(HWND window, int id) {
    HWND control = KestroGetDlgItem(window, id);
    ASSERT_NE(control, nullptr) << id;
    RECT r{};
    ASSERT_TRUE(KestroGetClientRect(control, &r));
    POINT p{r.right / 2, r.bottom / 2};
    KestroClientToScreen(control, &p);
    pointer_seen_at(control, wxPoint(p.x, p.y));
    wxUIActionSimulator().MouseClick();
    kestro_app_pump(100);
}
