// Remembered window positions and font requests. See window_positions.h.
#include "shell/window_positions.h"

#include <stdio.h>
#include <string.h>

#include "runtime/globals.h"
#include "runtime/settings.h"

// Turns window positions into settings text and back, one key per row, and turns a font
// description into a font request. The callers supply the windows through callbacks, so the row
// number is the only link between a key and its window, and the order of this table must match
// what the callbacks expect.
const char *const WINDOW_SPEC_KEYS[REMEMBERED_WINDOWS] = {"Control Dlg", "Subscript Dlg", "Sel History",
                                                          "Err History"};

std::string format_window_pos(const Window_pos &p) {
    char buf[96];
    snprintf(buf, sizeof buf, "%d-x=%d,y=%d,w=%d,h=%d", p.visible, p.left, p.top, p.width, p.height);
    return buf;
}

// *out is written only when all five numbers were read; on failure the caller's value is
// untouched.
bool parse_window_pos(const char *text, Window_pos *out) {
    Window_pos p;
    int used = 0;
    if (!text || sscanf(text, "%d-x=%d,y=%d,w=%d,h=%d%n", &p.visible, &p.left, &p.top, &p.width, &p.height, &used) != 5)
        return false;
    *out = p;
    return true;
}

void _read_window_positions(const std::function<void(int, const Window_pos &)> &open) {
    for (int row = 0; row < REMEMBERED_WINDOWS; row++) {
        Window_pos p;
        // The text is parsed from the shared GV.line_buf, so nothing that reuses that buffer may
        // come between the read and the parse.
        if (_get_profile_string(WINDOW_SPEC_KEYS[row], "") && parse_window_pos(GV.line_buf, &p)) open(row, p);
    }
}

int _write_window_positions(const std::function<bool(int, Window_pos *)> &position_of) {
    int r = 0;
    for (int row = 0; row < REMEMBERED_WINDOWS; row++) {
        Window_pos p;
        if (position_of(row, &p))
            r = _write_profile_string(WINDOW_SPEC_KEYS[row], format_window_pos(p).c_str());
        else
            r = _write_profile_string(WINDOW_SPEC_KEYS[row], nullptr);
    }
    return r;
}

Font_request font_request(const Font_desc &font, int percent) {
    Font_request f;
    int points = (int8_t)font.point_size;
    // Integer division drops the fraction: 9 points at 125 percent give 1125 / 100 = 11.
    f.height = percent && percent != 100 ? points * percent / 100 : points;
    f.weight = font.style & 1 ? 700 : 400;
    f.italic = font.style & 2;
    f.underline = font.style & 4;
    f.strike_out = font.style & 8;
    // Bit 32 wins when bits 16 and 32 are both set.
    f.escapement = font.style & 32 ? 2700 : font.style & 16 ? 900 : 0;
    f.face.assign(font.face, strnlen(font.face, sizeof font.face));
    return f;
}
