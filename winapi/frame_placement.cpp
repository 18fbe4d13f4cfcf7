// Top-level windows open where the program places them. A window manager
// places a frame it maps by its own rule unless the frame carries a place
// hint, and the toolkit gives none for a frame it holds back until the
// manager has told it the size of its decoration (the first frame of a
// process); and a manager may read a move as the place of the client area,
// putting the frame off by its decoration. So the place the program gave is
// kept here, inside the screen's work area, and asked for again (a few times
// at most) while the manager's placement differs.
#include <wx/display.h>

#include <wx/timer.h>

#include <chrono>
#include <map>
#include <memory>

#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A manager places a frame as it maps it; a move later than this is the
// user's and stays.
constexpr auto PLACING_TIME = std::chrono::seconds(3);

// A manager that keeps its own place wins after this many corrections.
constexpr int CORRECTIONS = 4;
// A frame is looked at once it has stood still this long: the manager's
// answers to earlier requests may still be arriving before that.
constexpr int SETTLE_MS = 120;

struct Held_place {
    wxPoint wanted;                   // the frame's outer corner (from the container's corner for its windows)
    bool from_container = false;
    wxPoint asked;                    // what the manager was last asked for, on the screen
    int corrections_left = 0;
    Clock::time_point until;          // the hold ends here
    std::unique_ptr<wxTimer> settle;
};
std::map<wxWindow *, Held_place> Held;

Screen_box work_area_of(wxWindow *frame) {
    if (wxDisplay::GetCount() == 0) return Screen_box{0, 0, 1 << 15, 1 << 15};
    int n = wxDisplay::GetFromWindow(frame);
    wxRect a = wxDisplay((unsigned)(n == wxNOT_FOUND ? 0 : n)).GetClientArea();
    return Screen_box{a.x, a.y, a.width, a.height};
}

wxPoint container_origin() {
    POINT origin{0, 0};
    KestroGetContainerOrigin(&origin);
    return wxPoint(origin.x, origin.y);
}

// The wanted corner on the screen now: a window of the container follows
// the container, which its own frame and menu bar may still be moving.
wxPoint wanted_on_screen(const Held_place &held) {
    return held.from_container ? held.wanted + container_origin() : held.wanted;
}

void check_place(wxWindow *frame) {
    auto it = Held.find(frame);
    if (it == Held.end() || Clock::now() > it->second.until) return;
    Held_place &held = it->second;
    const wxPoint actual = frame->GetPosition(), wanted = wanted_on_screen(held);
    if (actual == wanted || held.corrections_left <= 0) return;
    held.corrections_left--;
    const wxSize outer = frame->GetSize(), client = frame->GetClientSize();
    Screen_point next = place_request_after_miss(Screen_point{wanted.x, wanted.y}, Screen_point{held.asked.x, held.asked.y},
                                                 Screen_point{actual.x, actual.y}, outer.GetWidth() - client.GetWidth(),
                                                 outer.GetHeight() - client.GetHeight());
    held.asked = wxPoint(next.x, next.y);
    frame->Move(held.asked);
}

void bind_hold(wxWindow *frame) {
    frame->Bind(wxEVT_MOVE, [frame](wxMoveEvent &e) {
        e.Skip();
        auto it = Held.find(frame);
        if (it != Held.end() && Clock::now() <= it->second.until) it->second.settle->StartOnce(SETTLE_MS);
    });
    frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent &e) {
        e.Skip();
        if (e.GetEventObject() == frame) Held.erase(frame);
    });
}

void hold(wxWindow *frame, wxPoint on_screen) {
    auto found = Held.find(frame);
    if (found == Held.end()) {
        bind_hold(frame);
        found = Held.emplace(frame, Held_place{}).first;
        found->second.settle = std::make_unique<wxTimer>();
        found->second.settle->Bind(wxEVT_TIMER, [frame](wxTimerEvent &) { check_place(frame); });
    }
    Held_place &held = found->second;
    held.from_container = is_container_frame(handle_of(frame));
    held.wanted = held.from_container ? on_screen - container_origin() : on_screen;
    held.asked = on_screen;
    held.corrections_left = CORRECTIONS;
    held.until = Clock::now() + PLACING_TIME;
    held.settle->StartOnce(SETTLE_MS);
}

}  // namespace

void hold_place_when_shown(wxWindow *frame) {
    if (!frame || !frame->IsTopLevel()) return;
    wxPoint p = frame->GetPosition();
    wxSize s = frame->GetSize();
    Screen_box kept = kept_inside(Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()}, work_area_of(frame));
    if (kept.x != p.x || kept.y != p.y) frame->Move(kept.x, kept.y);
    hold(frame, wxPoint(kept.x, kept.y));
}

void update_held_place(wxWindow *frame, bool hold_if_shown) {
    if (!frame || !frame->IsTopLevel()) return;
    auto it = Held.find(frame);
    const bool holding = it != Held.end() && Clock::now() <= it->second.until;
    if (holding || (hold_if_shown && frame->IsShown())) hold(frame, frame->GetPosition());
}
