#include "shell/bitmap_file.h"

#include <utility>
#include <vector>

#include "shell/resource_bitmap.h"
#include "shell/resource_images.h"
#include "winapi/winapi_gdi.h"

namespace {

constexpr size_t FILE_HEAD = 14;
constexpr size_t MOST_BYTES = 64u << 20;

uint32_t word_at(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

bool read_bitmap_file(const uint8_t *bytes, size_t size, Bitmap_file_view *out) {
    if (!bytes || size <= FILE_HEAD || size > MOST_BYTES || bytes[0] != 'B' || bytes[1] != 'M') return false;
    // The size the file gives is what is read: it may not run past the bytes.
    const uint32_t stated = word_at(bytes + 2);
    if (stated <= FILE_HEAD || stated > size) return false;
    Bitmap_description d;
    if (!describe_bitmap(bytes + FILE_HEAD, stated - (uint32_t)FILE_HEAD, false, &d)) return false;
    if (d.masks || d.colours > 256 || d.width <= 0 || d.height <= 0) return false;
    if (d.bpp != 1 && d.bpp != 4 && d.bpp != 8 && d.bpp != 24) return false;  // the depths drawn
    // The bits start where the file says when that is inside it and after
    // the colours (some writers leave a gap).
    const uint32_t bits_at = word_at(bytes + 10);
    const size_t described = (size_t)(d.bits - bytes);
    const uint8_t *bits = d.bits;
    if (bits_at > described && bits_at < stated) {
        const size_t row = ((size_t)d.width * (size_t)d.bpp + 31) / 32 * 4;
        if ((size_t)bits_at + row * (size_t)d.height <= stated) bits = bytes + bits_at;
    }
    *out = Bitmap_file_view{d.width, d.height, d.bpp, d.colours, d.colour_table, bits};
    return true;
}

HBITMAP bitmap_of_file_view(const Bitmap_file_view &view) {
    Bitmap_description d{view.width, view.height, view.colours, view.bits_per_pixel, nullptr, view.colour_table,
                         view.bits};
    if (view.bits_per_pixel != 24) return bitmap_of_description(d);
    // A file keeps each pixel as blue, green, red; the window layer takes
    // red, green, blue.
    const size_t row = ((size_t)view.width * 24 + 31) / 32 * 4;
    std::vector<uint8_t> turned(view.bits, view.bits + row * (size_t)view.height);
    for (size_t y = 0; y < (size_t)view.height; y++)
        for (size_t x = 0; x < (size_t)view.width; x++) std::swap(turned[y * row + 3 * x], turned[y * row + 3 * x + 2]);
    d.bits = turned.data();
    return bitmap_of_description(d);
}

void draw_bitmap_stretched(HDC dc, HBITMAP bitmap, int x, int y, int width, int height) {
    if (bitmap && width > 0 && height > 0) kestro_draw_bitmap(dc, bitmap, x, y, width, height);
}
