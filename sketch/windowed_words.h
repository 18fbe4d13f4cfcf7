// Windowed words: comments (type 12, word flag SKW_WINDOW) that carry a live
// control in a child window of the drawing window, placed over the word's
// box. This header holds what needs no window: the kinds, reading the
// word's own text, the placement and the vertical slider's arithmetic.
#pragma once

#include <string>

#include "sketch/sketch_geometry.h"
#include "model/store/sketch_records.h"

// text_position of a windowed word: the control it carries. Kind 3 draws
// like a slider but gets no control; other values get none either.
enum Windowed_kind : int { WW_SLIDER = 0, WW_CUSTOM_GRAPH = 1, WW_OUTPUT_TOOL = 2, WW_SLIDER_PICTURE = 3 };

// The windowed-words state of a sketch window.
enum Windowed_state : int { WW_NONE = 0, WW_PENDING = 1, WW_CREATED = 2 };

// A slider word's own text: the variable (optionally subscripted), then
// after one separator character up to three numbers "%g,%g,%g" overriding,
// in order, the minimum (0), maximum (100) and increment (0, none).
struct Windowed_slider_text {
    std::string variable;
    double minimum = 0, maximum = 100, increment = 0;
};
Windowed_slider_text windowed_slider_text(const std::string &text);

// An output tool word's own text: the variable (may be empty) and, after
// the same separator character, the tool's name.
struct Windowed_tool_text {
    std::string variable, tool;
};
Windowed_tool_text windowed_tool_text(const std::string &text);

// The control's place in the drawing window at the view's zoom and scroll:
// the word's box, left/top edge mapped, width and height twice the half
// sizes at the zoom.
struct Windowed_place {
    int x, y, width, height;
};
Windowed_place windowed_word_place(const Sketch_item &word, const Sketch_scale &scale);

// Whether the word gets a control window (kinds 0, 1 and 2 of a windowed
// comment) and whether it is shown at the level (above it: no window).
bool takes_windowed_control(const Sketch_item &word);

// The placement handed from a windowed word to the next tool window made:
// set_simcont_pos stores it; query_simcont_pos hands it out once (1 with
// the four values) and 0 when none is pending.
void set_simcont_pos(int x, int y, int width, int height);
int query_simcont_pos(int *x, int *y, int *width, int *height);

// A key step: direction +1 up, -1 down, by the increment or 1/100 of the
// range, held inside it.
double vslider_step(double value, double minimum, double maximum, double increment, int direction);
