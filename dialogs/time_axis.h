// The time axis the output tools show, and the arithmetic of the page that
// sets it: the scaler's marker positions and their snapping to the step
// grid, the step buttons, typed times, the span switch, and scrolling a
// page's children.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"

// The stretch of time shown, with the bounds it moves in.
struct Time_axis {
    float run_start = 0, run_end = 100;    // the loaded runs' span (what the span switch returns to)
    float scale_min = 0, scale_max = 100;  // the scaler's ends
    float axis_step = 1;                   // step of buttons and dragging; 0 or less counts as 1
    double axis_start = 0, axis_end = 100, axis_current = 100;
};

// The model's time axis from its runs list, and back.
Time_axis model_time_axis(Block_slot model);
void store_time_axis(Block_slot model, const Time_axis &axis);

// The scaler control's geometry: the marker strip and the three markers.
struct Scaler {
    int top = 1, height = 0, margin = 10, width = 0;
    double scale = 1;  // pixels per time unit
    int start_x = 0, end_x = 0, current_x = 0;
};

// Strip and width from the control's client size.
void scaler_size(Scaler *s, int client_w, int client_h);
// Scale and marker positions from the times.
void scaler_place(Scaler *s, const Time_axis &axis);
// A position as a snapped time: a start snaps from the left end, an end
// or current time from the right end.
double scaler_start_time(const Scaler &s, const Time_axis &axis, int x);
double scaler_end_time(const Scaler &s, const Time_axis &axis, int x);
// The three times snapped to the grid of their marker positions; an end
// not above the start becomes start + step.
void scaler_snap(const Scaler &s, Time_axis *axis);

// Which marker a press at (x, y) drags: 0 none, 1 start, 2 end, 3 current.
int scaler_hit(const Scaler &s, int x, int y);
// A drag of marker kind (1, 2 or 3) to x: a start dragged to or past the
// end turns into an end drag and the other way round; x is clamped to the
// strip. Sets the marker and its time; the kind now dragged.
int scaler_drag(Scaler *s, Time_axis *axis, int kind, int x);

// The step buttons: 732/733 start, 719/720 end, 729/730 current, minus and
// plus one step. true when the time changed.
enum {
    AXIS_END_MINUS = 719, AXIS_END_PLUS = 720, AXIS_END_EDIT = 721, AXIS_SPAN = 727, AXIS_CURRENT_MINUS = 729,
    AXIS_CURRENT_PLUS = 730, AXIS_CURRENT_EDIT = 731, AXIS_START_MINUS = 732, AXIS_START_PLUS = 733,
    AXIS_START_EDIT = 734,
};
bool time_axis_step(Time_axis *axis, int button);
// A time typed into edit 721, 731 or 734 (NA or no number: refused): the
// start must stay below the end and the end above the start; the current
// time lies strictly inside the scaler. true when taken.
bool time_axis_typed(Time_axis *axis, int edit, double value);
// The span switch: the runs' span, or the scaler's bounds when the runs'
// span is already shown; the current time goes to the new end.
void time_axis_toggle_span(Time_axis *axis);

// A time base: its value at TIME 0 and its units per unit of TIME (Time
// itself is 0 and 1).
struct Time_basis {
    double value_a = 0, value_b = 1;
};
// The model's time bases (its TIME BASE variables and Time) in name order,
// with their names as shown.
struct Time_base_choice {
    uint32_t symbol;
    std::string name;
};
std::vector<Time_base_choice> model_time_bases(Block_slot model);
// The value at TIME 0 and units per unit of TIME of a time base of the
// model (of Time, or of a symbol that is no time base: 0 and 1).
Time_basis time_basis_of(Block_slot model, uint32_t symbol);
// The time base the model's times are shown in (Time when none was chosen,
// or the chosen one is no longer a time base of the model), and its symbol.
Time_basis model_time_basis(Block_slot model, uint32_t *symbol = nullptr);
// Chooses the time base (0: Time); false when the symbol is not one of the
// model's time bases. The first choice puts the shown span back to the
// runs' span.
bool set_model_time_base(Block_slot model, uint32_t symbol);

// The label of a time in an edit field in the units of a time base, and a
// typed text in those units as a time (NA when it is no number).
std::string time_axis_label(double value, const Time_basis &basis = {});
double time_axis_decode(const char *text, const Time_basis &basis = {});

// Scrolling a page's children by 20-pixel units: the new position for a
// scroll code (0 line up, 1 line down, 2 page up, 3 page down, 4 and 5 the
// thumb at position), clamped to minimum..maximum; a code above 5 gives 0.
int dialog_scroll_position(int old_position, int code, int position, int extent, int minimum, int maximum);
constexpr int DIALOG_SCROLL_UNIT = 20;
