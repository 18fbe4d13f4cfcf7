// Images of the resource sources: XPM pictures turned into the bitmap,
// icon and cursor records of the language resource file.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct Xpm_picture {
    int width = 0, height = 0;
    std::vector<int32_t> colours;  // 0x00RRGGBB, or -1 for "None" (see-through)
    std::vector<uint8_t> pixels;   // colour index per pixel, rows top first
};

// Reads XPM text; false with the reason when it is not one we can use
// (at most 256 colours, "#RRGGBB" or "None" colours, one character per pixel
// or two).
bool xpm_read(const std::string &text, Xpm_picture *out, std::string *why);

// The data of a bitmap record (see-through pixels light grey, which the
// toolbar replaces by the button face), an icon record (one image with its
// mask) and a cursor record (16 x 16, black, white and see-through only).
std::vector<uint8_t> xpm_bitmap(const Xpm_picture &p);
std::vector<uint8_t> xpm_icon(const Xpm_picture &p);
bool xpm_cursor(const Xpm_picture &p, int hot_x, int hot_y, std::vector<uint8_t> *out, std::string *why);
