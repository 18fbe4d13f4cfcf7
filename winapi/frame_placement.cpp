// Top-level windows open where the program places them. A window manager
// places a frame it maps by its own rule unless the frame carries a place
// hint, and the toolkit gives none for a frame it holds back until the
// manager has told it the size of its decoration (the first frame of a
// process). So the place the program gave is kept here, inside the screen's
// work area, and put back once if the manager's first placement differs.
#include <wx/display.h>

#include <chrono>
#include <map>

#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

using Clock = std::chrono::steady_clock;

// A manager places a frame as it maps it; a move later than this is the
// user's and stays.
constexpr auto PLACING_TIME = std::chrono::seconds(3);

struct Held_place {
    wxPoint wanted;
    Clock::time_point until;  // the hold ends here, or at its one correction
};
std::map<wxWindow *, Held_place> Held;

Screen_box work_area_of(wxWindow *frame) {
    if (wxDisplay::GetCount() == 0) return Screen_box{0, 0, 1 << 15, 1 << 15};
    int n = wxDisplay::GetFromWindow(frame);
    wxRect a = wxDisplay((unsigned)(n == wxNOT_FOUND ? 0 : n)).GetClientArea();
    return Screen_box{a.x, a.y, a.width, a.height};
}

// Looked at once the move's own handling is over: a move the program made
// meanwhile has updated the wanted place.
void check_place(wxWindow *frame) {
    auto it = Held.find(frame);
    if (it == Held.end() || Clock::now() > it->second.until) return;
    wxPoint wanted = it->second.wanted;
    if (frame->GetPosition() == wanted) return;
    it->second.until = Clock::time_point();  // put back once: a manager that insists keeps its place
    frame->Move(wanted);
}

}  // namespace

void hold_place_when_shown(wxWindow *frame) {
    if (!frame || !frame->IsTopLevel()) return;
    auto found = Held.find(frame);
    if (found == Held.end()) {
        frame->Bind(wxEVT_MOVE, [frame](wxMoveEvent &e) {
            e.Skip();
            auto it = Held.find(frame);
            if (it != Held.end() && Clock::now() <= it->second.until) frame->CallAfter([frame] { check_place(frame); });
        });
        frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent &e) {
            e.Skip();
            if (e.GetEventObject() == frame) Held.erase(frame);
        });
        found = Held.emplace(frame, Held_place{}).first;
    }
    wxPoint p = frame->GetPosition();
    wxSize s = frame->GetSize();
    Screen_box kept = kept_inside(Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()}, work_area_of(frame));
    if (kept.x != p.x || kept.y != p.y) frame->Move(kept.x, kept.y);
    found->second = Held_place{wxPoint(kept.x, kept.y), Clock::now() + PLACING_TIME};
}

void update_held_place(wxWindow *frame) {
    auto it = Held.find(frame);
    if (it == Held.end() || Clock::now() > it->second.until) return;
    it->second.wanted = frame->GetPosition();
}
