// The vertical slider of windowed words ("Kestro_vslider"): a track with a
// thumb and, below it, a box showing the value. Bound to a constant it
// writes every new value into the working copy of the constants and asks
// the live thread for a run: paced ones while the thumb is dragged, a full
// one when it is let go or stepped with the arrow keys. Unbound it stays
// disabled. It is set up through private messages (see sketch_window.h).
#include <string.h>

#include <map>
#include <string>

#include "engine/run_inputs.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "shell/live_sim.h"
#include "model/store/sketch_records.h"
#include "sketch/sketch_window.h"
#include "sketch/windowed_words.h"

namespace {

struct Vslider {
    double minimum = 0, maximum = 100, increment = 0, value = 10;
    long target = -1;            // value offset of the bound constant; -1 none
    uint32_t background = SK_NO_COLOUR;
    bool labels = false, dragging = false;
};

// UI thread only, like every window message.
std::map<HWND, Vslider> Sliders;

Vslider *slider_of(HWND window) {
    auto it = Sliders.find(window);
    return it == Sliders.end() ? nullptr : &it->second;
}

int client_height(HWND window) {
    RECT r{};
    KestroGetClientRect(window, &r);
    return r.bottom - r.top;
}

// Takes a new value (held inside the range); a bound slider writes it into
// the constant and asks for a live run of the given code.
void take_value(HWND window, Vslider &k, double v, int live_code) {
    if (k.maximum > k.minimum) v = std::max(k.minimum, std::min(k.maximum, v));
    const bool changed = v != k.value;
    k.value = v;
    if (k.target >= 0 && GV.mod_values) {
        if (changed) mod_level_set((uint32_t)k.target, (float)v);
        if (changed || live_code == LIVE_FULL) _do_inplace_sim(live_code, nullptr, (int)k.target, -1);
    }
    KestroInvalidateRect(window, nullptr, 1);
}

void write_centred(HDC dc, const std::string &text, const RECT &r) {
    std::wstring wide(text.begin(), text.end());
    SIZE extent{};
    KestroGetTextExtentPoint32(dc, wide.c_str(), (int)wide.size(), &extent);
    KestroTextOut(dc, r.left + (r.right - r.left - extent.cx) / 2, r.top + (r.bottom - r.top - extent.cy) / 2,
                  wide.c_str(), (int)wide.size());
}

void paint(HWND window, const Vslider &k) {
    PAINTSTRUCT ps;
    HDC dc = KestroBeginPaint(window, &ps);
    if (!dc) return;
    RECT all{};
    KestroGetClientRect(window, &all);
    const int width = all.right, height = all.bottom;
    HBRUSH back = KestroCreateSolidBrush(k.background == SK_NO_COLOUR ? KestroGetSysColor(COLOR_WINDOW) : k.background);
    KestroFillRect(dc, &all, back);
    KestroDeleteObject(back);
    HGDIOBJ old_pen = KestroSelectObject(dc, KestroGetStockObject(BLACK_PEN));
    // The track, shaded; greyed out while the slider is bound to nothing.
    Vslider_track t = vslider_track(height);
    HBRUSH shadow = KestroCreateSolidBrush(KestroGetSysColor(k.target >= 0 ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    HGDIOBJ old_brush = KestroSelectObject(dc, shadow);
    KestroRectangle(dc, width / 2 - 3, t.top - VSLIDER_THUMB / 2, width / 2 + 3, t.bottom + VSLIDER_THUMB / 2);
    // The thumb: a button across the width, darker while held.
    const int y = vslider_thumb_y(k.value, k.minimum, k.maximum, height);
    HBRUSH face = KestroCreateSolidBrush(KestroGetSysColor(k.dragging ? COLOR_BTNSHADOW : COLOR_BTNFACE));
    KestroSelectObject(dc, face);
    KestroRectangle(dc, 2, y - VSLIDER_THUMB / 2, width - 2, y + VSLIDER_THUMB / 2);
    // The value box.
    KestroSelectObject(dc, KestroGetStockObject(WHITE_BRUSH));
    RECT box{1, height - VSLIDER_BOX - 1, width - 1, height - 1};
    KestroRectangle(dc, box.left, box.top, box.right, box.bottom);
    KestroSetBkMode(dc, TRANSPARENT);
    KestroSetTextColor(dc, KestroGetSysColor(COLOR_BTNTEXT));
    const char *text = _pretty_num(k.value, 0, nullptr);
    write_centred(dc, text ? text : "", box);
    KestroSelectObject(dc, old_brush);
    KestroSelectObject(dc, old_pen);
    KestroDeleteObject(shadow);
    KestroDeleteObject(face);
    KestroEndPaint(window, &ps);
}

float float_at(LPARAM lparam) { return lparam ? *(const float *)lparam : 0.0f; }

}  // namespace

LRESULT vslider_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_CREATE) {
        Sliders[window] = Vslider{};
        return 0;
    }
    Vslider *k = slider_of(window);
    if (!k) return message >= VSLIDER_SET_VALUE && message <= VSLIDER_BACKGROUND ? 0 : KestroDefWindowProc(window, message, wparam, lparam);
    switch (message) {
    case WM_DESTROY:
        Sliders.erase(window);
        return 0;
    case WM_PAINT:
        paint(window, *k);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case VSLIDER_SET_VALUE:
        if (lparam)
            k->value = float_at(lparam);
        else if (k->target >= 0 && GV.mod_values)
            k->value = GV.mod_values[k->target];
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_GET_VALUE:
        if (lparam) *(float *)lparam = (float)k->value;
        return 1;
    case VSLIDER_MINIMUM:
    case VSLIDER_MAXIMUM:
    case VSLIDER_INCREMENT:
        (message == VSLIDER_MINIMUM ? k->minimum : message == VSLIDER_MAXIMUM ? k->maximum : k->increment) =
            float_at(lparam);
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_SHOW_LABELS:
        k->labels = wparam != 0;
        return 1;
    case VSLIDER_BIND:
        k->target = (long)lparam;
        if (k->target >= 0 && GV.mod_values) k->value = GV.mod_values[k->target];
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case VSLIDER_BACKGROUND:
        k->background = (uint32_t)lparam;
        KestroInvalidateRect(window, nullptr, 1);
        return 1;
    case WM_LBUTTONDOWN:
        if (k->target < 0) return 0;
        KestroSetFocus(window);
        KestroSetCapture(window);
        k->dragging = true;
        take_value(window, *k, vslider_value_at((int16_t)(lparam >> 16), k->minimum, k->maximum, k->increment,
                                                client_height(window)),
                   LIVE_DRAG);
        return 0;
    case WM_MOUSEMOVE:
        if (k->dragging)
            take_value(window, *k, vslider_value_at((int16_t)(lparam >> 16), k->minimum, k->maximum, k->increment,
                                                    client_height(window)),
                       LIVE_DRAG);
        return 0;
    case WM_LBUTTONUP:
        if (!k->dragging) return 0;
        KestroReleaseCapture();
        k->dragging = false;
        // The value let go of gets a full run.
        take_value(window, *k, k->value, LIVE_FULL);
        return 0;
    case WM_KEYDOWN:
        if (k->target >= 0 && (wparam == VK_UP || wparam == VK_DOWN))
            take_value(window, *k, vslider_step(k->value, k->minimum, k->maximum, k->increment, wparam == VK_UP ? 1 : -1),
                       LIVE_FULL);
        return 0;
    default:
        return KestroDefWindowProc(window, message, wparam, lparam);
    }
}
