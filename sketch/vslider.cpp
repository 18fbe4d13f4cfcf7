// The slider control ("Kestro_vslider") of windowed words and screens: a
// track with a thumb and, below it, an edit box with the value that the
// user may type over. Vertical (style bit 1) or horizontal. The thumb
// maps the display range onto the track; values are held to the range
// proper. Bound to a constant it writes every new value into the working
// copy of the constants and asks the live thread for a run: paced ones
// while the thumb is dragged, a full one when it is let go, stepped with
// the arrow keys or a typed value is left. Sliders in a linked group keep
// their total: moving one moves the others. A slider made for a diagram
// word (id 0) stays disabled until it is bound. It is set up through
// private messages (see sketch_window.h).
#include <float.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/run_inputs.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "shell/live_sim.h"
#include "model/store/sketch_records.h"
#include "shell/toolbar.h"
#include "sketch/slider_group.h"
#include "sketch/slider_layout.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"
#include "tools/graphic/graph_wip.h"

namespace {

constexpr int SLIDER_EDIT_ID = 100;

struct Vslider {
    double minimum = 0, maximum = 100, increment = 0, value = 10;
    double display_min = 0, display_max = 100;
    long target = -1;            // value offset of the bound constant; -1 none
    uint32_t background = SK_NO_COLOUR;
    bool labels = false, dragging = false, vertical = true, plain_number = false, for_word = false;
    bool has_low = false, has_high = false;
    std::string low_label, high_label;
    HWND edit = nullptr;
    HFONT font = nullptr;
    HFONT edit_font = nullptr;   // the font handed on to the edit box (not ours)
    int group = 0;
    bool writing_edit = false;   // the edit box is being filled: its change is ours
    Slider_layout layout;
    int position = 0;            // the thumb's left (horizontal) or top (vertical)
    int drag_offset = -1;        // the pointer's place inside the thumb while dragging
};

struct Link_group {
    double total;
    std::vector<HWND> members;
    std::vector<std::vector<int>> orders;
};

// UI thread only, like every window message.
std::map<HWND, Vslider> Sliders;
std::map<int, Link_group> Groups;
int Last_group = 0;

Vslider *slider_of(HWND window) {
    auto it = Sliders.find(window);
    return it == Sliders.end() ? nullptr : &it->second;
}

RECT client_of(HWND window) {
    RECT r{};
    KestroGetClientRect(window, &r);
    return r;
}

std::string value_text(const Vslider &k) {
    char buffer[64];
    if (k.plain_number) {
        snprintf(buffer, sizeof buffer, "%g", k.value);
        return buffer;
    }
    const char *t = _pretty_num(k.value, 0, nullptr);
    return t ? t : "";
}

void show_value(Vslider &k) {
    if (!k.edit) return;
    k.writing_edit = true;
    vwx_set_window_text(k.edit, value_text(k).c_str());
    k.writing_edit = false;
}

// The layout for the control's client area, measured in the label font
// (or the device's) and the system's border.
Slider_layout layout_of(HWND window, const Vslider &k) {
    const RECT all = client_of(window);
    Slider_metrics m;
    if (HDC dc = KestroGetDC(window)) {
        HFONT measured = k.font ? k.font : k.edit_font;
        HGDIOBJ old = measured ? KestroSelectObject(dc, measured) : nullptr;
        tagKestroTEXTMETRIC tm{};
        if (KestroGetTextMetrics(dc, &tm) && tm.tmHeight > 0) {
            m.text_height = tm.tmHeight;
            m.char_width = std::max(1, (int)tm.tmAveCharWidth);
        }
        if (old) KestroSelectObject(dc, old);
        KestroReleaseDC(window, dc);
    }
    m.border = std::max(1, KestroGetSystemMetrics(SM_CYBORDER));
    m.label_height = k.vertical && k.labels ? m.text_height : 0;
    return slider_layout(all.right, all.bottom, k.vertical, m);
}

// Lays the control out again: the edit box to its place, the thumb to
// the value.
void relayout(HWND window, Vslider &k) {
    k.layout = layout_of(window, k);
    k.position = slider_thumb_for(k.layout, k.value, k.display_min, k.display_max, k.layout.vertical ? k.layout.track.y
                                                                                                      : k.layout.track.x);
    if (k.edit)
        KestroSetWindowPos(k.edit, nullptr, k.layout.edit.x, k.layout.edit.y, k.layout.edit.width, k.layout.edit.height,
                           SWP_NOZORDER);
}

void thumb_to_value(Vslider &k) {
    k.position = slider_thumb_for(k.layout, k.value, k.display_min, k.display_max, k.position);
}

Slider_range_set range_of(const Vslider &k) {
    return Slider_range_set{k.minimum, k.maximum, k.display_min, k.display_max, k.increment};
}

void store(HWND window, Vslider &k, double v, bool write) {
    k.value = v;
    thumb_to_value(k);
    if (write && k.target >= 0 && GV.mod_values) mod_level_set((uint32_t)k.target, (float)v);
    if (!k.writing_edit) show_value(k);  // a value being typed stays as typed
    KestroInvalidateRect(window, nullptr, 1);
}

// A linked group takes the new value of one member: the others named in
// its order take up the difference; what they cannot take the moved one
// keeps. The members' constants are written with their values.
bool group_take(HWND window, Vslider &k, double v) {
    auto g = Groups.find(k.group);
    if (g == Groups.end()) return false;
    Link_group &group = g->second;
    const auto at = std::find(group.members.begin(), group.members.end(), window);
    if (at == group.members.end()) return true;  // not a member: keeps its value
    const int moved = (int)(at - group.members.begin());
    std::vector<Group_member> values;
    for (HWND m : group.members) {
        const Vslider *s = slider_of(m);
        values.push_back(s ? Group_member{s->value, s->minimum, s->maximum} : Group_member{0, 0, 0});
    }
    group_take_value(values, moved, v, group.total, group.orders[(size_t)moved]);
    for (size_t i = 0; i < group.members.size(); i++)
        if (Vslider *s = slider_of(group.members[i]))
            if (s->value != values[i].value || group.members[i] == window)
                store(group.members[i], *s, values[i].value, true);
    return true;
}

// Takes a new value (held inside the range); a bound slider writes it into
// the constant and asks for a live run of the given code.
void take_value(HWND window, Vslider &k, double v, int live_code) {
    if (k.maximum > k.minimum) v = std::max(k.minimum, std::min(k.maximum, v));
    const bool changed = v != k.value;
    if (k.group && group_take(window, k, v)) {
        if (k.target >= 0 && GV.mod_values && (changed || live_code == LIVE_FULL))
            _do_inplace_sim(live_code, nullptr, (int)k.target, -1);
        return;
    }
    store(window, k, v, changed);
    if (k.target >= 0 && GV.mod_values && (changed || live_code == LIVE_FULL))
        _do_inplace_sim(live_code, nullptr, (int)k.target, -1);
}

// Moves a dragged thumb to the pointer (along the track) and takes the
// value it gives.
void drag_to(HWND window, Vslider &k, int along) {
    const int position = slider_drag_position(k.layout, along, k.drag_offset);
    double v = k.value;
    if (slider_value_for(k.layout, position, range_of(k), &v)) take_value(window, k, v, LIVE_DRAG);
    k.position = position;
    KestroInvalidateRect(window, nullptr, 1);
}

// The number typed in the edit box; false when it reads as none.
bool typed_value(const Vslider &k, double *out) {
    if (!k.edit) return false;
    char text[32] = {};
    get_window_text(k.edit, text, sizeof text);
    float v = NA;
    if (!text[0] || !_pstring2num(text, &v, 0) || v == NA) return false;
    *out = v;
    return true;
}

void write_at(HDC dc, const std::string &text, int x, int y, int align) {
    SIZE extent{};
    text_extent(dc, text.c_str(), (int)text.size(), &extent);
    const int left = align < 0 ? x : align > 0 ? x - extent.cx : x - extent.cx / 2;
    text_out(dc, left, y, text.c_str(), (int)text.size());
}

std::string end_label(const Vslider &k, bool high) {
    if (high ? k.has_high : k.has_low) return high ? k.high_label : k.low_label;
    if (k.has_low || k.has_high) return "";  // the other end has a label: this one shows none
    const char *t = _pretty_num(high ? k.display_max : k.display_min, 0, nullptr);
    return t ? t : "";
}

void paint_slider(HWND window, const Vslider &k) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    const RECT all = client_of(window);
    const int width = all.right, height = all.bottom;
    const Slider_layout &l = k.layout;
    fill_solid(dc, 0, 0, width, height,
               k.background == SK_NO_COLOUR ? KestroGetSysColor(COLOR_WINDOW) : (COLORREF)k.background);
    // The track, shaded; greyed out while a word's slider is bound to nothing.
    const bool live = k.target >= 0 || !k.for_word;
    fill_solid(dc, l.track.x, l.track.y, l.track.width, l.track.height,
               KestroGetSysColor(live ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    ButtonFace face;
    face.preparation = 2;
    face.content = 0;
    if (l.vertical)
        vbutton_draw(dc, l.thumb_x, k.position, l.thumb_width, l.thumb_height, k.dragging ? 1 : 0, face);
    else
        vbutton_draw(dc, k.position, l.thumb_y, l.thumb_width, l.thumb_height, k.dragging ? 1 : 0, face);
    if (k.labels) {
        KestroSetBkMode(dc, TRANSPARENT);
        KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
        HGDIOBJ old_font = k.font ? KestroSelectObject(dc, k.font) : nullptr;
        SIZE space{}, line{};
        KestroGetTextExtentPoint32(dc, L" ", 1, &space);
        KestroGetTextExtentPoint32(dc, L"0", 1, &line);
        if (l.vertical) {
            // The high end centred at the top, the low end just below the track.
            write_at(dc, end_label(k, true), width / 2, std::max(0, l.track.y - (int)line.cy), 0);
            write_at(dc, end_label(k, false), width / 2, l.track.y + l.track.height, 0);
        } else {
            // Both ends at the bottom, a space in from the edges.
            write_at(dc, end_label(k, false), space.cx, height - line.cy, -1);
            write_at(dc, end_label(k, true), width - space.cx, height - line.cy, 1);
        }
        if (old_font) KestroSelectObject(dc, old_font);
    }
    KestroEndPaint(window, &ps);
}

float float_at(LPARAM lparam) { return lparam ? *(const float *)lparam : 0.0f; }

void enable(Vslider &k, HWND window, bool on) {
    KestroEnableWindow(window, on ? 1 : 0);
    if (k.edit) KestroEnableWindow(k.edit, on ? 1 : 0);
}

void forget_group(HWND window, int group) {
    auto g = Groups.find(group);
    if (g == Groups.end()) return;
    auto &m = g->second.members;
    m.erase(std::remove(m.begin(), m.end(), window), m.end());
    if (m.empty()) Groups.erase(g);
}

}  // namespace

int vslider_link_group(const std::vector<HWND> &members, double total, const std::vector<std::vector<int>> &orders) {
    if (members.empty() || orders.size() != members.size()) return 0;
    for (HWND m : members)
        if (!slider_of(m)) return 0;
    const int id = ++Last_group;
    Groups[id] = Link_group{total, members, orders};
    for (HWND m : members) {
        Vslider *k = slider_of(m);
        if (k->group) forget_group(m, k->group);
        k->group = id;
    }
    return id;
}

LRESULT vslider_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) {
        Vslider k;
        const CREATESTRUCT *cs = (const CREATESTRUCT *)lparam;
        const uint32_t style = cs ? cs->style : 1;
        k.vertical = (style & 15) == 1;
        k.for_word = !cs || cs->hMenu == 0;
        Sliders[window] = k;
        HWND edit = KestroCreateWindowEx(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER | 0x80, 0, 0, 1, 1, window,
                                         SLIDER_EDIT_ID, nullptr, nullptr);
        Vslider *made = slider_of(window);
        if (!made) return 0;
        made->edit = edit;
        relayout(window, *made);
        show_value(*made);
        if (made->for_word) enable(*made, window, false);
        return 0;
    }
    Vslider *k = slider_of(window);
    if (!k) return message >= VSLIDER_SET_VALUE && message <= VSLIDER_BACKGROUND ? 0 : KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_DESTROY:
        if (k->group) forget_group(window, k->group);
        if (k->font) KestroDeleteObject(k->font);
        Sliders.erase(window);
        return 0;
    case WM_PAINT:
        paint_slider(window, *k);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        relayout(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_SETFONT:
        if (k->edit) KestroSendMessage(k->edit, WM_SETFONT, wparam, lparam);
        k->edit_font = (HFONT)wparam;
        relayout(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_COMMAND: {
        const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
        if (id != SLIDER_EDIT_ID || k->writing_edit) return 0;
        double v = 0;
        if (code == EN_CHANGE && !k->dragging && typed_value(*k, &v)) {
            // Typing moves the thumb; the text stays as typed until the
            // box is left.
            if (k->maximum > k->minimum) v = std::max(k->minimum, std::min(k->maximum, v));
            if (v != k->value) {
                const bool writing = k->writing_edit;
                k->writing_edit = true;
                if (!(k->group && group_take(window, *k, v))) store(window, *k, v, true);
                k->writing_edit = writing;
                KestroInvalidateRect(window, nullptr, 1);
            }
        } else if (code == EN_KILLFOCUS) {
            // The value held shows again (a typed one out of range comes
            // back into it) and a bound slider's run follows.
            show_value(*k);
            if (k->target >= 0 && GV.mod_values) _do_inplace_sim(LIVE_FULL, nullptr, (int)k->target, -1);
            KestroSendMessage(KestroGetParent(window), WM_COMMAND,
                              ((WPARAM)0x200 << 16) | (KestroGetDlgCtrlID(window) & 0xFFFF), (LPARAM)window);
        }
        return 0;
    }
    case VSLIDER_SET_VALUE:
        if (lparam)
            k->value = float_at(lparam);
        else if (k->target >= 0 && GV.mod_values)
            k->value = GV.mod_values[k->target];
        thumb_to_value(*k);
        show_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_GET_VALUE:
        if (lparam) *(float *)lparam = (float)k->value;
        return 1;
    case VSLIDER_MINIMUM:
    case VSLIDER_MAXIMUM:
        (message == VSLIDER_MINIMUM ? k->minimum : k->maximum) = float_at(lparam);
        (message == VSLIDER_MINIMUM ? k->display_min : k->display_max) = float_at(lparam);
        thumb_to_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_DISPLAY_MIN:
    case VSLIDER_DISPLAY_MAX:
        (message == VSLIDER_DISPLAY_MIN ? k->display_min : k->display_max) = float_at(lparam);
        thumb_to_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_INCREMENT:
        k->increment = float_at(lparam);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_SHOW_LABELS:
        k->labels = wparam != 0;
        relayout(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_FONT:
        if (k->font) KestroDeleteObject(k->font);
        k->font = (HFONT)wparam;
        if (k->edit && k->font) KestroSendMessage(k->edit, WM_SETFONT, (WPARAM)k->font, 0);
        relayout(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_GROUP:
        if (k->group && k->group != (int)wparam) forget_group(window, k->group);
        k->group = (int)wparam;
        return 1;
    case VSLIDER_NUMBER_FORMAT:
        k->plain_number = wparam != 0;
        show_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_LOW_LABEL:
    case VSLIDER_HIGH_LABEL: {
        const std::string text = lparam ? (const char *)lparam : "";
        if (message == VSLIDER_LOW_LABEL) k->low_label = text, k->has_low = true;
        else k->high_label = text, k->has_high = true;
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    }
    case VSLIDER_BIND:
        k->target = (long)lparam;
        if (k->target >= 0 && GV.mod_values) k->value = GV.mod_values[k->target];
        thumb_to_value(*k);
        if (k->for_word) enable(*k, window, k->target >= 0 && GV.mod_values);
        show_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_BACKGROUND:
        k->background = (uint32_t)lparam;
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case WM_LBUTTONDOWN: {
        if (EV.work_count.load() != 0 || (k->for_word && k->target < 0)) return 0;
        KestroSetFocus(window);
        KestroSetCapture(window);
        if (k->for_word) {
            // The diagram the press raised covers no live graph.
            RECT self{};
            if (KestroGetWindowRect(window, &self)) raise_live_followers(self);
        }
        const int x = (int16_t)(lparam & 0xFFFF), y = (int16_t)((lparam >> 16) & 0xFFFF);
        const int along = k->layout.vertical ? y : x;
        // A press on the thumb holds it where it was taken; a press beside
        // it brings the thumb's middle under the pointer.
        k->drag_offset = slider_on_thumb(k->layout, k->position, x, y)
                             ? along - k->position
                             : (k->layout.vertical ? k->layout.thumb_height : k->layout.thumb_width) / 2;
        k->dragging = true;
        drag_to(window, *k, along);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (k->dragging)
            drag_to(window, *k, k->layout.vertical ? (int16_t)((lparam >> 16) & 0xFFFF) : (int16_t)(lparam & 0xFFFF));
        return 0;
    case WM_LBUTTONUP:
        if (!k->dragging) return 0;
        KestroReleaseCapture();
        k->dragging = false;
        k->drag_offset = -1;
        // The value let go of gets a full run; the thumb stands at it.
        take_value(window, *k, k->value, LIVE_FULL);
        thumb_to_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_KEYDOWN: {
        const bool up = wparam == VK_UP || wparam == VK_RIGHT, down = wparam == VK_DOWN || wparam == VK_LEFT;
        if ((k->target >= 0 || !k->for_word) && (up || down))
            take_value(window, *k, vslider_step(k->value, k->minimum, k->maximum, k->increment, up ? 1 : -1),
                       LIVE_FULL);
        return 0;
    }
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}
