// Top-level windows open where the program places them. A window manager
// places a frame it maps by its own rule unless the frame carries a place
// hint, and the toolkit gives none for a frame it holds back until the
// manager has told it the size of its decoration (the first frame of a
// process); and a manager may read a move as the place of the client area,
// putting the frame off by its decoration. So the place the program gave is
// kept here, inside the screen's work area (the windows of the container
// inside the container, which they follow when the main window moves),
// and asked for again (a few times at most) while the manager's placement
// differs.
#include <wx/display.h>

#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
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
    const wxSize outer = frame->GetSize(), client = frame->GetClientSize();
    // As a modal dialog over it comes and goes the toolkit may report a
    // framed window's client corner as its place for a while: that is no
    // place the manager chose, and correcting it would put the frame off by
    // its title bar.
    if (outer.GetHeight() > client.GetHeight() && placed_on_screen(frame) && frame->ClientToScreen(wxPoint(0, 0)) == actual)
        return;
    held.corrections_left--;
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

// The container's client area on the screen: the windows of the container
// stay inside it, below the main window's menu bar and toolbar.
bool container_area(Screen_box *out) {
    wxWindow *container = wx_of(KestroGetContainerWindow());
    if (!container || !placed_on_screen(container)) return false;
    const wxPoint origin = container_origin();
    const wxSize size = container->GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return false;
    *out = Screen_box{origin.x, origin.y, size.GetWidth(), size.GetHeight()};
    return true;
}

// Where each window of the container belongs, from the container's corner:
// the place and size the program or the user last gave it. Squeezed into a
// container made smaller, a window goes back there as the container grows
// again, instead of staying where the squeeze left it (over the tools).
struct Home {
    Screen_box box;        // from the container's corner
    Screen_box squeezed;   // where the squeeze last put it (on the screen)
    bool is_squeezed = false;
};
std::map<wxWindow *, Home> Homes;
// Puts the windows back inside the container a moment after one was moved
// or sized out of it (its drag is over by then).
wxTimer *Refit = nullptr;
constexpr int REFIT_MS = 400;
bool Fitting = false;  // the squeeze is moving a window: no new home
void keep_container_frames_inside();

Screen_box box_of(wxWindow *frame) {
    const wxPoint p = frame->GetPosition();
    const wxSize s = frame->GetSize();
    return Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()};
}

bool near_box(const Screen_box &a, const Screen_box &b, int slack) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
           std::abs(a.height - b.height) <= slack;
}

// A move or size the squeeze did not make (the user's, or the program's)
// makes the window's place its home. While the program's placement is held
// the places the window manager reports on the way are not the window's:
// the home is the place held.
void follow_home(wxWindow *frame) {
    auto it = Homes.find(frame);
    if (Fitting || it == Homes.end()) return;
    auto held = Held.find(frame);
    if (held != Held.end() && Clock::now() <= held->second.until && held->second.corrections_left > 0) return;
    Home &h = it->second;
    const Screen_box now = box_of(frame);
    const wxSize outer = frame->GetSize(), client = frame->GetClientSize();
    const int slack = std::max(outer.GetWidth() - client.GetWidth(), outer.GetHeight() - client.GetHeight()) + 2;
    if (h.is_squeezed && near_box(now, h.squeezed, slack)) return;
    const wxPoint origin = container_origin();
    h.box = Screen_box{now.x - origin.x, now.y - origin.y, now.width, now.height};
    h.is_squeezed = false;
    Screen_box area{};
    if (Refit && container_area(&area) && !near_box(fitted_inside(now, area), now, 0)) Refit->StartOnce(REFIT_MS);
}

Home &home_of(wxWindow *frame) {
    auto found = Homes.find(frame);
    if (found != Homes.end()) return found->second;
    Home &h = Homes[frame];
    const Screen_box now = box_of(frame);
    const wxPoint origin = container_origin();
    h.box = Screen_box{now.x - origin.x, now.y - origin.y, now.width, now.height};
    frame->Bind(wxEVT_MOVE, [frame](wxMoveEvent &e) {
        e.Skip();
        follow_home(frame);
    });
    frame->Bind(wxEVT_SIZE, [frame](wxSizeEvent &e) {
        e.Skip();
        follow_home(frame);
    });
    frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent &e) {
        e.Skip();
        if (e.GetEventObject() == frame) Homes.erase(frame);
    });
    return h;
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
    const bool framed = is_container_frame(handle_of(frame));
    held.from_container = framed || is_container_panel(handle_of(frame));
    held.wanted = held.from_container ? on_screen - container_origin() : on_screen;
    // The program's placement is the window's home (not the squeeze's).
    if (framed && !Fitting) {
        const wxSize size = frame->GetSize();
        home_of(frame).box = Screen_box{held.wanted.x, held.wanted.y, size.GetWidth(), size.GetHeight()};
        home_of(frame).is_squeezed = false;
    }
    held.asked = on_screen;
    held.corrections_left = CORRECTIONS;
    held.until = Clock::now() + PLACING_TIME;
    held.settle->StartOnce(SETTLE_MS);
}

// The area a frame is kept in: the container's for its windows, else the
// screen's work area.
Screen_box area_for(wxWindow *frame) {
    Screen_box area{};
    if (is_container_frame(handle_of(frame)) && container_area(&area)) return area;
    return work_area_of(frame);
}

// Where the container stood when its panels were last moved along.
wxPoint Followed_origin;
bool Origin_known = false;

// The windows of the container move with it when the main window moves
// and are moved inside it when it shrinks, so that none stands over the
// main window's menu bar and toolbar (one larger than the container is
// shrunk to it).
void keep_container_frames_inside() {
    Screen_box area{};
    tag_window *c = window_record(KestroGetContainerWindow());
    if (!c || !container_area(&area)) return;
    const wxPoint origin(area.x, area.y);
    const wxPoint moved = Origin_known ? origin - Followed_origin : wxPoint(0, 0);
    Followed_origin = origin;
    Origin_known = true;
    for (HWND child = c->first_child; child; child = window_record(child)->next_sibling) {
        wxWindow *frame = window_record(child)->wx_window;
        if (!frame || !frame->IsShown()) continue;
        // A panel moves along with the container, as it is: its size and
        // how much of it stands inside are the program's to keep.
        if (is_container_panel(child)) {
            auto held = Held.find(frame);
            if (held != Held.end() && Clock::now() <= held->second.until) {
                held->second.corrections_left = std::max(held->second.corrections_left, 1);
                held->second.settle->StartOnce(SETTLE_MS);
            } else if (moved != wxPoint(0, 0)) {
                frame->Move(frame->GetPosition() + moved);
            }
            continue;
        }
        if (!is_container_frame(child)) continue;
        const wxSize s = frame->GetSize();
        // From its home: where it belongs, fitted into the container as it
        // is now.
        Home &home = home_of(frame);
        const Screen_box wanted{origin.x + home.box.x, origin.y + home.box.y, home.box.width, home.box.height};
        const Screen_box kept = fitted_inside(wanted, area);
        home.is_squeezed = !near_box(kept, wanted, 0);
        home.squeezed = kept;
        auto held = Held.find(frame);
        if (held != Held.end() && Clock::now() <= held->second.until) {
            Held_place &h = held->second;
            Fitting = true;
            if (kept.width != s.GetWidth() || kept.height != s.GetHeight()) frame->SetSize(kept.width, kept.height);
            Fitting = false;
            if (h.from_container) h.wanted = wxPoint(kept.x, kept.y) - origin;
            h.corrections_left = std::max(h.corrections_left, 1);
            h.settle->StartOnce(SETTLE_MS);
            continue;
        }
        Fitting = true;
        if (kept.width != s.GetWidth() || kept.height != s.GetHeight()) frame->SetSize(kept.width, kept.height);
        const bool move = kept.x != frame->GetPosition().x || kept.y != frame->GetPosition().y;
        if (move) frame->Move(kept.x, kept.y);
        if (move) update_held_place(frame);
        Fitting = false;
    }
}

}  // namespace

void follow_container_window(HWND container) {
    static std::set<wxWindow *> bound;
    wxWindow *inside = wx_of(container);
    wxWindow *top = inside ? wxGetTopLevelParent(inside) : nullptr;
    Origin_known = false;
    if (!top || !bound.insert(inside).second) return;
    Refit = new wxTimer();
    Refit->Bind(wxEVT_TIMER, [](wxTimerEvent &) { keep_container_frames_inside(); });
    // After the toolkit has laid the main window out anew.
    auto later = [](auto &e) {
        e.Skip();
        if (wxTheApp) wxTheApp->CallAfter([] { keep_container_frames_inside(); });
    };
    top->Bind(wxEVT_MOVE, [later](wxMoveEvent &e) { later(e); });
    top->Bind(wxEVT_SIZE, [later](wxSizeEvent &e) { later(e); });
    inside->Bind(wxEVT_DESTROY, [inside](wxWindowDestroyEvent &e) {
        e.Skip();
        if (e.GetEventObject() != inside) return;
        bound.erase(inside);
        delete Refit;
        Refit = nullptr;
    });
}

void hold_place_when_shown(wxWindow *frame) {
    if (!frame || !frame->IsTopLevel()) return;
    wxPoint p = frame->GetPosition();
    wxSize s = frame->GetSize();
    Screen_box kept = fitted_inside(Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()}, area_for(frame));
    if (kept.width != s.GetWidth() || kept.height != s.GetHeight()) frame->SetSize(kept.width, kept.height);
    if (kept.x != p.x || kept.y != p.y) frame->Move(kept.x, kept.y);
    hold(frame, wxPoint(kept.x, kept.y));
}

bool held_place(wxWindow *frame, wxPoint *on_screen) {
    auto it = Held.find(frame);
    if (it == Held.end() || Clock::now() > it->second.until || it->second.corrections_left <= 0) return false;
    *on_screen = wanted_on_screen(it->second);
    return true;
}

void update_held_place(wxWindow *frame, bool hold_if_shown) {
    if (!frame || !frame->IsTopLevel()) return;
    auto it = Held.find(frame);
    const bool holding = it != Held.end() && Clock::now() <= it->second.until;
    if (holding || (hold_if_shown && frame->IsShown())) hold(frame, frame->GetPosition());
}
