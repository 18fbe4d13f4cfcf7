// The time axis and the arithmetic of its page. See time_axis.h.
#include "dialogs/time_axis.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "runtime/globals.h"
#include "runtime/pools.h"
#include "shell/runs_list.h"
#include "tools/text/time_labels.h"

namespace {

// Keeps the step above zero, since the snapping divides by it.
double step_of(const Time_axis &a) { return a.axis_step > 0 ? a.axis_step : 1.0; }

// Steps across the scaler, and the strip's usable width.
double steps_of(const Time_axis &a) { return (a.scale_max - a.scale_min) / step_of(a); }
// The width between the two margins. It can be zero or negative in a narrow control, so callers
// test it before dividing.
int usable_width(const Scaler &s) { return s.width - 2 * s.margin; }

// Narrowed to float before the comparison with NA; the second test catches NaN, which equals
// nothing, itself included.
bool is_na(double v) { return (float)v == NA || v != v; }

}  // namespace

// The scaler covers both the saved and the loaded span: saved 0 to 50 with runs loaded over 10 to
// 80 gives 0 to 80. No model gives the default axis of 0 to 100.
Time_axis model_time_axis(Block_slot model) {
    Time_axis a;
    if (!model) return a;
    const Model_runs &r = *model_runs(model);
    a.run_start = r.range_start;
    a.run_end = r.range_end;
    a.scale_min = std::min(r.range_first_saved, r.range_start);
    a.scale_max = std::max(r.range_last_saved, r.range_end);
    a.axis_step = r.range_step;
    // An axis not set yet shows the runs' span.
    bool unset = r.axis_end < r.axis_start;
    a.axis_start = unset ? r.range_start : r.axis_start;
    a.axis_end = unset ? r.range_end : r.axis_end;
    a.axis_current = unset ? r.range_end : r.axis_special;
    return a;
}

// Writes back only the three times a user can move; the bounds and the step are read from the runs
// list each time.
void store_time_axis(Block_slot model, const Time_axis &a) {
    if (!model) return;
    Model_runs &r = *model_runs(model);
    r.axis_start = a.axis_start;
    r.axis_end = a.axis_end;
    r.axis_special = a.axis_current;
}

// Must run before scaler_place, which needs the width: a client width of 205 gives width 200 and
// 180 usable pixels between the margins.
void scaler_size(Scaler *s, int client_w, int client_h) {
    s->height = client_h / 2;
    s->top = 1;
    s->margin = 10;
    s->width = client_w - 5;
}

// The start is measured from the left margin, the other two from the right, as in the snapping.
// With width 200 and a scaler of 0 to 100, a pixel scale of 1.8 puts start 25 at x 55 and end 75
// at x 145. The fallback scale of 1 avoids dividing by an empty span.
void scaler_place(Scaler *s, const Time_axis &a) {
    s->scale = a.scale_max > a.scale_min && usable_width(*s) > 0 ? usable_width(*s) / (double)(a.scale_max - a.scale_min)
                                                                 : 1.0;
    s->start_x = (int)((a.axis_start - a.scale_min) * s->scale + s->margin);
    s->end_x = (int)(s->width - s->margin - (a.scale_max - a.axis_end) * s->scale);
    s->current_x = (int)(s->width - s->margin - (a.scale_max - a.axis_current) * s->scale);
}

// Adding half the width before the floor rounds to the nearest step. For 100 steps of 1 over 180
// pixels, x 55 gives 4590/180 = 25.5, so time 25, and x 56 gives 26.05, so 26.
double scaler_start_time(const Scaler &s, const Time_axis &a, int x) {
    int w = usable_width(s);
    if (w <= 0) return a.scale_min;
    return a.scale_min + step_of(a) * floor((steps_of(a) * (x - s.margin) + w / 2.0) / w);
}

// Counts steps back from scale_max, which matters when the span is no whole number of steps: for 0
// to 10 with step 4 the right end gives exactly 10 and the next time down is 6, not 8.
double scaler_end_time(const Scaler &s, const Time_axis &a, int x) {
    int w = usable_width(s);
    if (w <= 0) return a.scale_max;
    return a.scale_max - step_of(a) * floor((steps_of(a) * (s.margin + w - x) + w / 2.0) / w);
}

// Reads the marker positions, so scaler_place or a drag must have set them first. A width of 0
// means the control has no size yet, and the times are kept.
void scaler_snap(const Scaler &s, Time_axis *a) {
    if (s.width <= 0) return;
    a->axis_start = scaler_start_time(s, *a, s.start_x);
    a->axis_end = scaler_end_time(s, *a, s.end_x);
    a->axis_current = scaler_end_time(s, *a, s.current_x);
    if (a->axis_end <= a->axis_start) a->axis_end = a->axis_start + step_of(*a);
}

// Start and end are grabbed within the strip, the current marker below it. The start is tested
// first, so it wins where start and end overlap.
int scaler_hit(const Scaler &s, int x, int y) {
    int bottom = s.top + s.height;
    if (abs(x - s.start_x) <= 2 && y < bottom) return 1;
    if (abs(x - s.end_x) <= 2 && y < bottom) return 2;
    if (abs(x - s.current_x) <= 3 && y >= bottom) return 3;
    return 0;
}

// The caller must pass the returned kind to the next move, or a crossed drag would go on with the
// wrong marker. With start 50 and end 100, dragging the start to 120 moves the end to 120 and
// leaves the start at 50.
int scaler_drag(Scaler *s, Time_axis *a, int kind, int x) {
    if (kind == 1 && x >= s->end_x) kind = 2;
    else if (kind == 2 && x <= s->start_x) kind = 1;
    // Clamped after the crossing test, which compares the raw mouse position.
    x = std::max(s->margin, std::min(x, s->width - s->margin));
    switch (kind) {
    case 1:
        s->start_x = x;
        a->axis_start = scaler_start_time(*s, *a, x);
        break;
    case 2:
        s->end_x = x;
        a->axis_end = scaler_end_time(*s, *a, x);
        break;
    case 3:
        s->current_x = x;
        a->axis_current = scaler_end_time(*s, *a, x);
        break;
    default:
        break;
    }
    return kind;
}

// Each case picks the time to change and its clamped new value; the shared tail stores it. Start
// and end stay at least a step apart: with start 9, end 10 and step 1, start plus yields 9 again
// and returns false. The current time is held by the scaler's ends, not by start and end.
bool time_axis_step(Time_axis *a, int button) {
    const double step = step_of(*a);
    double *t;
    double v;
    switch (button) {
    case AXIS_START_MINUS:
        t = &a->axis_start, v = std::max(a->axis_start - step, (double)a->scale_min);
        break;
    case AXIS_START_PLUS:
        t = &a->axis_start, v = std::min(a->axis_start + step, a->axis_end - step);
        break;
    case AXIS_END_MINUS:
        t = &a->axis_end, v = std::max(a->axis_end - step, a->axis_start + step);
        break;
    case AXIS_END_PLUS:
        t = &a->axis_end, v = std::min(a->axis_end + step, (double)a->scale_max);
        break;
    case AXIS_CURRENT_MINUS:
        t = &a->axis_current, v = std::max(a->axis_current - step, (double)a->scale_min);
        break;
    case AXIS_CURRENT_PLUS:
        t = &a->axis_current, v = std::min(a->axis_current + step, (double)a->scale_max);
        break;
    default:
        return false;
    }
    if (v == *t) return false;
    *t = v;
    return true;
}

// Accepted times are stored as typed, without snapping to the step grid. Start and end are checked
// against each other, not against the scaler; the current time may not equal a scaler end, so 100
// is refused on 0 to 100.
bool time_axis_typed(Time_axis *a, int edit, double value) {
    if (is_na(value)) return false;
    switch (edit) {
    case AXIS_CURRENT_EDIT:
        if (!(a->scale_min < value && value < a->scale_max)) return false;
        a->axis_current = value;
        return true;
    case AXIS_START_EDIT:
        if (!(value < a->axis_end)) return false;
        a->axis_start = value;
        return true;
    case AXIS_END_EDIT:
        if (!(value > a->axis_start)) return false;
        a->axis_end = value;
        return true;
    default:
        return false;
    }
}

// Exact comparison works because the times were assigned from these same fields. With runs over 10
// to 80 in a scaler of 0 to 100, a shown 20 to 60 becomes 10 to 80, then 0 to 100, then 10 to 80
// again.
void time_axis_toggle_span(Time_axis *a) {
    if (a->axis_start != a->run_start || a->axis_end != a->run_end) {
        a->axis_start = a->run_start;
        a->axis_end = a->run_end;
    } else {
        a->axis_start = a->scale_min;
        a->axis_end = a->scale_max;
    }
    a->axis_current = a->axis_end;
}

std::vector<Time_base_choice> model_time_bases(Block_slot model) {
    std::vector<Time_base_choice> out;
    if (!model || !*model) return out;
    const uint32_t *sorted = st_sorted(model);
    if (!sorted) return out;
    // The index holds 4-byte entries, so its byte size over 4 caps the loop if the header counts
    // more symbols than it has room for.
    uint32_t room = _handle_size(sorted) / 4, n = std::min(model_header(model)->n_symbols, room);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t s = sorted[i];
        if (!sym_ok(model, s) || !symbol_at(model, s)->name || symbol_at(model, s)->type != SYM_TIME_BASE) continue;
        const char *name = _varformat(model, s, 0);
        out.push_back({s, name ? name : ""});
    }
    return out;
}

namespace {

// Symbol 0 is refused, which is what lets 0 stand for Time in the functions below.
bool is_time_base(Block_slot model, uint32_t symbol) {
    return model && *model && symbol && sym_ok(model, symbol) && symbol_at(model, symbol)->name &&
           symbol_at(model, symbol)->type == SYM_TIME_BASE;
}

}  // namespace

Time_basis time_basis_of(Block_slot model, uint32_t symbol) {
    Time_basis basis;
    if (!is_time_base(model, symbol)) return basis;
    // The symbol's fields hold the bits of a float; an ordinary conversion would give a different
    // number.
    basis.value_a = __builtin_bit_cast(float, symbol_at(model, symbol)->value_a);
    basis.value_b = __builtin_bit_cast(float, symbol_at(model, symbol)->value_b);
    return basis;
}

// The stored choice is checked at each call, so one that stopped being a time base falls back to 0
// and the plain basis, while the stored value is left alone.
Time_basis model_time_basis(Block_slot model, uint32_t *symbol) {
    const Model_runs *runs = find_model_runs(model);
    uint32_t chosen = runs && is_time_base(model, runs->time_base) ? runs->time_base : 0;
    if (symbol) *symbol = chosen;
    return time_basis_of(model, chosen);
}

// The symbol is checked before anything is written, so a refusal changes nothing. As 0 also means
// Time, the next choice after going back to Time counts as a first one and resets the span.
bool set_model_time_base(Block_slot model, uint32_t symbol) {
    if (!model || (symbol && !is_time_base(model, symbol))) return false;
    Model_runs &r = *model_runs(model);
    // The first choice shows the runs' span; later ones keep the span shown.
    if (!r.time_base) {
        r.axis_start = r.range_start;
        r.axis_end = r.axis_special = r.range_end;
    }
    r.time_base = symbol;
    return true;
}

std::string time_axis_label(double value, const Time_basis &basis) {
    return time_basis_text(time_basis_value(basis.value_a, basis.value_b, value, 0));
}

double time_axis_decode(const char *text, const Time_basis &basis) {
    return decode_time_text(basis.value_a, basis.value_b, text, 0);
}

// A page is one unit less than the visible extent, so a unit stays in view, and never below 1:
// extent 200 pages by 9. From 5, page down with maximum 12 gives 14, clamped to 12. Should maximum
// be below minimum, minimum wins.
int dialog_scroll_position(int old_position, int code, int position, int extent, int minimum, int maximum) {
    if (code < 0 || code > 5) return 0;
    int page = std::max(extent / DIALOG_SCROLL_UNIT - 1, 1);
    int p;
    switch (code) {
    case 0: p = old_position - 1; break;
    case 1: p = old_position + 1; break;
    case 2: p = old_position - page; break;
    case 3: p = old_position + page; break;
    default: p = position; break;
    }
    return std::max(minimum, std::min(p, maximum));
}
