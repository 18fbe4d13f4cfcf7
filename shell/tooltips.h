// Tooltips: one small pop-up window of the class "Kestro_tooltip" shows one
// tip at a time. A window reports the item under the mouse with
// vtooltip_arm; after a second the tip asks that window for its text and
// place with TOOLTIP_REQUEST and shows it. A tip can also be shown at once
// with a given text under a window.
#pragma once

#include <stdint.h>

#include "winapi/winapi.h"

// The request the owner answers (lParam of TOOLTIP_REQUEST; a non-zero
// result means answered). text must stay valid until the tip is shown.
struct Tooltip_request {
    const char *text;
    uintptr_t graph_source;
    uint32_t item;
    int32_t x, y;         // in the owner's client coordinates
    uint8_t above, beside, wrap, graph;
};
enum : UINT { TOOLTIP_REQUEST = 1073 };
enum : int { TOOLTIP_DELAY_MS = 1000 };

struct Tooltip_size {
    int width, height;
};

// The states: idle, armed (the delay runs), quick (the next tip shows at
// once), shown for the item under the mouse, shown with a given text.
enum Tooltip_state : int { TIP_IDLE = 0, TIP_ARMED = 1, TIP_QUICK = 2, TIP_HOVER = 3, TIP_EXPLICIT = 4 };

// What draws a graph tip (an owner answered graph with its graph_source):
// the source, into the tip's client area of width by height.
typedef void (*Tooltip_graph_painter)(HDC dc, uintptr_t source, int width, int height);
void set_tooltip_graph_painter(Tooltip_graph_painter painter);
// The size of a graph tip at dpi dots per inch: 2.5 by 1.5 inches.
Tooltip_size tooltip_graph_size(int dpi_x, int dpi_y);

// Draws the tip shown last (its text or graph) into dc, width by height.
void tooltip_draw(HDC dc, int width, int height);

void vtooltip_arm(HWND window, uint32_t item, uint32_t tag);
// text null: ask the owner (a hover tip); else show text under owner.
void _vtooltip_show(HWND owner, uint32_t item, const char *text);
void vtooltip_clear(int forget);
// What a message on its way to a window does to the tip: 0 nothing; 1 the
// tip goes and its owner is kept (a mouse button, over a client area or a
// frame); 2 it goes and its owner is forgotten (a key, unless the tip was
// shown with a text of its own). A clicked button's tip would otherwise
// stand over what the click opened.
int tooltip_clear_for(Tooltip_state state, UINT message);
LRESULT vtooltip_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

HWND tooltip_window();
Tooltip_state tooltip_state();

// The tip's size for a text of text_width by text_height pixels, folded
// into lines when wrap is set and it is long.
Tooltip_size tooltip_size(int text_width, int text_height, bool wrap);
// Where a tip of that size goes (screen coordinates): below or above the
// answered point, or beside the pointer, kept on a screen of screen_w by
// screen_h.
POINT tooltip_place(POINT answered, Tooltip_size size, POINT pointer, bool above, bool beside, int screen_w,
                    int screen_h);
