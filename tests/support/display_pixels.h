// Test support: the pixels the X display shows in a rectangle of the
// screen, read from the root window (what a user sees there).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

struct Display_pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row; empty when unread
    uint32_t at(int x, int y) const { return rgb[(size_t)y * width + x]; }
};

// The rectangle clipped to the screen; empty when the display cannot be read.
Display_pixels read_display(int x, int y, int width, int height);

// The share of the pixels whose colour is near red (a strong red, little
// green and blue).
double red_share(const Display_pixels &pixels);
