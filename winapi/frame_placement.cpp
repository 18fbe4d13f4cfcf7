// Top-level windows open where the program places them. A window manager
// places a frame it maps by its own rule unless the frame carries a place
// hint, and the toolkit gives none for a frame it holds back until the
// manager has told it the size of its decoration (the first frame of a
// process); and a manager may read a move as the place of the client area,
// putting the frame off by its decoration. So the place the program gave is
// kept here, inside the screen's work area, and asked for again (a few
// times at most) while the manager's placement differs.
//
// The windows of the container (its frames and its panels) have a home: the
// box, from the container's corner, where the program or the user last put
// them. Wherever the main window is, and whenever such a window shows, it
// stands at its home from the container's corner as it is then; frames are
// kept inside the container (kept_in_container) as it shrinks and go back
// home as it grows. Only the program's placements and the user's moves make
// a home: the places the window manager reports on the way to one the layer
// asked for are not the user's.
//
// Places and sizes are read in one form: the frame's outer box as the X
// server has it (frame_on_screen.cpp), once the window manager has framed
// the window. The toolkit's own reading is a client area's corner, or the
// corner asked for less a frame, while the manager has not yet told it the
// frame of a window shown (again); corrections reckoned from such a reading
// put frames off by their title bar, and homes made of it came back there.
#include <dlfcn.h>

#include <wx/display.h>

#include <wx/timer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <deque>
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
// The manager's answer to a request may come this late on a busy machine.
constexpr auto ANSWER_TIME = std::chrono::seconds(10);
// A hold lasts this long after the manager has framed the window.
constexpr auto SETTLE_TIME = std::chrono::milliseconds(1000);
// A request the manager has not answered in this time is made again.
constexpr auto REASK_TIME = std::chrono::milliseconds(600);

struct Held_place {
    wxPoint wanted;                   // the frame's outer corner (from the container's corner for its windows)
    bool from_container = false;
    wxPoint asked;                    // what the manager was last asked for, on the screen
    wxPoint before_asking{-1, -1};    // where the frame was when that was asked (by a correction)
    Clock::time_point asked_at;
    int corrections_left = 0;
    Clock::time_point until;          // the hold ends here
    Clock::time_point latest;         // and no later than here, however late the manager answers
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

bool holding(const Held_place &held) { return Clock::now() <= held.until && held.corrections_left > 0; }

// The wanted corner on the screen now: a window of the container follows
// the container, which its own frame and menu bar may still be moving.
wxPoint wanted_on_screen(const Held_place &held) {
    return held.from_container ? held.wanted + container_origin() : held.wanted;
}

void note_layer_move(wxWindow *frame, wxPoint on_screen);
bool container_on_screen();
bool home_size_on_screen(wxWindow *frame, wxSize *size);
void resize_to(wxWindow *frame, wxPoint corner, wxSize size);

// The toolkit sends the window manager no request for the place it
// believes a frame has, and it may believe that of a request the manager
// dropped, or of a place it read in another form: before the layer moves a
// frame the manager has framed, the toolkit is told where the frame is.
void know_place(wxWindow *frame) {
    wxRect framed;
    if (!frame_on_screen(frame, &framed)) return;
    frame->m_x = framed.x;
    frame->m_y = framed.y;
}

void check_place(wxWindow *frame) {
    auto it = Held.find(frame);
    if (it == Held.end() || Clock::now() > it->second.until) return;
    Held_place &held = it->second;
    // The place is looked at in one form, the frame's as the X server has
    // it. Until a window manager has framed the window its placement is
    // still to come, and the hold waits for it (the user cannot have moved
    // a frame that is not there). A window of the container waits too for
    // the main window to be framed: the container's corner moves by the
    // main window's title bar then, and a place judged from the corner
    // before was a title bar off.
    wxRect on_screen;
    if (!frame_on_screen(frame, &on_screen) || (held.from_container && !container_on_screen())) {
        held.until = std::max(held.until, std::min(held.latest, Clock::now() + SETTLE_TIME));
        held.settle->StartOnce(SETTLE_MS);
        return;
    }
    const wxPoint actual = on_screen.GetPosition(), wanted = wanted_on_screen(held);
    // A window of the container has its home's size too: one shown before
    // the manager told the toolkit its frame is framed round the size given
    // for the whole window.
    wxSize size = on_screen.GetSize();
    const bool resize = home_size_on_screen(frame, &size) && size != on_screen.GetSize();
    if ((actual == wanted && !resize) || held.corrections_left <= 0) return;
    // A request the manager has not answered yet (the frame still where it
    // was when it was made) is given time; one it dropped is made again,
    // plainly: a correction reckoned from a place it never left would miss.
    const auto now = Clock::now();
    const bool unanswered = held.asked != actual && actual == held.before_asking;
    if (unanswered && now - held.asked_at < REASK_TIME) {
        held.until = std::max(held.until, std::min(held.latest, now + SETTLE_TIME));
        held.settle->StartOnce(SETTLE_MS);
        return;
    }
    const wxSize client = frame->GetClientSize();
    held.corrections_left--;
    const Screen_point next =
        unanswered ? Screen_point{wanted.x, wanted.y}
                   : place_request_after_miss(Screen_point{wanted.x, wanted.y}, Screen_point{held.asked.x, held.asked.y},
                                              Screen_point{actual.x, actual.y}, on_screen.width - client.GetWidth(),
                                              on_screen.height - client.GetHeight());
    held.asked = wxPoint(next.x, next.y);
    held.before_asking = actual;
    held.asked_at = now;
    note_layer_move(frame, held.asked);
    if (resize) {
        resize_to(frame, held.asked, size);
        return;
    }
    know_place(frame);
    frame->Move(held.asked);
}

void bind_hold(wxWindow *frame) {
    auto settle = [frame] {
        auto it = Held.find(frame);
        if (it != Held.end() && Clock::now() <= it->second.until) it->second.settle->StartOnce(SETTLE_MS);
    };
    frame->Bind(wxEVT_MOVE, [settle](wxMoveEvent &e) {
        e.Skip();
        settle();
    });
    frame->Bind(wxEVT_SIZE, [settle](wxSizeEvent &e) {
        e.Skip();
        settle();
    });
    frame->Bind(wxEVT_DESTROY, [frame](wxWindowDestroyEvent &e) {
        e.Skip();
        if (e.GetEventObject() == frame) Held.erase(frame);
    });
}

bool is_container_window(wxWindow *frame) {
    const HWND h = handle_of(frame);
    return is_container_frame(h) || is_container_panel(h);
}

// Whether the window manager has put the main window into its frame. A
// window shown again is mapped at once but framed a moment later; until
// then its client area stands where its frame's corner will be. A window
// manager that draws no frame has framed the window once it manages it;
// with no window manager running, the window counts as framed. (A first
// main window a busy manager had not framed yet counted as framed, and the
// windows of the container were put a title bar off.)
bool framed_by_manager(wxWindow *top) {
    struct Gdk_rect {
        int x, y, width, height;
    };
    using Get_window = void *(*)(void *);
    using Frame_extents = void (*)(void *, Gdk_rect *);
    using Origin = int (*)(void *, int *, int *);
    using Length = int (*)(void *);
    static const auto get_window = (Get_window)dlsym(RTLD_DEFAULT, "gtk_widget_get_window");
    static const auto frame_extents = (Frame_extents)dlsym(RTLD_DEFAULT, "gdk_window_get_frame_extents");
    static const auto origin = (Origin)dlsym(RTLD_DEFAULT, "gdk_window_get_origin");
    static const auto width = (Length)dlsym(RTLD_DEFAULT, "gdk_window_get_width");
    static const auto height = (Length)dlsym(RTLD_DEFAULT, "gdk_window_get_height");
    static bool seen_framed = false;
    if (!window_manager_running()) return true;
    void *gdk = get_window && top->GetHandle() ? get_window(top->GetHandle()) : nullptr;
    if (!gdk || !frame_extents || !origin || !width || !height) return true;
    Gdk_rect frame{};
    int x = 0, y = 0;
    frame_extents(gdk, &frame);
    origin(gdk, &x, &y);
    const bool framed = frame.x != x || frame.y != y || frame.width != width(gdk) || frame.height != height(gdk);
    seen_framed = seen_framed || framed;
    // Until a frame of the manager's own is seen, it may be one that draws
    // none: then the window is framed once the manager manages it.
    wxRect managed;
    return framed || (!seen_framed && frame_on_screen(top, &managed));
}

// The container's corner can be trusted while the main window stands on
// the screen: while it is hidden, or shown again but not yet framed, the
// toolkit gives places that do not count its frame.
bool container_on_screen() {
    wxWindow *container = wx_of(KestroGetContainerWindow());
    wxWindow *top = container ? wxGetTopLevelParent(container) : nullptr;
    return top && top->IsShown() && !frame_waiting_for_screen(top) && placed_on_screen(container) &&
           framed_by_manager(top);
}

// The container's client area on the screen: the windows of the container
// stay inside it, below the main window's menu bar and toolbar. While the
// main window is not on the screen, its area as the toolkit gives it then
// (placed, when asked for).
bool container_area(Screen_box *out, bool placed = true) {
    wxWindow *container = wx_of(KestroGetContainerWindow());
    if (!container || (placed && !placed_on_screen(container))) return false;
    const wxPoint origin = container_origin();
    const wxSize size = container->GetClientSize();
    if (size.GetWidth() <= 0 || size.GetHeight() <= 0) return false;
    *out = Screen_box{origin.x, origin.y, size.GetWidth(), size.GetHeight()};
    return true;
}

// Where the container's own windows along its left edge (the tools) end:
// its frames are not moved over them.
int docked_left_edge() {
    tag_window *c = window_record(KestroGetContainerWindow());
    int right = 0;
    for (HWND child = c ? c->first_child : nullptr; child; child = window_record(child)->next_sibling) {
        tag_window *w = window_record(child);
        if (!w->visible || !w->wx_window || w->wx_window->IsTopLevel() || !w->wx_window->IsShown()) continue;
        const wxRect r = w->wx_window->GetRect();
        if (r.x <= 0) right = std::max(right, r.GetRight() + 1);
    }
    return right;
}

struct Asked {
    Screen_box box;  // on the screen
    Clock::time_point at;
};

struct Home {
    Screen_box box;            // from the container's corner
    std::deque<Asked> asked;   // the places the layer gave it lately
    // The size was asked for the client area before the window manager had
    // told its frame: the home's size is the frame's once it is framed.
    bool size_from_frame = false;
};
std::map<wxWindow *, Home> Homes;
// Puts the windows back inside the container a moment after one was moved
// or sized out of it (its drag is over by then).
wxTimer *Refit = nullptr;
constexpr int REFIT_MS = 400;
// The container's corner can move with no move of the main window itself
// (the window manager framing it again as it shows): for a while after the
// main window showed, moved or was sized, the corner is watched, and the
// windows follow it when it moves.
wxTimer *Watch = nullptr;
constexpr int WATCH_MS = 100;
constexpr auto WATCH_TIME = std::chrono::seconds(3);
Clock::time_point Watch_until;
wxPoint Kept_origin;  // the corner the windows were last put from
bool Fitting = false;  // the layer is moving a window to its place: no new home

void watch_container() {
    Watch_until = Clock::now() + WATCH_TIME;
    if (Watch && !Watch->IsRunning()) Watch->Start(WATCH_MS);
}

// A window's box on the screen: its frame as the X server has it, or
// while no window manager has framed it, where the program put it.
Screen_box box_of(wxWindow *frame) {
    wxRect r;
    if (frame_on_screen(frame, &r)) return Screen_box{r.x, r.y, r.width, r.height};
    const wxPoint p = frame->GetPosition();
    const wxSize s = outer_size(handle_of(frame), frame->GetSize());
    return Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()};
}

bool near_box(const Screen_box &a, const Screen_box &b, int slack) {
    return std::abs(a.x - b.x) <= slack && std::abs(a.y - b.y) <= slack && std::abs(a.width - b.width) <= slack &&
           std::abs(a.height - b.height) <= slack;
}

// Whether the home's size is known: a size asked for the client area before
// the window manager told the frame is the frame's once it is framed.
bool home_size_known(wxWindow *frame, Home *home) {
    if (!home->size_from_frame) return true;
    wxRect framed;
    if (!frame_on_screen(frame, &framed)) return false;
    home->box.width = framed.width, home->box.height = framed.height;
    home->size_from_frame = false;
    return true;
}

// Where a window of the container belongs on the screen now: its home from
// the container's corner, a frame kept inside the container's area.
Screen_box home_on_screen(wxWindow *frame, const Home &home, const Screen_box &area) {
    Screen_box box = home.box;
    if (is_container_frame(handle_of(frame))) box = kept_in_container(box, area.width, area.height, docked_left_edge());
    return Screen_box{box.x + area.x, box.y + area.y, box.width, box.height};
}

void remember_asked(Home &home, const Screen_box &box) {
    const auto now = Clock::now();
    while (!home.asked.empty() && now - home.asked.front().at > ANSWER_TIME) home.asked.pop_front();
    home.asked.push_back(Asked{box, now});
}

void note_layer_move(wxWindow *frame, wxPoint on_screen) {
    auto it = Homes.find(frame);
    if (it == Homes.end()) return;
    const wxSize s = outer_size(handle_of(frame), frame->GetSize());
    remember_asked(it->second, Screen_box{on_screen.x, on_screen.y, s.GetWidth(), s.GetHeight()});
}

// A place the window manager reports on the way to one the layer asked for
// (off by the frame's decoration at most).
bool answers_a_request(wxWindow *frame, Home &home, const Screen_box &now) {
    const wxSize outer = frame->GetSize(), client = frame->GetClientSize();
    const int slack = std::max(outer.GetWidth() - client.GetWidth(), outer.GetHeight() - client.GetHeight()) + 2;
    const auto time = Clock::now();
    while (!home.asked.empty() && time - home.asked.front().at > ANSWER_TIME) home.asked.pop_front();
    return std::any_of(home.asked.begin(), home.asked.end(), [&](const Asked &a) { return near_box(now, a.box, slack); });
}

void keep_container_frames_inside();

// A move or size the layer did not ask for (the user's) makes the window's
// place its home. While the program's placement is held the places the
// window manager reports on the way are not the window's.
void follow_home(wxWindow *frame) {
    auto it = Homes.find(frame);
    if (Fitting || it == Homes.end() || !frame->IsShown() || !container_on_screen()) return;
    auto held = Held.find(frame);
    if (held != Held.end() && holding(held->second)) return;
    Home &h = it->second;
    // A home is made only of a place known in one form, the frame's as the
    // X server has it: the toolkit reports a client area's corner for a
    // while as a window of the kind is framed (a panel shown again, a box
    // opened over it).
    wxRect framed;
    if (!frame_on_screen(frame, &framed)) return;
    const Screen_box now{framed.x, framed.y, framed.width, framed.height};
    home_size_known(frame, &h);
    if (answers_a_request(frame, h, now)) return;
    const wxPoint origin = container_origin();
    h.box = Screen_box{now.x - origin.x, now.y - origin.y, now.width, now.height};
    Screen_box area{};
    if (Refit && container_area(&area) && !near_box(home_on_screen(frame, h, area), now, 0)) Refit->StartOnce(REFIT_MS);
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
    held.from_container = is_container_window(frame);
    held.wanted = held.from_container ? on_screen - container_origin() : on_screen;
    held.asked = on_screen;
    held.corrections_left = CORRECTIONS;
    held.before_asking = wxPoint(-1, -1);
    held.until = Clock::now() + PLACING_TIME;
    held.latest = Clock::now() + ANSWER_TIME;
    held.settle->StartOnce(SETTLE_MS);
}

// Puts a window of the container at box (on the screen) by the layer's own
// hand: the manager's answers make no home.
void move_to(wxWindow *frame, Home &home, const Screen_box &box) {
    remember_asked(home, box);
    Fitting = true;
    know_place(frame);
    const wxSize s = outer_size(handle_of(frame), frame->GetSize());
    if (box.width != s.GetWidth() || box.height != s.GetHeight())
        set_outer_rect(handle_of(frame), box.x, box.y, box.width, box.height);
    else if (frame->GetPosition() != wxPoint(box.x, box.y))
        frame->Move(box.x, box.y);
    Fitting = false;
}

bool home_size_on_screen(wxWindow *frame, wxSize *size) {
    auto it = Homes.find(frame);
    Screen_box area{};
    if (it == Homes.end() || !container_area(&area)) return false;
    Home &home = it->second;
    if (!home_size_known(frame, &home)) return false;
    const Screen_box box = home_on_screen(frame, home, area);
    *size = wxSize(box.width, box.height);
    return true;
}

void resize_to(wxWindow *frame, wxPoint corner, wxSize size) {
    Fitting = true;
    know_place(frame);
    set_outer_rect(handle_of(frame), corner.x, corner.y, size.GetWidth(), size.GetHeight());
    Fitting = false;
}

// The windows of the container stand at home from the container's corner
// as it moves, and the frames are kept inside it as it shrinks and go back
// home as it grows, so that none stands over the main window's menu bar,
// toolbar or tools.
void keep_container_frames_inside() {
    Screen_box area{};
    tag_window *c = window_record(KestroGetContainerWindow());
    // Looked at again by the watch once the main window is on the screen.
    if (!c || !container_on_screen() || !container_area(&area)) return;
    Kept_origin = wxPoint(area.x, area.y);
    for (HWND child = c->first_child; child; child = window_record(child)->next_sibling) {
        wxWindow *frame = window_record(child)->wx_window;
        if (!frame || !frame->IsShown() || !(is_container_frame(child) || is_container_panel(child))) continue;
        Home &home = home_of(frame);
        Screen_box wanted = home_on_screen(frame, home, area);
        const Screen_box now = box_of(frame);
        // Until its size is known the window keeps the one it has.
        if (!home_size_known(frame, &home)) wanted.width = now.width, wanted.height = now.height;
        auto held = Held.find(frame);
        if (held != Held.end() && Clock::now() <= held->second.until) {
            // Still being placed: the place held follows.
            Held_place &h = held->second;
            h.wanted = wxPoint(wanted.x - area.x, wanted.y - area.y);
            h.corrections_left = std::max(h.corrections_left, 1);
            h.settle->StartOnce(SETTLE_MS);
            if (wanted.width != now.width || wanted.height != now.height) move_to(frame, home, wanted);
            continue;
        }
        if (!near_box(now, wanted, 0)) move_to(frame, home, wanted);
    }
}

}  // namespace

void follow_container_window(HWND container) {
    static std::set<wxWindow *> bound;
    wxWindow *inside = wx_of(container);
    wxWindow *top = inside ? wxGetTopLevelParent(inside) : nullptr;
    if (!top || !bound.insert(inside).second) return;
    // One pair of timers serves every container that lives at a time (a
    // new main window may be made before the old one is gone).
    if (!Refit) {
        Refit = new wxTimer();
        Refit->Bind(wxEVT_TIMER, [](wxTimerEvent &) { keep_container_frames_inside(); });
        Watch = new wxTimer();
        Watch->Bind(wxEVT_TIMER, [](wxTimerEvent &e) {
            if (Clock::now() > Watch_until) e.GetTimer().Stop();
            else if (container_on_screen() && container_origin() != Kept_origin) keep_container_frames_inside();
        });
    }
    // After the toolkit has laid the main window out anew.
    auto later = [](auto &e) {
        e.Skip();
        watch_container();
        if (wxTheApp) wxTheApp->CallAfter([] { keep_container_frames_inside(); });
    };
    top->Bind(wxEVT_MOVE, [later](wxMoveEvent &e) { later(e); });
    top->Bind(wxEVT_SIZE, [later](wxSizeEvent &e) { later(e); });
    top->Bind(wxEVT_SHOW, [later](wxShowEvent &e) { later(e); });
    inside->Bind(wxEVT_DESTROY, [inside](wxWindowDestroyEvent &e) {
        e.Skip();
        if (e.GetEventObject() != inside) return;
        bound.erase(inside);
        if (!bound.empty()) return;
        delete Refit;
        Refit = nullptr;
        delete Watch;
        Watch = nullptr;
    });
}

void note_program_place(HWND window, const POINT *corner, const SIZE *size) {
    wxWindow *frame = wx_of(window);
    if (Fitting || !frame || !(is_container_frame(window) || is_container_panel(window))) return;
    Home &home = home_of(frame);
    const wxPoint origin = container_origin();
    if (corner) home.box.x = corner->x - origin.x, home.box.y = corner->y - origin.y;
    if (size) {
        home.box.width = size->cx, home.box.height = size->cy;
        home.size_from_frame = false;
    }
}

void note_client_size_asked(HWND window, int width, int height) {
    wxWindow *frame = wx_of(window);
    if (Fitting || !frame || !(is_container_frame(window) || is_container_panel(window))) return;
    Home &home = home_of(frame);
    // The frame's size round the client area is known once the window
    // manager has framed the window: a size reckoned with the toolkit's
    // guess at it (that of another kind of window, or none) is not the
    // frame's.
    wxRect framed;
    wxSize client;
    home.size_from_frame = !frame_on_screen(frame, &framed, &client);
    if (!home.size_from_frame)
        home.box.width = width + framed.width - client.GetWidth(), home.box.height = height + framed.height - client.GetHeight();
}

bool home_rect(HWND window, RECT *out) {
    wxWindow *frame = wx_of(window);
    auto it = frame ? Homes.find(frame) : Homes.end();
    if (it == Homes.end()) return false;
    const wxPoint origin = container_origin();
    const Screen_box &b = it->second.box;
    *out = RECT{b.x + origin.x, b.y + origin.y, b.x + origin.x + b.width, b.y + origin.y + b.height};
    return true;
}

void hold_place_when_shown(wxWindow *frame) {
    if (!frame || !frame->IsTopLevel()) return;
    Screen_box area{};
    if (is_container_window(frame) && Homes.count(frame) && container_area(&area, false)) {
        // From its home, wherever the container stands now (the place held
        // is kept from the container's corner: it follows the main window
        // to the place the window manager gives it).
        Home &home = Homes[frame];
        const Screen_box wanted = home_on_screen(frame, home, area);
        move_to(frame, home, wanted);
        hold(frame, wxPoint(wanted.x, wanted.y));
        if (!container_on_screen()) {
            // Put from a corner that moves as the main window is framed: the
            // watch puts the windows from the corner it moves to.
            Kept_origin = wxPoint(area.x, area.y);
            watch_container();
        }
        return;
    }
    wxPoint p = frame->GetPosition();
    wxSize s = frame->GetSize();
    Screen_box kept = fitted_inside(Screen_box{p.x, p.y, s.GetWidth(), s.GetHeight()}, work_area_of(frame));
    if (kept.width != s.GetWidth() || kept.height != s.GetHeight()) frame->SetSize(kept.width, kept.height);
    if (kept.x != p.x || kept.y != p.y) frame->Move(kept.x, kept.y);
    if (is_container_window(frame)) remember_asked(home_of(frame), kept);
    hold(frame, wxPoint(kept.x, kept.y));
}

bool held_place(wxWindow *frame, wxPoint *on_screen) {
    auto it = Held.find(frame);
    if (it == Held.end() || !holding(it->second)) return false;
    *on_screen = wanted_on_screen(it->second);
    return true;
}

bool kept_place(wxWindow *frame, wxPoint *on_screen) {
    if (held_place(frame, on_screen)) return true;
    auto it = Homes.find(frame);
    if (it == Homes.end()) return false;
    Screen_box area{};
    const Screen_box box = container_area(&area, false) ? home_on_screen(frame, it->second, area)
                                                        : Screen_box{it->second.box.x + container_origin().x,
                                                                     it->second.box.y + container_origin().y, 0, 0};
    *on_screen = wxPoint(box.x, box.y);
    return true;
}

void update_held_place(wxWindow *frame, bool hold_if_shown) {
    if (!frame || !frame->IsTopLevel()) return;
    auto it = Held.find(frame);
    const bool held = it != Held.end() && Clock::now() <= it->second.until;
    if (held || (hold_if_shown && frame->IsShown())) {
        if (is_container_window(frame)) remember_asked(home_of(frame), box_of(frame));
        hold(frame, frame->GetPosition());
    }
}

namespace {

bool top_framed(wxWindow *top) {
    wxRect r;
    return !top || !window_manager_running() || frame_on_screen(top, &r);
}

}  // namespace

int KestroIsFramed(HWND window) {
    ON_UI_THREAD(KestroIsFramed, window);
    wxWindow *inside = wx_of(window);
    return top_framed(inside ? wxGetTopLevelParent(inside) : nullptr) ? 1 : 0;
}

void KestroWhenFramed(HWND window, void (*call)()) {
    ON_UI_THREAD(KestroWhenFramed, window, call);
    wxWindow *inside = wx_of(window);
    const wxWeakRef<wxWindow> top(inside ? wxGetTopLevelParent(inside) : nullptr);
    auto framed = [top] { return top_framed(top.get()); };
    if (framed() || !wxTheApp) {
        call();
        return;
    }
    auto *poll = new wxTimer();
    const auto until = Clock::now() + ANSWER_TIME;
    poll->Bind(wxEVT_TIMER, [poll, framed, until, call](wxTimerEvent &) {
        if (!framed() && Clock::now() < until) return;
        poll->Stop();
        wxTheApp->CallAfter([poll] { delete poll; });
        call();
    });
    poll->Start(WATCH_MS);
}
