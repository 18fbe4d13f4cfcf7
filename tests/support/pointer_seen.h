// Test support: where a window really is on the screen, as the pointer
// finds it: a window test moves the pointer to a screen point and reads
// the client point at which the window got it.
#pragma once

#include <wx/eventfilter.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "tests/support/bare_app.h"
#include "winapi/wx_internal.h"

// Where the window got the pointer moved to the screen point, in its
// client coordinates; (-1, -1) when it got no motion (or went meanwhile).
inline wxPoint pointer_seen_at(HWND window, wxPoint screen) {
    wxWindow *wx = wx_of(window);
    wxPoint seen(-1, -1);
    if (!wx) return seen;
    const wxWeakRef<wxWindow> alive(wx);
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
    pump_until([&] { return !alive || seen == wx->ScreenToClient(before); }, 5000);
    sim.MouseMove(screen);
    // On a busy machine the second move can reach the window seconds later.
    pump_until([&] { return !alive || seen == wx->ScreenToClient(screen); }, 10000);
    if (!alive) return wxPoint(-1, -1);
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

// The pointer moved to the screen point, once the display has it there: a
// click sent after that lands after the move. Sent again when a move did
// not get there; false when none did within timeout_ms.
inline bool pointer_moved_to(wxPoint screen, int timeout_ms = 10000) {
    wxUIActionSimulator sim;
    for (int waited = 0; waited < timeout_ms; waited += 2000) {
        sim.MouseMove(screen);
        if (pump_until([&] { return wxGetMousePosition() == screen; }, 2000)) return true;
    }
    return false;
}

// For a step run at each tick of a timer, which must not wait: whether the
// display has the pointer at the screen point, the pointer sent there when
// it has not (again at each tick). A step clicks once this says so, so
// that the click lands after the move.
inline bool pointer_there(wxPoint screen) {
    if (wxGetMousePosition() == screen) return true;
    wxUIActionSimulator().MouseMove(screen);
    return false;
}

// The mouse events of one kind that reach a window or a window inside it
// (a child takes the pointer over its part of the window), counted while
// the object lives.
class Mouse_events_seen : public wxEventFilter {
public:
    Mouse_events_seen(HWND window, wxEventType type) : target_(wx_of(window)), type_(type) {
        wxEvtHandler::AddFilter(this);
    }
    ~Mouse_events_seen() override { wxEvtHandler::RemoveFilter(this); }
    Mouse_events_seen(const Mouse_events_seen &) = delete;
    Mouse_events_seen &operator=(const Mouse_events_seen &) = delete;
    int FilterEvent(wxEvent &event) override {
        if (event.GetEventType() != type_) return Event_Skip;
        auto *w = wxDynamicCast(event.GetEventObject(), wxWindow);
        for (; w && target_; w = w->IsTopLevel() ? nullptr : w->GetParent())
            if (w == target_) {
                count++;
                break;
            }
        return Event_Skip;
    }
    int count = 0;

private:
    wxWindow *target_;  // compared, never used: it may go meanwhile
    wxEventType type_;
};

// One move of the pointer to the screen point, sent again until the display
// has the pointer there and the window (or a window inside it) has had the
// move: a drag's steps each land before the next is sent, as a hand moves.
// False when that never came within timeout_ms; a pointer already there
// counts as seen.
inline bool move_seen(HWND window, wxPoint screen, int timeout_ms = 10000) {
    if (!wx_of(window)) return false;
    if (wxGetMousePosition() == screen) return true;
    Mouse_events_seen moves(window, wxEVT_MOTION);
    const auto seen = [&] { return moves.count > 0 && wxGetMousePosition() == screen; };
    wxUIActionSimulator sim;
    for (int waited = 0; !seen() && waited < timeout_ms; waited += 2000) {
        sim.MouseMove(screen);
        pump_until(seen, 2000);
    }
    return seen();
}

// The left button pressed (down) or released where the pointer is: true
// once the window (or a window inside it) has seen it, or the window went
// with it.
inline bool button_seen(HWND window, bool down, int timeout_ms = 10000) {
    wxWindow *wx = wx_of(window);
    if (!wx) return false;
    const wxWeakRef<wxWindow> alive(wx);
    Mouse_events_seen buttons(window, down ? wxEVT_LEFT_DOWN : wxEVT_LEFT_UP);
    wxUIActionSimulator sim;
    if (down)
        sim.MouseDown();
    else
        sim.MouseUp();
    return pump_until([&] { return buttons.count > 0 || !alive; }, timeout_ms);
}

// A click at the screen point on the window, once the display has the
// pointer there (the pointer comes from a pixel away, so that a pointer
// resting there moves): a click sent at once could land before the move.
// The press and the release go together, in order. False when the pointer
// never got there (then no click is made).
inline bool aimed_click(HWND window, wxPoint screen) {
    if (!wx_of(window) || !pointer_moved_to(screen - wxPoint(1, 1)) || !pointer_moved_to(screen)) return false;
    wxUIActionSimulator().MouseClick();
    return true;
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
    aimed_click(control, wxPoint(p.x, p.y));
}
