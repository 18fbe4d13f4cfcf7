// Bitmap files ("BM", the file's size, the offset of the bits, then the
// bitmap's header, colours and bits) read with every size and offset
// checked, made into window-layer bitmaps and drawn stretched into a box.
// Pictures of custom screens and pictures in diagrams use them.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "winapi/winapi.h"

// The bitmap of a file's bytes: false when they are no bitmap file this
// program draws (too short, not "BM", a size beyond the bytes, a damaged
// header or bits, bit fields or more than 256 colours). Needs no window.
struct Bitmap_file_view {
    int width = 0, height = 0, bits_per_pixel = 0, colours = 0;
    const uint8_t *colour_table = nullptr, *bits = nullptr;
};
bool read_bitmap_file(const uint8_t *bytes, size_t size, Bitmap_file_view *out);

// A window-layer bitmap of the view (delete it with KestroDeleteObject);
// null when it cannot be made.
HBITMAP bitmap_of_file_view(const Bitmap_file_view &view);

// Draws the bitmap stretched over the box.
void draw_bitmap_stretched(HDC dc, HBITMAP bitmap, int x, int y, int width, int height);
