// Screen geometry and the focus cycle.
#include "screens/screen_layout.h"

#include <ctype.h>

// Turns an object's position and size into a pixel rectangle in the client area and picks the next
// object to take the focus. The control, gauge, window and text boxes all start from object_box,
// which leaves a missing width or height at 0, and then fill the gaps in their own way. The focus
// functions use no geometry, just object types and screen order.
Screen_box object_box(const CustomScreen &screen, const ScreenObject &o, int cw, int ch) {
    if (screen.pixel_pos) return {o.x, o.y, o.width > 0 ? o.width : 0, o.height > 0 ? o.height : 0};
    // The product is taken in 64 bits, as 1000000 times a window width overflows an int. Fractions
    // are cut: 25 percent of 810 gives 202.
    auto part = [](int64_t v, int size) { return (int)(v * size / 100); };
    return {part(o.x, cw), part(o.y, ch), o.width > 0 ? part(o.width, cw) : 0, o.height > 0 ? part(o.height, ch) : 0};
}

Screen_box control_box(const CustomScreen &screen, const ScreenObject &o, int cw, int ch, int text_width,
                       int char_width, int text_height) {
    Screen_box b = object_box(screen, o, cw, ch);
    if (b.height <= 0) b.height = text_height + 2 * 2 + 4;
    if (b.width <= 0) {
        switch (o.type) {
        case SO_RADIOVAR: case SO_RADIO1VAR: case SO_SWITCHVAR: case SO_BUTTON: b.width = text_width + 20; break;
        default: b.width = 15 * char_width; break;
        }
    }
    // The shift needs the final width, so it follows the defaults: x 400 and width 150 give 325
    // for C and 250 for R.
    if (o.type != SO_SLIDEVAR) {
        const int key = toupper(o.key);
        if (key == 'B' || key == 'C' || key == 'D') b.x -= b.width / 2;
        else if (key == 'Q' || key == 'R' || key == 'S') b.x -= b.width;
    }
    return b;
}

Screen_box gauge_box(const CustomScreen &screen, const ScreenObject &o, int cw, int ch) {
    constexpr int DEFAULT_SIDE = 100;
    Screen_box b = object_box(screen, o, cw, ch);
    if (b.width <= 0 && b.height <= 0) b.width = b.height = DEFAULT_SIDE;
    if (b.width <= 0) b.width = b.height;
    if (b.height <= 0) b.height = b.width;
    return b;
}

bool is_window_object(int type) { return type == SO_SKETCH || type == SO_TOOL || type == SO_WIPTOOL; }

Screen_box window_object_box(const CustomScreen &screen, const ScreenObject &o, int cw, int ch) {
    Screen_box b = object_box(screen, o, cw, ch);
    if (b.width <= 0) b.width = cw - b.x;
    if (b.height <= 0) b.height = ch - b.y;
    if (b.width < 1) b.width = 1;
    if (b.height < 1) b.height = 1;
    return b;
}

bool text_place(const CustomScreen &screen, const ScreenObject &o, int cw, int ch, int tw, int th, Screen_box *out) {
    Screen_box b = object_box(screen, o, cw, ch);
    if (b.width > 0 && b.height > 0) {
        *out = b;
        return true;
    }
    Screen_box t{b.x, b.y, tw, th};
    const int key = toupper(o.key);
    // A missing width counts as 0, so x itself becomes the centre: x 200 with a 60 pixel text
    // gives 170, while a box width of 100 gives 220.
    if (key == 'C') t.x = b.x + (b.width - tw) / 2;
    else if (key == 'R') t.x = b.x + b.width - tw;
    if (b.width <= 0 && b.height > 0) t.y = b.y + b.height / 2 - th / 2;
    *out = t;
    return false;
}

bool focusable_type(int type, bool buttons_too) {
    switch (type) {
    case SO_MODVAR: case SO_DATEVAR: case SO_EDATEVAR: case SO_SLIDEVAR: case SO_RADIO1VAR: case SO_LISTVAR:
    case SO_MODTABLE: case SO_SWITCHVAR: case SO_MODRUNNAME: return true;
    case SO_BUTTON: return buttons_too;
    default: return false;
    }
}

uint32_t next_focus(const std::vector<std::pair<uint32_t, int>> &objects, uint32_t current, bool back,
                    bool buttons_too) {
    std::vector<uint32_t> cycle;
    int at = -1;
    for (const auto &o : objects) {
        // With focusable 5, plain 8 and focusable 11, current 8 gives 0, the place of 5: forward
        // leads to 11, back to 5.
        if (o.first == current) at = (int)cycle.size() - (focusable_type(o.second, buttons_too) ? 0 : 1);
        if (focusable_type(o.second, buttons_too)) cycle.push_back(o.first);
    }
    if (cycle.empty()) return 0;
    const int n = (int)cycle.size();
    if (current == 0 || at < -1) return cycle[0];
    // at: the index of current in the cycle, or of the last focusable
    // object before it when current takes no focus itself.
    const bool on_current = at >= 0 && at < n && cycle[(size_t)at] == current;
    if (back) {
        int i = on_current ? at - 1 : at;
        // The remainder of a negative number is negative, so n is added: -1 of 3 becomes 2, the
        // last.
        return cycle[(size_t)((i % n + n) % n)];
    }
    int i = at + 1;
    return cycle[(size_t)(i % n)];
}
