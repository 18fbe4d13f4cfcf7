/*
 * Works out a slider's range, increment and thumb position, and turns presses, drags and key steps
 * back into values. set_slider_scale builds the state that slider_drag_to and slider_step later
 * read; neither changes it, so the caller stores what they return. Typed settings pass through
 * check_slider_settings, which shares the increment limits with set_slider_scale. Nothing here
 * keeps state between calls.
 */
#include "sketch/sliders.h"

#include <math.h>
#include <stdlib.h>

#include "runtime/globals.h"
#include "tools/text/axis_scale.h"

namespace {

// v != v holds only for not-a-number, so both forms of a missing value are caught.
bool missing(float v) { return v == NA || v != v; }

void widen(Slider_range *r, double v) {
    if (v < r->minimum) r->minimum = v;
    if (v > r->maximum) r->maximum = v;
}

// A whole field read as a number; blanks around it are allowed.
bool read_number(const std::string &text, float *out) {
    const char *start = text.c_str();
    char *end = nullptr;
    double v = strtod(start, &end);
    if (end == start) return false;
    while (*end == ' ' || *end == '\t') end++;
    // Trailing text such as the x in 12x fails here. The 3.0e38 limit lies just under the largest
    // float, so the narrowing below stays finite.
    if (*end || v != v || fabs(v) > 3.0e38) return false;
    *out = (float)v;
    return true;
}

bool blank(const std::string &text) { return text.find_first_not_of(" \t") == std::string::npos; }

}  // namespace

// The range contains v and reaches five times as far from zero: 10 gives 2..50, -10 gives -50..-2.
// Closer to zero the inner end becomes 0 or passes to the other side: 3 gives 0..15 with a time
// step of 1, and 0 gives -1..1.
Slider_range minmax_fromval(double v, double time_step) {
    if (v != v || (float)v == NA) return {-1.0, 1.0};
    Slider_range r;
    if (v > 0) {
        r.maximum = v > 0.2 ? 5 * v : 1.0;
        r.minimum = v >= 5 ? v / 5 : time_step >= v ? -1.0 : 0.0;
    } else {
        r.minimum = v < -0.2 ? 5 * v : -1.0;
        r.maximum = v <= -5 ? v / 5 : v < -1.0 ? 0.0 : 1.0;
    }
    return r;
}

Slider_scale set_slider_scale(const Slider_inputs &in, bool with_position) {
    Slider_scale s{};
    float w = in.working;
    float increment;
    // Held elements take the holding row's range as it stands, ignoring the model's settings and
    // the slider's own increment.
    if (in.held) {
        s.minimum = in.held_min;
        s.maximum = in.held_max;
        increment = 0;
        if (missing(w)) w = (s.minimum + s.maximum) / 2;
    } else {
        Slider_range r{0, 100};
        if (missing(w)) {
            bool any = false;
            for (float v : in.live) {
                if (missing(v)) continue;
                // The first live value replaces the default 0..100, which would otherwise stay
                // inside the widened range.
                if (!any) r = Slider_range{v, v};
                any = true;
                widen(&r, v);
            }
            if (any) {
                Slider_range around = minmax_fromval((r.minimum + r.maximum) / 2, in.time_step);
                widen(&r, around.minimum);
                widen(&r, around.maximum);
            }
        } else if (!missing(in.run_value)) {
            // The range is built around the run's value and only stretched to reach the working
            // one: run 10 and working 60 give 2..60.
            r = minmax_fromval(in.run_value, in.time_step);
            widen(&r, w);
        } else {
            r = minmax_fromval(w, in.time_step);
        }
        double lo = r.minimum, hi = r.maximum;
        _determine_scale(r.minimum, r.maximum, &lo, &hi);
        // Each end is replaced on its own, so the model may fix one and leave the other computed.
        s.minimum = missing(in.symbol_min) ? (float)lo : in.symbol_min;
        s.maximum = missing(in.symbol_max) ? (float)hi : in.symbol_max;
        increment = in.symbol_increment > 0 ? in.symbol_increment : in.own_increment;
    }
    // Comes after both ends are final, since the limits depend on the width of the range.
    s.increment = slider_increment(increment, s.minimum, s.maximum);
    s.value = w;
    s.shown = s.maximum > s.minimum;
    s.position = with_position && s.shown ? slider_position(w, s.minimum, s.maximum) : 0;
    return s;
}

int slider_position(float value, float minimum, float maximum) {
    if (!(maximum > minimum)) return 0;
    float p = 2.0f * (value - minimum) * 40.0f / (maximum - minimum);
    // Not-a-number would slip past both clamps below and must not reach the int conversion.
    if (p != p) return 0;
    if (p < 0) return 0;
    if (p > SLIDER_POSITIONS) return SLIDER_POSITIONS;
    return (int)p;
}

// Positions 0..80 put the left edge at 6..36, so the 50-pixel box ends at 86 at most, where the
// right arrow head begins.
int slider_box_x(int position) { return 6 + position * 15 / 40; }

Slider_part slider_part_at(int x, int position) {
    // The arrow heads are 6 pixels long at each end of the track.
    const int box = slider_box_x(position);
    if (x < 0 || x >= SLIDER_WIDTH) return SLIDER_PART_NONE;
    if (x >= box && x < box + SLIDER_BOX_WIDTH) return SLIDER_PART_BOX;
    if (x < 6) return SLIDER_PART_LESS;
    if (x >= SLIDER_WIDTH - 6) return SLIDER_PART_MORE;
    return SLIDER_PART_TRACK;
}

Slider_drag slider_drag_to(const Slider_scale &s, int mouse_x) {
    Slider_drag d;
    d.position = mouse_x - 6;
    if (d.position < 0) d.position = 0;
    if (d.position > SLIDER_POSITIONS) d.position = SLIDER_POSITIONS;
    // One pixel of mouse travel is one position, and the position returned is not snapped with the
    // value.
    float value = s.minimum + (s.maximum - s.minimum) * d.position / SLIDER_POSITIONS;
    if (s.increment > 0) {
        // The grid is counted from zero, not from the minimum, and halves round away from zero. On
        // 1..10 by 4, the top rounds to 12, which the clamps bring back to 10.
        double n = trunc(fabs((double)value) / s.increment + 0.5);
        value = (float)(value < 0 ? -n * s.increment : n * s.increment);
        if (value > s.maximum) value = s.maximum;
        if (value < s.minimum) value = s.minimum;
    }
    d.value = value;
    return d;
}

// Adds the step without snapping to a grid. Any other direction returns the value unchanged.
float slider_step(const Slider_scale &s, int direction) {
    const float step = s.increment > 0 ? s.increment : (s.maximum - s.minimum) / SLIDER_POSITIONS;
    float v = s.value;
    if (direction == 1 && v < s.maximum) {
        v += step;
        if (v > s.maximum) v = s.maximum;
    } else if (direction == 2 && v > s.minimum) {
        v -= step;
        if (v < s.minimum) v = s.minimum;
    }
    return v;
}

Slider_place slider_place(int cx, int cy, int hh, int zoom, int scroll_x, int scroll_y, bool text_below) {
    Slider_place p;
    p.x = cx * zoom / 100 - scroll_x - SLIDER_WIDTH / 2;
    p.y = (cy + hh) * zoom / 100 - scroll_y;
    if (text_below) p.y -= SLIDER_HEIGHT;
    return p;
}

// Zero and negative increments pass through unchanged when there is a range. On 0..100, 200
// becomes 100 and the smallest positive step is 0.0001.
float slider_increment(float increment, float minimum, float maximum) {
    const float span = maximum - minimum;
    if (minimum >= maximum) return 0;
    if (increment > span) increment = span;
    if (increment > 0 && increment < span * 0.000001f) increment = span * 0.000001f;
    return increment;
}

// Writes out only when all checks pass, so a refused entry leaves the caller's settings alone.
int check_slider_settings(const Slider_entries &typed, Slider_settings *out) {
    Slider_settings s{};
    if (!read_number(typed.value, &s.value) || !read_number(typed.minimum, &s.minimum) ||
        !read_number(typed.maximum, &s.maximum) || s.minimum >= s.maximum)
        return MSG_SLIDER_BAD_RANGE;
    // A blank increment keeps the 0 that s began with.
    if (!blank(typed.increment) && !read_number(typed.increment, &s.increment)) return MSG_SLIDER_BAD_RANGE;
    if (s.increment < 0) return MSG_SLIDER_NEGATIVE_STEP;
    if (s.increment > s.maximum - s.minimum) return MSG_SLIDER_WIDE_STEP;
    s.increment = slider_increment(s.increment, s.minimum, s.maximum);
    *out = s;
    return 0;
}
