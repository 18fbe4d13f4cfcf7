// What the showing of a screen (on the calling thread) and the screen
// window (on the UI thread) share.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/globals.h"
#include "screens/custom_screen.h"
#include "screens/gauge.h"

// What an object shows, prepared when the screen is shown or refreshed.
struct Prepared_object {
    std::string text;                      // a value, run name or workbench variable
    std::vector<float> graph_values, graph_times;
    std::string graph_name;
    Colour_cells cells;
    float number = NA;                     // a gauge's value
};

struct Shown_screen {
    std::map<uint32_t, Prepared_object> prepared;  // by object index; under the screen lock
};
extern Shown_screen SS_shown;
// 1: the next screen shown fills the display; not 0: the title names the
// screen; 0: closing the window asks first.
extern int screen_title_mode;

// The value offset of a constant (a game variable while a game runs)
// named by text, -1 when it names none; its working value.
long constant_offset(const char *name);
float constant_value(long offset);
// The lookup record of a lookup named by text, -1 when it names none.
long lookup_record_of(const char *name);

// A gauge of the screen shown: its control id and its value reference.
struct Followed_gauge {
    int32_t id;
    std::string reference;
};
// The gauges of the screen shown, fed the running model's values while a
// run is under way; an empty list when the screen's controls go.
void gauges_follow_runs(std::vector<Followed_gauge> gauges);

// UI thread: makes the controls of the current screen (and the window);
// repaints it with its values; focuses its n-th object.
intptr_t build_screen_controls(int index, bool maximise);
intptr_t refresh_screen_controls();
intptr_t focus_nth_object(int n);
// Draws the screen's own objects, and its controls as frames with their
// texts, into dc (a page or a picture) over an area of W by H.
#include "winapi/winapi.h"
void paint_screen_objects(HDC dc, int W, int H);
void paint_screen_controls(HDC dc);
// UI thread: an object's own window (a diagram view or an output tool in
// its box) joins the screen's controls: placed again when the window is
// resized and destroyed with the others; the object names it.
void adopt_object_window(uint32_t index, ScreenObject &o, HWND window);
// UI thread: the object's window destroyed and forgotten.
void drop_object_window(ScreenObject &o);
// Visits the screen's objects in order (index, object, object block).
template <typename F>
void each_object(CustomScreen *screen, F visit) {
    Block_slot objects = screen_objects(screen);
    if (!objects) return;
    uint32_t steps = block_header(objects)->capacity;
    for (uint32_t i = screen->first_object; i && steps--;) {
        ScreenObject *o = screen_object(objects, i);
        if (!o) break;
        const uint32_t next = o->next;
        visit(i, *o, objects);
        i = next;
    }
}
