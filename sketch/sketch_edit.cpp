// In-place entry of a constant's value on the sketch: during the simulation
// set-up (or live simulation) a click on a constant's word opens a one-line
// edit box over the word; Enter stores the typed number in the working
// values the next run starts from, Escape leaves the value as it was.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "engine/run_inputs.h"
#include "model/model.h"
#include "model/store/symbol_types.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "shell/live_sim.h"
#include "shell/message_filter.h"
#include "shell/tooltips.h"
#include "shell/workbench.h"
#include "dialogs/change_dialogs.h"
#include "dialogs/lookup_editor.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_window.h"

namespace {

constexpr int MSG_NOT_A_NUMBER = 1332;
constexpr int EDIT_PHASE_SETUP = 2, EDIT_PHASE_LIVE = 3, EDIT_PHASE_RUN = 4;
constexpr int EDIT_ID = 1;
constexpr int MIN_EDIT_HEIGHT = 22;

// The symbol of a variable word of the sketch's model, or null.
const Symbol_record *word_symbol(const Sketch_frame *s, int slot) {
    if (slot <= 0 || slot >= (int)s->w.items.size()) return nullptr;
    const Sketch_item &o = s->w.items[slot];
    Block_slot st = s->w.model;
    if (o.type != SKO_VARIABLE || !st || !*st || !st_valid_symbol(st, o.ref)) return nullptr;
    return symbol_at(st, o.ref);
}


bool in_setup(const Sketch_frame *s) {
    const int phase = GV.sim_phase;
    return (phase == EDIT_PHASE_SETUP || phase == EDIT_PHASE_LIVE) && GV.mod_values && s->w.model &&
           s->w.model == (Block_slot)GV.model;
}

void make_workbench(const Sketch_frame *s, int slot) {
    const char *name = symbol_name(s->w.model, s->w.items[slot].ref);
    if (name && *name) _set_wb_item(name, 0, (int)strlen(name), 0, nullptr);
}

void close_box(Sketch_frame *s) {
    KestroShowWindow(s->edit, SW_HIDE);
    vwx_set_window_text(s->edit, "");
    if (s->edit_font) {
        KestroSendMessage(s->edit, WM_SETFONT, 0, 0);
        KestroDeleteObject(s->edit_font);
        s->edit_font = nullptr;
    }
    s->edit_slot = 0;
    KestroSetFocus(s->area);
}

// The edit box's keys: Escape cancels, Enter takes the value; the rest
// reach the box.
int sked_first(HWND window, const WinMessage *m) {
    if (m->window != window) return 0;
    Sketch_frame *s = sketch_of(KestroGetParent(window));
    if (s && m->message == WM_KEYDOWN && !EV.app_mode) {
        if (m->wparam == VK_ESCAPE) {
            stop_sked(s, 2);
            return 1;
        }
        if (m->wparam == VK_RETURN) {
            stop_sked(s, 0);
            return 1;
        }
    }
    KestroDispatchMessage(m);
    return 1;
}

bool make_box(Sketch_frame *s) {
    if (s->edit) return true;
    s->edit = KestroCreateWindowEx(0, "Edit", "", WS_CHILD | WS_BORDER, 0, 0, 60, 20, s->frame, EDIT_ID,
                                   nullptr, nullptr);
    if (!s->edit) return false;
    add_special_window(s->edit, sked_first, true);
    return true;
}

}  // namespace

float *typed_value_store() {
    // Live simulation (GV.running set) re-runs from the working values: a
    // value put into the running simulation's arrays would be lost to the
    // next re-run.
    if (GV.running) return GV.mod_values;
    return GV.sim_phase >= EDIT_PHASE_RUN ? GV.values : GV.mod_values;
}

bool sketch_setup_click(Sketch_frame *s, int slot) {
    if (!in_setup(s)) return false;
    const Symbol_record *sym = word_symbol(s, slot);
    if (!sym) return true;  // clicks on other words do nothing in the set-up
    const bool one_element = sym->shape == SCALAR_SHAPE || sym->shape == 0;
    if ((sym->type == SYM_CONSTANT || sym->type == SYM_GAME) && one_element && typed_value_store()) {
        setup_worded_window(s, slot, typed_value_store()[sym->value_off]);
        return true;
    }
    // A lookup opens in its editor (a subscripted one in the list of its
    // elements); other variables list their changeable elements. With
    // nothing to change the variable becomes the workbench one.
    const uint32_t symbol = s->w.items[slot].ref;
    const char *name = symbol_name(s->w.model, symbol);
    KestroReleaseCapture();
    if (sym->type == SYM_LOOKUP && name) {
        if (one_element)
            _get_1tab_change(name);
        else
            _get_tab_changes(symbol);
    } else if (!_get_cnst_changes(symbol)) {
        make_workbench(s, slot);
    }
    return true;
}

bool setup_worded_window(Sketch_frame *s, int slot, float value) {
    if (s->edit_font) {
        v_error(10, "SWW1223");
        KestroDeleteObject(s->edit_font);
        s->edit_font = nullptr;
    }
    if (!word_symbol(s, slot) || !make_box(s)) return false;
    const Sketch_item &o = s->w.items[slot];
    Sketch_mapping map;
    map.zoom = s->w.scale.zoom;
    tagKestroLOGFONT lf = sketch_word_font(s->w, s->opt, o, map);
    s->edit_font = KestroCreateFontIndirect(&lf);
    // Ten widths of "M" across; one line of the font plus the borders high.
    int width = 100, height = 20;
    if (HDC dc = KestroGetDC(s->area)) {
        HGDIOBJ old = KestroSelectObject(dc, s->edit_font);
        SIZE m{};
        if (KestroGetTextExtentPoint32(dc, L"M", 1, &m)) {
            width = 10 * m.cx;
            // GTK draws no entry lower than the toolbar's fields.
            height = std::max(m.cy + 2 * KestroGetSystemMetrics(SM_CXBORDER) + 2, MIN_EDIT_HEIGHT);
        }
        KestroSelectObject(dc, old);
        KestroReleaseDC(s->area, dc);
    }
    const int client_w = std::max(1, s->w.client_width), client_h = std::max(1, s->w.client_height);
    width = std::min(width, client_w);
    height = std::min(height, client_h);
    const Sketch_scale &z = s->w.scale;
    int left = o.x * z.zoom / 100 - z.origin_x - width / 2;
    int top = (o.y + o.half_height) * z.zoom / 100 - z.origin_y;
    left = std::max(0, std::min(left, client_w - width));
    top = std::max(0, std::min(top, client_h - height));
    // The box is the frame's child (GTK draws the drawing area over children
    // of its own): the place goes from the area's client points to the frame's.
    POINT at{left, top};
    KestroClientToScreen(s->area, &at);
    KestroScreenToClient(s->frame, &at);
    left = at.x;
    top = at.y;
    char text[64];
    snprintf(text, sizeof text, "%g", (double)value);
    KestroSendMessage(s->edit, WM_SETFONT, (WPARAM)s->edit_font, 0);
    KestroSetWindowPos(s->edit, nullptr, left, top, width, height, SWP_NOZORDER);
    vwx_set_window_text(s->edit, text);
    KestroShowWindow(s->edit, SW_SHOW);
    KestroSendMessage(s->edit, EM_SETSEL, 0, 32767);
    s->edit_slot = slot;
    vtooltip_clear(0);  // no tip over the box
    KestroSetFocus(s->edit);
    return true;
}

int stop_sked(Sketch_frame *s, int how) {
    if (!s->edit || !s->edit_slot) {
        if (how == 0 && s->area) KestroSetFocus(s->area);
        s->edit_slot = 0;
        return 1;
    }
    if (how > 1) {
        close_box(s);
        return 1;
    }
    const Symbol_record *sym = word_symbol(s, s->edit_slot);
    if (sym && GV.sim_phase && typed_value_store()) {
        char typed[256] = "";
        get_window_text(s->edit, typed, sizeof typed);
        std::string shown = typed;
        float value = NA;
        if (!_pstring2num(typed, &value, 1)) {
            v_error(8, fsid2str(MSG_NOT_A_NUMBER), shown.c_str());
            KestroSetFocus(s->edit);
            return 0;
        }
        float *store = typed_value_store();
        if (store == GV.mod_values)
            mod_level_set(sym->value_off, value);  // a live re-run may be copying the level
        else
            store[sym->value_off] = value;
        if (GV.sim_phase == EDIT_PHASE_LIVE && live_thread_running() && s->w.model == (Block_slot)GV.model) {
            _do_inplace_sim(LIVE_FULL, nullptr, 0, -1);
            if (s->live) sync_all_sliders(s);
        }
    }
    close_box(s);
    KestroInvalidateRect(s->area, nullptr, 1);
    return 1;
}

void sketch_edit_forget(Sketch_frame *s) {
    if (!s->edit) return;
    remove_special_window(s->edit);
    if (s->edit_font) KestroDeleteObject(s->edit_font);
    s->edit_font = nullptr;
    s->edit_slot = 0;
}
