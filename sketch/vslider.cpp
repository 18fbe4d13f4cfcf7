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
#include "sketch/slider_group.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"

namespace {

constexpr int EDIT_ID = 100;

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
    int group = 0;
    bool writing_edit = false;   // the edit box is being filled: its change is ours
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

// The value box: the edit box's place at the bottom of the control.
RECT value_box(HWND window) {
    const RECT all = client_of(window);
    return RECT{1, std::max(0, (int)all.bottom - VSLIDER_BOX - 1), std::max(2, (int)all.right - 1),
                std::max(1, (int)all.bottom - 1)};
}

void place_edit(HWND window, const Vslider &k) {
    if (!k.edit) return;
    const RECT b = value_box(window);
    KestroSetWindowPos(k.edit, nullptr, b.left, b.top, b.right - b.left, b.bottom - b.top, SWP_NOZORDER);
}

// The height of a vertical slider's end labels, which its track leaves
// free above and below it; 0 without labels.
int label_room(HWND window, const Vslider &k) {
    if (!k.vertical || !k.labels || !k.edit) return 0;
    HDC dc = KestroGetDC(window);
    if (!dc) return 0;
    HGDIOBJ old = k.font ? KestroSelectObject(dc, k.font) : nullptr;
    SIZE extent{};
    KestroGetTextExtentPoint32(dc, L"0", 1, &extent);
    if (old) KestroSelectObject(dc, old);
    KestroReleaseDC(window, dc);
    return (int)extent.cy;
}

int thumb_at(HWND window, const Vslider &k) {
    const RECT all = client_of(window);
    return k.vertical ? vslider_thumb_y(k.value, k.display_min, k.display_max, all.bottom, label_room(window, k))
                      : hslider_thumb_x(k.value, k.display_min, k.display_max, all.right);
}

double value_at(HWND window, const Vslider &k, LPARAM point) {
    const RECT all = client_of(window);
    const int x = (int16_t)(point & 0xFFFF), y = (int16_t)((point >> 16) & 0xFFFF);
    const double v = k.vertical ? vslider_value_at(y, k.display_min, k.display_max, k.increment, all.bottom,
                                                   label_room(window, k))
                                : hslider_value_at(x, k.display_min, k.display_max, k.increment, all.right);
    return std::max(k.minimum, std::min(k.maximum, v));
}

void store(HWND window, Vslider &k, double v, bool write) {
    k.value = v;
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
    std::wstring wide(text.begin(), text.end());
    SIZE extent{};
    KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &extent);
    const int left = align < 0 ? x : align > 0 ? x - extent.cx : x - extent.cx / 2;
    KestroTextOut(dc, left, y, wide.c_str(), (int)wide.size());
}

std::string end_label(const Vslider &k, bool high) {
    if (high ? k.has_high : k.has_low) return high ? k.high_label : k.low_label;
    if (k.has_low || k.has_high) return "";  // the other end has a label: this one shows none
    const char *t = _pretty_num(high ? k.display_max : k.display_min, 0, nullptr);
    return t ? t : "";
}

void paint(HWND window, const Vslider &k) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    const RECT all = client_of(window);
    const int width = all.right, height = all.bottom;
    HBRUSH back = KestroCreateSolidBrush(k.background == SK_NO_COLOUR ? KestroGetSysColor(COLOR_WINDOW) : k.background);
    KestroFillRect(dc, &all, back);
    KestroDeleteObject(back);
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    // The track, shaded; greyed out while the slider is bound to nothing.
    const bool live = k.target >= 0 || !k.for_word;
    HBRUSH shadow = KestroCreateSolidBrush(KestroGetSysColor(live ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(k.dragging ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    HGDIOBJ old_brush = KestroSelectObject(dc, shadow);
    const int at = thumb_at(window, k);
    if (k.vertical) {
        Vslider_track t = vslider_track(height, label_room(window, k));
        KestroRectangle(dc, width / 2 - 3, t.top - VSLIDER_THUMB / 2, width / 2 + 3, t.bottom + VSLIDER_THUMB / 2);
        KestroSelectObject(dc, face);
        KestroRectangle(dc, 2, at - VSLIDER_THUMB / 2, width - 2, at + VSLIDER_THUMB / 2);
    } else {
        // Track and thumb share the room above the value box.
        const int room = std::max(6, height - VSLIDER_BOX - 2);
        KestroRectangle(dc, VSLIDER_MARGIN - VSLIDER_THUMB / 2, room / 2 - 3,
                        width - VSLIDER_MARGIN + VSLIDER_THUMB / 2, room / 2 + 3);
        KestroSelectObject(dc, face);
        KestroRectangle(dc, at - VSLIDER_THUMB / 2, 2, at + VSLIDER_THUMB / 2, room);
    }
    // The ends' values or labels beside the value box, where it leaves room.
    if (k.labels && k.edit) {
        KestroSetBkMode(dc, TRANSPARENT);
        KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
        if (k.font) KestroSelectObject(dc, k.font);
        const RECT box = value_box(window);
        if (!k.vertical) {
            write_at(dc, end_label(k, false), 2, box.top, -1);
            write_at(dc, end_label(k, true), width - 2, box.top, 1);
        } else {
            // The high end centred at the top, the low end just below the
            // track, above the value box.
            const Vslider_track t = vslider_track(height, label_room(window, k));
            write_at(dc, end_label(k, true), width / 2, 1, 0);
            write_at(dc, end_label(k, false), width / 2, t.bottom + VSLIDER_THUMB / 2 + 1, 0);
        }
    }
    KestroSelectObject(dc, old_brush);
    KestroSelectObject(dc, old_pen);
    KestroDeleteObject(shadow);
    KestroDeleteObject(face);
    KestroEndPaint(window, &ps);
}

float float_at(LPARAM lparam) { return lparam ? *(const float *)lparam : 0.0f; }

void enable(Vslider &k, HWND window, bool on) {
    KestroEnableWindow(window, on ? 1 : 0);
    if (k.edit) KestroEnableWindow(k.edit, on ? 1 : 0);
}

// The edit box's value shrinks to fit beside the end labels of a
// horizontal slider: 12 characters at most, centred.
void fit_edit(HWND window, Vslider &k) {
    place_edit(window, k);
    if (!k.edit || k.vertical || !k.labels) return;
    RECT b = value_box(window);
    const int twelve = 12 * 7, wide = b.right - b.left;
    if (wide > twelve + 40) {
        const int left = b.left + (wide - twelve) / 2;
        KestroSetWindowPos(k.edit, nullptr, left, b.top, twelve, b.bottom - b.top, SWP_NOZORDER);
    }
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
                                         EDIT_ID, nullptr, nullptr);
        Vslider *made = slider_of(window);
        if (!made) return 0;
        made->edit = edit;
        place_edit(window, *made);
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
        paint(window, *k);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_SIZE:
        fit_edit(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_SETFONT:
        if (k->edit) KestroSendMessage(k->edit, WM_SETFONT, wparam, lparam);
        KestroInvalidateRect(window, nullptr, 1);
        return 0;
    case WM_COMMAND: {
        const int id = (int)(wparam & 0xFFFF), code = (int)((wparam >> 16) & 0xFFFF);
        if (id != EDIT_ID || k->writing_edit) return 0;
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
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_DISPLAY_MIN:
    case VSLIDER_DISPLAY_MAX:
        (message == VSLIDER_DISPLAY_MIN ? k->display_min : k->display_max) = float_at(lparam);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_INCREMENT:
        k->increment = float_at(lparam);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_SHOW_LABELS:
        k->labels = wparam != 0;
        fit_edit(window, *k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_FONT:
        if (k->font) KestroDeleteObject(k->font);
        k->font = (HFONT)wparam;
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
        if (k->for_word) enable(*k, window, k->target >= 0 && GV.mod_values);
        show_value(*k);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_BACKGROUND:
        k->background = (uint32_t)lparam;
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case WM_LBUTTONDOWN:
        if (EV.work_count.load() != 0 || (k->for_word && k->target < 0)) return 0;
        KestroSetFocus(window);
        KestroSetCapture(window);
        k->dragging = true;
        take_value(window, *k, value_at(window, *k, lparam), LIVE_DRAG);
        return 0;
    case WM_MOUSEMOVE:
        if (k->dragging) take_value(window, *k, value_at(window, *k, lparam), LIVE_DRAG);
        return 0;
    case WM_LBUTTONUP:
        if (!k->dragging) return 0;
        KestroReleaseCapture();
        k->dragging = false;
        // The value let go of gets a full run.
        take_value(window, *k, k->value, LIVE_FULL);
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
