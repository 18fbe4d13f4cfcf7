// The sliders under constants' words in live simulation: one per constant
// of the shown levels, drawn on the sketch's drawing window under the word,
// a double-headed track with a value box that the mouse drags; every value
// change is handed to the live thread, never simulated here.
#include <string.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "dialogs/common/questions.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/threads.h"
#include "engine/live_overrides.h"
#include "model/store/symbol_types.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "shell/live_sim.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_layout.h"
#include "sketch/sketch_window.h"

namespace {

// Text numbers for fsid2str: the first is the question asked before row overrides are dropped, the
// second the error shown when the constants cannot be restored. Both are used in
// restore_all_constants.
enum : int { MSG_DROP_OVERRIDES = 1627, MSG_NO_LEVEL = 1628 };

std::timed_mutex Slider_mutex;  // sliders are made and destroyed under it

// Reads the same 32 bits as a float without converting the number: 0x3F800000 becomes 1.0.
float float_bits(uint32_t bits) { return __builtin_bit_cast(float, bits); }

// The slider's range, increment and position from the working value and
// the model's slider settings.
void rescale(Sketch_frame *s, Sketch_slider &k) {
    // Inputs that are not known stay NA, or 0 for the increment, and set_slider_scale works out
    // the range from what is left. k.offset and k.symbol must be set before this is called.
    Slider_inputs in{};
    in.working = GV.mod_values ? GV.mod_values[k.offset] : NA;
    in.run_value = NA;
    in.symbol_min = in.symbol_max = NA;
    in.symbol_increment = 0;
    Block_slot st = s->w.model;
    if (st && *st) {
        const Symbol_record *sym = symbol_at(st, k.symbol);
        in.symbol_min = float_bits(sym->value_a);
        in.symbol_max = float_bits(sym->value_b);
        in.symbol_increment = float_bits(sym->range_step);
        // Only a NaN differs from itself, so the first test catches NaN and the second NA; both
        // become 0, the same as no increment given.
        if (in.symbol_increment != in.symbol_increment || in.symbol_increment == NA) in.symbol_increment = 0;
    }
    // The slider's own increment has to be read here, before the assignment below replaces the
    // whole scale.
    in.own_increment = k.scale.increment;
    in.time_step = GV.time_step;
    k.scale = set_slider_scale(in, true);
}

// Works out the slider's corner in window pixels from the word's place, the zoom and the scroll
// origin. k.slot must still point at the same word in the items, and the result goes stale when
// the zoom or origin changes, until manage_sliders is called with op 0.
void place(Sketch_frame *s, Sketch_slider &k) {
    const Sketch_item &o = s->w.items[k.slot];
    int tx, ty;
    Slider_place at = slider_place(o.x, o.y, o.half_height, s->w.scale.zoom, s->w.scale.origin_x,
                                   s->w.scale.origin_y, text_side(o, &tx, &ty) == 1);
    k.x = at.x;
    k.y = at.y;
}

// Asks for a redraw of this slider's rectangle alone, so moving one slider does not redraw the
// whole diagram.
void repaint(Sketch_frame *s, const Sketch_slider &k) {
    RECT r{k.x, k.y, k.x + SLIDER_WIDTH, k.y + SLIDER_HEIGHT};
    KestroInvalidateRect(s->area, &r, 1);
}

// The constants' words of the shown levels.
bool takes_slider(const Sketch_frame *s, const Sketch_item &o) {
    // The type is tested first because ref is looked up as a symbol only for variable words.
    if (o.type != SKO_VARIABLE || !sketch_visible(o.level, s->w.shown_level)) return false;
    Block_slot st = s->w.model;
    return st && *st && symbol_at(st, o.ref)->type == SYM_CONSTANT;
}

}  // namespace

// Mode 0 clears the slider's area and draws track and value box. Mode -1 clears only the box's
// place and draws the track again without a box. Mode 1 draws just the box, over what is already
// there.
void draw_qslide(HDC dc, const Sketch_slider &k, int x, int y, int mode, uint32_t background) {
    const int box = x + slider_box_x(k.scale.position);
    HBRUSH back = KestroCreateSolidBrush(background);
    if (mode == 0) {
        RECT all{x, y, x + SLIDER_WIDTH, y + SLIDER_HEIGHT};
        KestroFillRect(dc, &all, back);
    } else if (mode == -1) {
        RECT r{box, y, box + SLIDER_BOX_WIDTH, y + SLIDER_HEIGHT};
        KestroFillRect(dc, &r, back);
    }
    KestroDeleteObject(back);
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    HBRUSH shadow = nullptr;
    if (mode != 1) {
        // The outline of the double-headed arrow, relative to the slider's corner: 92 wide and 12
        // high, with its tips at (0, 6) and (92, 6) and a shaft from y = 3 to y = 9.
        static const POINT track[10] = {{6, 3}, {86, 3}, {86, 0}, {92, 6}, {86, 12},
                                        {86, 9}, {6, 9},  {6, 12}, {0, 6},  {6, 0}};
        POINT at[10];
        for (int i = 0; i < 10; i++) at[i] = POINT{x + track[i].x, y + track[i].y};
        // Only the active slider, the one the keys act on, has a filled track; the others are
        // hollow.
        if (k.active) shadow = KestroCreateSolidBrush(KestroGetSysColor(COLOR_BTNSHADOW));
        HGDIOBJ old = KestroSelectObject(dc, shadow ? (HGDIOBJ)shadow : KestroGetStockObject(NULL_BRUSH));
        KestroPolygon(dc, at, 10);
        // The earlier brush is selected again before the shadow brush is deleted, as a selected
        // brush must not be deleted.
        KestroSelectObject(dc, old);
        if (shadow) KestroDeleteObject(shadow);
    }
    if (mode == -1) {
        // This early way out has to put the old pen back too, just as the end of the function
        // does.
        KestroSelectObject(dc, old_pen);
        return;
    }
    // The value box: a black top and left edge, then a button face with the value.
    KestroMoveToEx(dc, box, y + SLIDER_HEIGHT - 1, nullptr);
    KestroLineTo(dc, box, y);
    KestroLineTo(dc, box + SLIDER_BOX_WIDTH, y);
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(k.dragging ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    // The face starts one pixel in from the left and top so that the black edges just drawn stay
    // visible.
    RECT r{box + 1, y + 1, box + SLIDER_BOX_WIDTH, y + SLIDER_HEIGHT};
    KestroFillRect(dc, &r, face);
    KestroDeleteObject(face);
    const char *text = _pretty_num(k.scale.value, 0, nullptr);
    const int bytes = text ? (int)strlen(text) : 0;
    SIZE extent{};
    text_extent(dc, text, bytes, &extent);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    text_out(dc, box + 1 + (SLIDER_BOX_WIDTH - 1 - extent.cx) / 2, y + 1 + (SLIDER_HEIGHT - 1 - extent.cy) / 2, text,
             bytes);
    KestroSelectObject(dc, old_pen);
}

// Makes the sliders (op 1), places them again after the view moved (op 0) or removes them (op -1).
// Returns 0 when the lock was not obtained or there is no window. Op 1 makes nothing when sliders
// already exist, so entering twice does not double them.
int manage_sliders(Sketch_frame *s, int op) {
    std::unique_lock<std::timed_mutex> hold(Slider_mutex, std::defer_lock);
    // lock_within has already taken the mutex; adopting it lets hold release it on every return
    // without locking a second time.
    if (lock_within(Slider_mutex, 250)) hold = std::unique_lock<std::timed_mutex>(Slider_mutex, std::adopt_lock);
    if (!hold.owns_lock() || !s) return 0;
    if (op == -1) {
        s->sliders.clear();
        // The drag index points into the list just cleared, so it must be reset with it.
        s->slider_drag = -1;
    } else if (op == 1 && s->sliders.empty()) {
        Block_slot st = s->w.model;
        for (size_t slot = 1; slot < s->w.items.size(); slot++) {
            const Sketch_item &o = s->w.items[slot];
            if (!takes_slider(s, o)) continue;
            Sketch_slider k;
            k.slot = (int)slot;
            k.symbol = o.ref;
            k.offset = symbol_at(st, o.ref)->value_off;
            // The list is still empty for the first constant found, so exactly that one starts out
            // active.
            k.active = s->sliders.empty();
            // The order matters: rescale reads the working value through k.offset, and original
            // then keeps that value as the one the Home key goes back to.
            rescale(s, k);
            k.original = k.scale.value;
            place(s, k);
            s->sliders.push_back(k);
        }
    } else if (op == 0) {
        for (Sketch_slider &k : s->sliders) place(s, k);
    }
    KestroInvalidateRect(s->area, nullptr, 1);
    return 1;
}

// Brings the sliders in line with the working values after something else changed them, such as a
// live run or a restore. Only sliders whose value differs are redrawn.
void sync_all_sliders(Sketch_frame *s) {
    for (int i = 0; i < (int)s->sliders.size(); i++) {
        if (i == s->slider_drag) continue;  // the hand on it decides its value
        Sketch_slider &k = s->sliders[i];
        if (!GV.mod_values || k.scale.value == GV.mod_values[k.offset]) continue;
        // The range stays as made or as set in the settings dialog.
        k.scale.value = GV.mod_values[k.offset];
        // The position is derived from the new value within the existing range, so the box moves
        // while minimum and maximum stay.
        k.scale.position = slider_position(k.scale.value, k.scale.minimum, k.scale.maximum);
        repaint(s, k);
    }
}

void draw_sliders(Sketch_frame *s, HDC dc) {
    const uint32_t background = sketch_background(s->w);
    // Sliders whose scale is not shown are skipped here and in slider_at, so one that cannot be
    // seen cannot be pressed either.
    for (const Sketch_slider &k : s->sliders)
        if (k.scale.shown) draw_qslide(dc, k, k.x, k.y, 0, background);
}

// Gives the index of the slider under a point in window pixels, or -1. The right and bottom edges
// are outside, matching the rectangle that repaint marks.
int slider_at(const Sketch_frame *s, int x, int y) {
    for (int i = 0; i < (int)s->sliders.size(); i++) {
        const Sketch_slider &k = s->sliders[i];
        if (k.scale.shown && x >= k.x && x < k.x + SLIDER_WIDTH && y >= k.y && y < k.y + SLIDER_HEIGHT) return i;
    }
    return -1;
}

// Returns true only when a drag begins. A press on the track beside the value box just makes that
// slider the active one and returns false.
bool slider_press(Sketch_frame *s, int index, int x) {
    if (index < 0 || index >= (int)s->sliders.size()) return false;
    Sketch_slider &k = s->sliders[index];
    for (Sketch_slider &other : s->sliders)
        if (&other != &k && other.active) {
            other.active = false;
            repaint(s, other);
        }
    k.active = true;
    k.saved = k.scale.value;
    const int box = slider_box_x(k.scale.position);
    const int inside = x - k.x;
    repaint(s, k);
    if (inside < box || inside >= box + SLIDER_BOX_WIDTH) return false;
    // The pointer is put where the position it stands for is read.
    POINT at{k.x + k.scale.position + 6, 0}, now{};
    KestroGetCursorPos(&now);
    KestroClientToScreen(s->area, &at);
    // Only x is moved; y is taken from where the pointer is, so the y of 0 in at has no effect.
    KestroSetCursorPos(at.x, now.y);
    k.dragging = true;
    s->slider_drag = index;
    return true;
}

// Moves the box and its value at once, but leaves the working values and the simulation to
// slider_moved.
void slider_motion(Sketch_frame *s, int x) {
    if (s->slider_drag < 0 || s->slider_drag >= (int)s->sliders.size()) return;
    Sketch_slider &k = s->sliders[s->slider_drag];
    Slider_drag d = slider_drag_to(k.scale, x - k.x);
    k.scale.position = d.position;
    k.scale.value = d.value;
    repaint(s, k);
    // Only the newest of the moves waiting in the queue is simulated: the
    // value goes over once the queue has been read.
    if (!s->move_posted) {
        // The flag keeps a single message waiting: three moves before it is read lead to one run,
        // with the value of the third.
        s->move_posted = true;
        KestroPostMessage(s->area, SKETCH_SLIDER_MOVED, 0, 0);
    }
}

void slider_moved(Sketch_frame *s) {
    // The flag is cleared before the checks, or a message arriving after the release would leave
    // it set and later moves would never post again.
    s->move_posted = false;
    if (s->slider_drag < 0 || s->slider_drag >= (int)s->sliders.size() || !GV.mod_values) return;
    const Sketch_slider &k = s->sliders[s->slider_drag];
    // A move that ends on the same value starts no run. Otherwise the value is stored first, then
    // the live run is asked for.
    if (k.scale.value != GV.mod_values[k.offset]) {
        mod_level_set(k.offset, k.scale.value);
        _do_inplace_sim(LIVE_DRAG, nullptr, (int)k.offset, -1);
    }
}

void slider_release(Sketch_frame *s) {
    if (s->slider_drag < 0 || s->slider_drag >= (int)s->sliders.size()) return;
    Sketch_slider &k = s->sliders[s->slider_drag];
    mod_level_set(k.offset, k.scale.value);
    k.dragging = false;
    // The drag is ended before the full run is requested, since sync_all_sliders passes over the
    // slider that slider_drag names.
    s->slider_drag = -1;
    // After a drag the last value gets a full run (the run file too).
    _do_inplace_sim(LIVE_FULL, nullptr, -1, -1);
    repaint(s, k);
}

static int restore_all_constants(Sketch_frame *s) {
    // While row overrides are in force, going back means dropping them with a restart, so the user
    // is asked first; a no leaves everything as it is. The result is 1 on every path, because the
    // key has been dealt with even when nothing changed.
    if (override_mode() & OVERRIDE_ROWS) {
        if (!ask_yes_or_no("%s", fsid2str(MSG_DROP_OVERRIDES))) return 1;
        live_restart();
    } else if (!restore_mod_level_values()) {
        v_error(8, "%s", fsid2str(MSG_NO_LEVEL));
        return 1;
    } else {
        _do_inplace_sim(LIVE_CHANGED, nullptr, -1, -1);
    }
    sync_all_sliders(s);
    return 1;
}

int move_active_slider(Sketch_frame *s, int op, bool backwards) {
    // The keys do nothing while the mouse drags a slider, so the two cannot change values at the
    // same time.
    if (!s || !s->live || s->slider_drag >= 0) return 0;
    if (op == SLIDER_ALL) return restore_all_constants(s);
    if (s->sliders.empty()) return 0;
    const int n = (int)s->sliders.size();
    int active = -1;
    for (int i = 0; i < n; i++)
        if (s->sliders[i].active) active = i;
    if (op == SLIDER_NEXT) {
        // Adding n - 1 steps back by one and wraps: with 3 sliders and the first active, (0 + 2) %
        // 3 gives the last. With none active the first is chosen.
        const int next = active < 0 ? 0 : (active + (backwards ? n - 1 : 1)) % n;
        for (int i = 0; i < n; i++)
            if (s->sliders[i].active != (i == next)) {
                s->sliders[i].active = i == next;
                repaint(s, s->sliders[i]);
            }
        return 1;
    }
    if ((op != SLIDER_UP && op != SLIDER_DOWN && op != SLIDER_BACK) || active < 0 || !GV.mod_values) return 0;
    Sketch_slider &k = s->sliders[active];
    const uint8_t *flags = override_flag_array();
    // A constant that a row override holds is not put back singly; the key still counts as
    // handled.
    if (op == SLIDER_BACK && flags && (override_mode() & OVERRIDE_ROWS) && flags[k.offset] == OVERRIDE_ROW) return 1;
    const float value = op == SLIDER_BACK ? k.original : slider_step(k.scale, op);
    // An unchanged value needs no redraw and no run.
    if (value == k.scale.value) return 1;
    k.scale.value = value;
    k.scale.position = slider_position(value, k.scale.minimum, k.scale.maximum);
    mod_level_set(k.offset, value);
    repaint(s, k);
    _do_inplace_sim(LIVE_CHANGED, nullptr, (int)k.offset, -1);
    return 1;
}

// Returns 0 for keys that are not the sliders' or that cannot act now. Shift matters only for Tab,
// where it goes backwards.
int slider_key(Sketch_frame *s, int key, bool shift) {
    switch (key) {
    case VK_TAB: return move_active_slider(s, SLIDER_NEXT, shift);
    case VK_RIGHT: return move_active_slider(s, SLIDER_UP, false);
    case VK_LEFT: return move_active_slider(s, SLIDER_DOWN, false);
    // A negative key state means the key is down, so control with Home restores all constants and
    // Home alone only the active one.
    case VK_HOME: return move_active_slider(s, KestroGetKeyState(VK_CONTROL) < 0 ? SLIDER_ALL : SLIDER_BACK, false);
    default: return 0;
    }
}
