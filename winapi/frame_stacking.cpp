// A frame of the container put behind a sibling stands behind it on the
// screen. The window manager stacks the frames, and takes no request to put
// one just below another (openbox lowers such a frame to the bottom): the
// frame is raised, then the frames the program has in front of it are raised
// again over it in the order they stand, none of them activated, so that
// the focus stays where it is.
#include <algorithm>
#include <vector>

#include "winapi/pure_helpers.h"
#include "winapi/wx_internal.h"

namespace {

wxWindow *shown_frame(HWND window) {
    tag_window *w = window_record(window);
    if (!w || w->destroyed || !w->wx_window || !w->wx_window->IsTopLevel() || !w->wx_window->IsShown()) return nullptr;
    return w->wx_window;
}

}  // namespace

void stack_behind_on_screen(HWND window) {
    tag_window *w = window_record(window);
    wxWindow *own = shown_frame(window);
    tag_window *parent = w ? window_record(w->parent) : nullptr;
    if (!own || !parent) return;
    std::vector<wxWindow *> tops;
    for (HWND c = parent->first_child; c && c != window; c = window_record(c)->next_sibling)
        if (wxWindow *frame = shown_frame(c)) tops.push_back(frame);
    if (tops.empty()) return;
    tops.push_back(own);
    std::vector<int> places;
    if (!stacking_on_screen(tops, &places)) return;
    const int own_place = places.back();
    places.pop_back();
    const std::vector<size_t> raises = raises_to_stand_behind(places, own_place);
    for (size_t i : raises) raise_without_activating(tops[i]);
    // A modal dialog the user must answer stays over them all.
    if (wxWindow *modal = modal_in_front(); modal && !raises.empty()) raise_without_activating(modal);
}
