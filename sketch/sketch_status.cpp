// The sketch's fields in its bottom bar and the failure marks of live re-runs.
#include "sketch/sketch_status.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "engine/engine.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/bottom_bar.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"

namespace {

std::mutex Mark_lock;
std::string Mark;            // the text shown, "" none
std::string Mark_variable;   // a variable to make the workbench variable, taken once

// Live thread: the engine's mark.
void mark_changed(const char *text) {
    {
        std::lock_guard<std::mutex> hold(Mark_lock);
        Mark = text ? text : "";
    }
    post_to_live_areas(SKETCH_FAILURE_MARK);
}

// Live thread, before the mark: the variable that failed.
void mark_variable(int offset) {
    Block_slot st = (Block_slot)GV.model;
    const char *name = st && offset >= 0 ? _off2name(st, (uint32_t)offset) : nullptr;
    std::lock_guard<std::mutex> hold(Mark_lock);
    Mark_variable = name ? name : "";
}

}  // namespace

void fill_sketch_bar(Bottom_bar &bar, const Sketch_window &w, const Sketch_options &options) {
    const Sketch_view_header &v = w.view;
    const bool own_font = v.face[0] != 0;
    bar.fields[FIELD_NAME] = std::string(v.name, strnlen(v.name, sizeof v.name));
    bar.fields[FIELD_FACE] = own_font ? std::string(v.face, strnlen(v.face, sizeof v.face)) : options.face;
    char text[64];
    if (w.shown_level == 0)
        bar.fields[FIELD_LEVEL] = fsid2str(1660);
    else if (w.shown_level >= SK_LEVEL_MAX)
        bar.fields[FIELD_LEVEL] = fsid2str(1661);
    else {
        snprintf(text, sizeof text, fsid2str(1662), (int)w.shown_level);
        bar.fields[FIELD_LEVEL] = text;
    }
    const int points = own_font && v.point_size ? v.point_size : options.point_size;
    snprintf(text, sizeof text, "%2d", points > 99 ? 99 : points);
    bar.fields[FIELD_SIZE] = text;
    bar.style = (own_font ? v.style_bits : options.style_bits) & 0x0F;
    const char upper[] = "BIUS", lower[] = "bius";
    for (int bit = 0; bit < 4; bit++)
        bar.fields[FIELD_BOLD + bit] = std::string(1, (bar.style & (1 << bit)) ? upper[bit] : lower[bit]);
    bar.colours[0] = own_font ? sk_colour_or(v.text_colour, options.text_colour) : options.text_colour;
    bar.colours[1] = sk_colour_or(v.line_colour, options.line_colour);
    bar.colours[2] = sk_colour_or(v.arrow_colour, options.arrow_colour);
    bar.fields[FIELD_CLOSING].clear();
}

std::string sketch_failure_mark() {
    std::lock_guard<std::mutex> hold(Mark_lock);
    return Mark;
}

void install_sketch_failure_marks() {
    run_hooks.set_status_text = mark_changed;
    run_hooks.set_workbench_variable = mark_variable;
}

void sketch_take_failure_mark() {
    std::string variable;
    {
        std::lock_guard<std::mutex> hold(Mark_lock);
        variable.swap(Mark_variable);
    }
    if (!variable.empty()) _set_wb_item(variable.c_str(), 0, (int)variable.size(), 0, nullptr);
    // The mark shows after the view and its steps in the bar of every
    // sketch of the model that ran; no mark gives the bar back its rows.
    const std::string mark = sketch_failure_mark();
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (!s || !s->bottom || s->w.model != (Block_slot)GV.model) continue;
        set_bottom_menu(bottom_bar_of(s->bottom), 2, mark.empty() ? nullptr : mark.c_str(), 0);
    }
}

void sketch_clear_failure_mark() {
    if (SS.flt_err_shown) mark_statusbar_flterr(0);
    {
        std::lock_guard<std::mutex> hold(Mark_lock);
        Mark.clear();
        Mark_variable.clear();
    }
    // Every bar that shows a mark, whichever model it is for, gets its
    // own rows back.
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        Bottom_bar *bar = s && s->bottom ? bottom_bar_of(s->bottom) : nullptr;
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        if (!rows || rows == &bar->own) continue;
        for (const Bar_row &r : *rows)
            if (r.highlight) {
                set_bottom_menu(bar, 2, nullptr, 0);
                break;
            }
    }
}
