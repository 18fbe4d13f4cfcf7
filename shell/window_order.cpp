// The order of the container's windows by their kinds. See window_order.h.
#include "shell/window_order.h"

#include <string.h>

#include <initializer_list>

#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "runtime/globals.h"
#include "shell/game_window.h"
#include "shell/main_window.h"

namespace {

// Keeps the container's windows in order by kind. stacking_now takes a snapshot of the options'
// group bits, the panels, the game window and the container's children; the three "behind"
// functions work on that snapshot alone and answer with a window or null. place_by_kind ties them
// together: it finds the kind of the window, asks the matching rule and moves the window only when
// a rule names one to go behind. The rules depend on the children being listed front first.
constexpr unsigned char GROUP_BITS = GROUP_CONTROL_PANEL | GROUP_SUBSCRIPT_DIALOG | GROUP_WINDOWS;

const Stacked_child *child_of(const Stacking &s, HWND window) {
    if (!window) return nullptr;
    for (const Stacked_child &c : s.children)
        if (c.window == window) return &c;
    return nullptr;
}

bool shown_child(const Stacking &s, HWND window) {
    const Stacked_child *c = child_of(s, window);
    return c && c->visible;
}

// The hindmost (last in the order) of the windows named; null when none of
// them is among the container's.
HWND hindmost(const Stacking &s, std::initializer_list<HWND> named) {
    HWND last = nullptr;
    // The children run front to back, so the last match wins whatever order the names come in:
    // with children A, B, C and named {C, A} the answer is C. Null names are skipped, which lets
    // callers pass shown_if results directly.
    for (const Stacked_child &c : s.children)
        for (HWND w : named)
            if (w && c.window == w) last = w;
    return last;
}

// A window to go behind that has gone, or is hidden while the window placed
// is shown, gives the top.
HWND behind_or_top(const Stacking &s, HWND after, HWND window) {
    if (!after || after == window || !child_of(s, after)) return nullptr;
    if (!shown_child(s, after) && shown_child(s, window)) return nullptr;
    return after;
}

HWND shown_if(const Stacking &s, bool asked, HWND window) { return asked && shown_child(s, window) ? window : nullptr; }

bool is_group_panel(HWND window) { return window && (window == Panel.dialog || window == Subscript_panel.dialog); }

}  // namespace

int window_kind(HWND window) {
    char name[64] = {};
    get_class_name(window, name, sizeof name);
    if (!strcmp(name, SKETCH_FRAME_CLASS)) return KIND_SKETCH;
    if (!strcmp(name, "Kestro_toolwrap") || !strcmp(name, "Kestro_dialogwrap") || !strcmp(name, "Kestro_editwrap"))
        return KIND_TOOL;
    return KIND_OTHER;
}

HWND tool_window_behind(const Stacking &s) {
    // Being among the children is enough here; a hidden game window still counts, unlike in
    // build_window_behind.
    const bool game = child_of(s, s.game) != nullptr;
    if (!game && !(s.groups & (GROUP_CONTROL_PANEL | GROUP_SUBSCRIPT_DIALOG))) return nullptr;
    return hindmost(s, {shown_if(s, s.groups & GROUP_CONTROL_PANEL, s.control),
                        shown_if(s, s.groups & GROUP_SUBSCRIPT_DIALOG, s.subscript), game ? s.game : nullptr});
}

HWND build_window_behind(const Stacking &s, HWND window) {
    if (!child_of(s, s.game) && !(s.groups & GROUP_BITS)) return nullptr;
    if (s.groups & GROUP_WINDOWS) {
        HWND last = nullptr;
        // Diagrams and the window being placed are passed over: with panel, D1, graph, D2 from the
        // front, placing D1 gives graph.
        for (const Stacked_child &c : s.children)
            if (!c.sketch && c.window != window) last = c.window;
        return last;
    }
    return hindmost(s, {shown_if(s, s.groups & GROUP_CONTROL_PANEL, s.control),
                        shown_if(s, s.groups & GROUP_SUBSCRIPT_DIALOG, s.subscript), shown_if(s, true, s.game)});
}

HWND control_window_behind(const Stacking &s, HWND window) {
    const bool game = child_of(s, s.game) != nullptr;
    if (!game && !(s.groups & (GROUP_CONTROL_PANEL | GROUP_SUBSCRIPT_DIALOG))) return nullptr;
    HWND after = nullptr;
    // Without a game window and with only bit 1 set, the control panel gets null and stays put,
    // while the subscript dialog goes behind a shown control panel. With both bits set neither is
    // placed behind the other.
    if (game)
        after = s.game;
    else if (window == s.control)
        after = shown_if(s, !(s.groups & GROUP_CONTROL_PANEL), s.subscript);
    else
        after = shown_if(s, !(s.groups & GROUP_SUBSCRIPT_DIALOG), s.control);
    return behind_or_top(s, after, window);
}

Stacking stacking_now() {
    Stacking s;
    s.groups = EV.screen_opt2[0] & GROUP_BITS;
    s.control = Panel.dialog;
    s.subscript = Subscript_panel.dialog;
    s.game = game_window();
    // Without a container the list stays empty and each rule gives null, so nothing is moved.
    if (HWND container = container_window())
        for (HWND w = KestroGetWindow(container, GW_CHILD); w; w = KestroGetWindow(w, GW_HWNDNEXT))
            s.children.push_back(Stacked_child{w, window_kind(w) == KIND_SKETCH, KestroIsWindowVisible(w) != 0});
    return s;
}

bool window_groups_on(bool diagrams_only) {
    const unsigned char bits = diagrams_only ? (unsigned char)GROUP_WINDOWS : GROUP_BITS;
    return (EV.screen_opt2[0] & bits) != 0;
}

void place_by_kind(HWND top, bool brought_forward) {
    if (!top || (brought_forward && !window_groups_on(false))) return;
    const int kind = window_kind(top);
    HWND after = nullptr;
    if (kind == KIND_SKETCH)
        after = build_window_behind(stacking_now(), top);
    else if (kind == KIND_TOOL && !brought_forward)
        after = tool_window_behind(stacking_now());
    else if (kind == KIND_OTHER && (!brought_forward || is_group_panel(top)))
        after = control_window_behind(stacking_now(), top);
    // A null result must not reach this call: as the insert-after window it would mean the top,
    // not "leave it where it is". The zeros are ignored because of the two flags.
    if (after) KestroSetWindowPos(top, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}
