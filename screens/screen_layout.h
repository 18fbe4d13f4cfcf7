// Where the objects of a custom screen go in the screen window: positions
// and sizes in percent of the client area (or pixels), the default sizes of
// controls, the placement of texts by their key character, and the choice
// of the object that takes the focus next. Plain functions, no window.
#pragma once

#include <stdint.h>

#include <vector>

#include "screens/custom_screen.h"

struct Screen_box {
    int x, y, width, height;  // pixels; width or height 0 when the object gives none
};

// The object's box in a client area of width by height.
Screen_box object_box(const CustomScreen &screen, const ScreenObject &object, int client_width, int client_height);

// The rectangle of an edit, slider, button or list control: the object's
// box with the type's defaults for a missing width or height (text_width is
// the caption's width, char_width and text_height those of the font), then
// centred (key B, C, D) or right-aligned (Q, R, S) on x, except sliders.
Screen_box control_box(const CustomScreen &screen, const ScreenObject &object, int client_width, int client_height,
                       int text_width, int char_width, int text_height);

// The box of a GAUGE object's dial: a missing width or height takes the
// other one's, both missing 100 pixels.
Screen_box gauge_box(const CustomScreen &screen, const ScreenObject &object, int client_width, int client_height);

// True for SKETCH, TOOL and WIPTOOL: objects shown in a window of their own.
bool is_window_object(int type);
// The box of a SKETCH, TOOL or WIPTOOL object's window: the object's box,
// reaching to the client area's right or bottom edge where it gives no
// width or height; never smaller than a pixel.
Screen_box window_object_box(const CustomScreen &screen, const ScreenObject &object, int client_width,
                             int client_height);

// Where a text of text_width by text_height goes: the object's whole box
// when it gives both width and height (true), else the text's own
// rectangle placed by the key character (false).
bool text_place(const CustomScreen &screen, const ScreenObject &object, int client_width, int client_height,
                int text_width, int text_height, Screen_box *out);

// True for the types that take part in the focus cycle.
bool focusable_type(int type, bool buttons_too);
// The object after (or, with back, before) current among those focusable,
// going round; 0 when the screen has none. objects in screen order.
uint32_t next_focus(const std::vector<std::pair<uint32_t, int>> &objects, uint32_t current, bool back,
                    bool buttons_too);
