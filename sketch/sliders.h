// The on-sketch sliders' arithmetic, without windows: the default range
// around a value, the range, increment and position a slider takes, the
// value under the mouse while dragging, keyboard steps, and where a slider
// goes under its constant's word. A slider window is 92 by 12 pixels; its
// thumb position runs from 0 to 80.
#pragma once

#include <string>
#include <vector>

enum : int { SLIDER_WIDTH = 92, SLIDER_HEIGHT = 12, SLIDER_POSITIONS = 80, SLIDER_BOX_WIDTH = 50 };

struct Slider_range {
    double minimum, maximum;
};
// The default range around v (NA or not a number: -1 to 1); time_step is
// the model's TIME STEP.
Slider_range minmax_fromval(double v, double time_step);

// What set_slider_scale reads.
struct Slider_inputs {
    float working;              // the working value (GV.mod_values); NA when missing
    float run_value;            // the run's value of the constant; NA when missing
    std::vector<float> live;    // the live run's values of the element (used when working is NA)
    float symbol_min, symbol_max, symbol_increment;  // the model's slider settings; NA / 0 when none
    float own_increment = 0;    // the slider's own increment, kept when the model gives none
    bool held = false;          // live overrides hold the element
    float held_min = 0, held_max = 0;  // the holding row's values (both 0 without one)
    double time_step = 1;
};
struct Slider_scale {
    float minimum, maximum, increment, value;
    int position;
    bool shown;                 // maximum > minimum; otherwise the slider is hidden
};
Slider_scale set_slider_scale(const Slider_inputs &in, bool with_position);

// The thumb position of a value (clamped to 0..80; 0 without a range).
int slider_position(float value, float minimum, float maximum);
// The left edge of the value box at a position.
int slider_box_x(int position);
// What a press x pixels right of a slider's left edge hits, the thumb at
// position: the value box (a drag), the arrow heads at either end (a step
// down or up), the track between (the settings dialog), or nothing.
enum Slider_part : int { SLIDER_PART_NONE, SLIDER_PART_BOX, SLIDER_PART_LESS, SLIDER_PART_MORE, SLIDER_PART_TRACK };
Slider_part slider_part_at(int x, int position);
// A drag at mouse x (window coordinates): the position and the value it
// gives, on the increment's grid and inside the range.
struct Slider_drag {
    int position;
    float value;
};
Slider_drag slider_drag_to(const Slider_scale &s, int mouse_x);
// Keyboard steps: direction 1 up, 2 down by the increment (or 1/80 of the
// range), held inside it.
float slider_step(const Slider_scale &s, int direction);
// Where the slider of a word centred at (cx, cy) with half height hh goes,
// at zoom percent and scroll (x, y); 12 higher when the text stands below.
struct Slider_place {
    int x, y;
};
Slider_place slider_place(int cx, int cy, int hh, int zoom, int scroll_x, int scroll_y, bool text_below);

// An increment held inside a range: 0 without a range, at most the range's
// width, and at least a millionth of it.
float slider_increment(float increment, float minimum, float maximum);

// The settings dialog's fields as typed, and what they give. The check
// answers 0 when the entries can be taken, else the number of the message
// that says why not (the minimum not below the maximum or a field that is
// no number, a negative increment, an increment wider than the range). An
// empty increment is 0.
struct Slider_entries {
    std::string value, minimum, maximum, increment;
};
struct Slider_settings {
    float value, minimum, maximum, increment;
};
enum : int { MSG_SLIDER_BAD_RANGE = 1629, MSG_SLIDER_NEGATIVE_STEP = 1630, MSG_SLIDER_WIDE_STEP = 1631 };
int check_slider_settings(const Slider_entries &typed, Slider_settings *out);
