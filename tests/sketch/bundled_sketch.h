// Window-test helpers on the bundled program's diagram: finding its
// sketch window, the words and sliders in it, and live mode's first
// results.
#pragma once

#include <wx/toplevel.h>
#include <wx/window.h>

#include <string>

#include "shell/live_sim.h"
#include "sketch/sketch_window.h"
#include "sketch/sliders.h"
#include "tests/support/program_in_process.h"
#include "tests/support/slow_build.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

inline std::string class_of(HWND window) {
    char name[64] = "";
    get_class_name(window, name, sizeof name);
    return name;
}

inline std::string title_of(HWND window) {
    char text[512] = "";
    get_window_text(window, text, sizeof text);
    return text;
}

// The first sketch frame of the program, found by its class name.
inline Sketch_frame *bundled_sketch() {
    for (int i = 0; i < sketch_frame_count(); i++) {
        HWND f = sketch_frame_at(i);
        if (class_of(f) == "Kestro_sketch" && title_of(f).find("kesread") != std::string::npos) return sketch_of(f);
    }
    return nullptr;
}

// Raises the sketch and gives its drawing area the keyboard, and waits
// until the window manager has made the sketch the active window: keys
// sent before then (a dialog just closed, a loaded machine) go to the
// window that had them.
inline bool keys_to_area(Sketch_frame *s) {
    wxWindow *area = wx_of(s->area);
    wxTopLevelWindow *frame = dynamic_cast<wxTopLevelWindow *>(wxGetTopLevelParent(area));
    if (!frame) return false;
    frame->Raise();
    return pump_until([&] {
        if (wxWindow::FindFocus() != area) area->SetFocus();
        return frame->IsActive() && wxWindow::FindFocus() == area;
    }, (int)(20000 * Slow_build_factor));
}

// The bundled diagram, raised, its drawing area having the keyboard.
inline Sketch_frame *ready_sketch() {
    Sketch_frame *s = nullptr;
    EXPECT_TRUE(pump_until([&] { return (s = bundled_sketch()) != nullptr; }, 10000));
    if (!s) return nullptr;
    EXPECT_TRUE(keys_to_area(s)) << "the diagram did not take the keyboard";
    return s;
}

inline int slot_of(const Sketch_frame *s, const char *name) {
    for (size_t i = 1; i < s->w.items.size(); i++)
        if (s->w.items[i].type == SKO_VARIABLE && sketch_word_text(s->w.model, s->w.items[i]) == name) return (int)i;
    return 0;
}

// The next case starts without a selection and at 100 %.
inline void reset(Sketch_frame *s) {
    clear_selection(s->w.items);
    s->selection = SEL_NONE;
    sketch_zoom(s, 100, nullptr);
    s->w.scale.origin_x = s->w.scale.origin_y = 0;
    _update_scroll_bars(s, false);
    pump_until([] { return posted_message_count() == 0; });  // what the zoom posted is handled
}

inline int yes_to_replacing(const char *) { return 1; }

inline Sketch_slider *slider_under(Sketch_frame *s, const char *name) {
    int slot = slot_of(s, name);
    for (Sketch_slider &k : s->sliders)
        if (k.slot == slot) return &k;
    return nullptr;
}

inline bool live_idle_with_results(Sketch_frame *s) {
    return pump_until([&] { return live_wait_idle(0) && !s->graphs.curves.empty(); }, 20000);
}

// The screen point at x inside the slider, at its middle height.
inline wxPoint in_slider(const Sketch_frame *s, const Sketch_slider &k, int x) {
    return wx_of(s->area)->ClientToScreen(wxPoint(k.x + x, k.y + SLIDER_HEIGHT / 2));
}
