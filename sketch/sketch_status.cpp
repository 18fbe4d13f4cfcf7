// The sketch frame's status bar and the failure marks of live re-runs.
#include "sketch/sketch_status.h"

#include <stdio.h>
#include <string.h>

#include <mutex>

#include "engine/engine.h"
#include "model/model.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/workbench.h"
#include "sketch/sketch_window.h"
#include "tools/graphic/dc_replay.h"
#include "winapi/winapi_gdi.h"

namespace {

std::mutex Mark_lock;
std::string Mark;            // the text shown, "" none
std::string Mark_variable;   // a variable to make the workbench variable, taken once

std::string colour_text(uint32_t colour) {
    char text[40];
    snprintf(text, sizeof text, "%u-%u-%u", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return text;
}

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

std::vector<std::string> sketch_status_fields(const Sketch_window &w, const Sketch_options &options) {
    const Sketch_view_header &v = w.view;
    const bool own_font = v.face[0] != 0;
    std::vector<std::string> fields;
    fields.push_back(std::string(v.name, strnlen(v.name, sizeof v.name)));
    fields.push_back(own_font ? std::string(v.face, strnlen(v.face, sizeof v.face)) : options.face);
    char text[64];
    if (w.shown_level == 0)
        fields.push_back(fsid2str(1660));
    else if (w.shown_level >= 17)
        fields.push_back(fsid2str(1661));
    else {
        snprintf(text, sizeof text, fsid2str(1662), (int)w.shown_level);
        fields.push_back(text);
    }
    int points = own_font ? v.point_size : options.point_size;
    snprintf(text, sizeof text, "%2d", points > 99 ? 99 : points);
    fields.push_back(text);
    fields.push_back(colour_text(own_font ? v.text_colour : options.text_colour));
    const uint8_t style = own_font ? v.style_bits : options.style_bits;
    std::string letters;
    const char upper[] = "BIUS", lower[] = "bius";
    for (int bit = 0; bit < 4; bit++) letters += (style & (1 << bit)) ? upper[bit] : lower[bit];
    fields.push_back(letters);
    fields.push_back(colour_text(v.line_colour));
    fields.push_back(colour_text(v.arrow_colour));
    return fields;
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
    for (int i = 0; i < sketch_frame_count(); i++) {
        Sketch_frame *s = sketch_of(sketch_frame_at(i));
        if (s && s->status) KestroInvalidateRect(s->status, nullptr, 1);
    }
}

LRESULT sketch_status_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) {
        // The bar takes no keys: they go to the diagram.
        Sketch_frame *s = sketch_of(KestroGetParent(window));
        if (s && s->area) KestroSetFocus(s->area);
        return 0;
    }
    if (message != WM_PAINT) return KestroDefWindowProc(window, message, wparam, lparam);
    PAINTSTRUCT paint{};
    HDC dc = KestroBeginPaint(window, &paint);
    RECT r{};
    KestroGetClientRect(window, &r);
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNFACE));
    KestroFillRect(dc, &r, face);
    KestroDeleteObject(face);
    Sketch_frame *s = sketch_of(KestroGetParent(window));
    if (s) {
        KestroSetBkMode(dc, TRANSPARENT);
        KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
        int x = 4;
        auto put = [&](const std::string &text) {
            std::wstring wide = wide_text(text.c_str());
            SIZE extent{};
            KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &extent);
            KestroTextOut(dc, x, (r.bottom - extent.cy) / 2, wide.c_str(), (int)wide.size());
            x += extent.cx + 12;
        };
        for (const std::string &field : sketch_status_fields(s->w, s->opt)) put(field);
        std::string mark = sketch_failure_mark();
        if (!mark.empty() && s->w.model == (Block_slot)GV.model) {
            KestroSetTextColor(dc, 0x000000C0);
            put(mark);
        }
    }
    KestroEndPaint(window, &paint);
    return 0;
}
