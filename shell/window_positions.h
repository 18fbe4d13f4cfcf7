// Windows that remember where they were between runs of the program (the
// control panel, the subscript control, the selection window, the
// console): their settings values, read back at start-up and written at
// exit; and the font a font description asks the window layer for.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>

#include "shell/text_forms.h"

struct Window_pos {
    int visible, left, top, width, height;
};

constexpr int REMEMBERED_WINDOWS = 4;
// The settings keys, in table order.
extern const char *const WINDOW_SPEC_KEYS[REMEMBERED_WINDOWS];

// "%d-x=%d,y=%d,w=%d,h=%d"; parsing needs all five numbers.
std::string format_window_pos(const Window_pos &pos);
bool parse_window_pos(const char *text, Window_pos *out);

// Calls open(row, position) for each remembered window whose key holds a
// whole position in the loaded settings.
void _read_window_positions(const std::function<void(int row, const Window_pos &)> &open);
// For each row: the position of a window that exists (true), else the key
// is deleted. The last settings write's result.
int _write_window_positions(const std::function<bool(int row, Window_pos *)> &position_of);

// What create_font asks the window layer for.
struct Font_request {
    int height;          // points, scaled by percent unless 0 or 100
    int weight;          // 700 bold, else 400
    bool italic, underline, strike_out;
    int escapement;      // tenths of a degree: 2700, 900 or 0
    std::string face;
};
Font_request font_request(const Font_desc &font, int percent);
