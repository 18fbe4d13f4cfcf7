// Pictures of BITMAP objects: a bitmap file ("BM", the file's size, the
// offset of the bits, then the bitmap's header, colours and bits) read with
// every size and offset checked, and drawn stretched into a box.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "winapi/winapi.h"

struct Screen_picture {
    int width = 0, height = 0;
    HBITMAP bitmap = nullptr;
    ~Screen_picture();
};

// The bitmap of a file's bytes: false when they are no bitmap file this
// program draws (too short, not "BM", a size beyond the bytes, a damaged
// header or bits, bit fields or more than 256 colours). Needs no window.
struct Bitmap_file_view {
    int width = 0, height = 0, bits_per_pixel = 0, colours = 0;
    const uint8_t *colour_table = nullptr, *bits = nullptr;
};
bool read_bitmap_file(const uint8_t *bytes, size_t size, Bitmap_file_view *out);

// Reads the file (at most 64 MiB) and makes its bitmap; null when it cannot
// be read or is no bitmap.
std::shared_ptr<Screen_picture> load_screen_picture(const std::string &path);
// Draws the picture stretched over the box.
void draw_screen_picture(HDC dc, const Screen_picture &picture, int x, int y, int width, int height);
