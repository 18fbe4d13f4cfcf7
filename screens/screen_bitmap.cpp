#include "screens/screen_bitmap.h"

#include <stdio.h>

#include "shell/resource_bitmap.h"
#include "shell/resource_images.h"
#include "winapi/winapi_gdi.h"

namespace {

constexpr size_t FILE_HEAD = 14;
constexpr size_t MOST_BYTES = 64u << 20;

uint32_t word_at(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

}  // namespace

Screen_picture::~Screen_picture() {
    if (bitmap) KestroDeleteObject(bitmap);
}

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

std::shared_ptr<Screen_picture> load_screen_picture(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= MOST_BYTES)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(f);
    Bitmap_file_view view;
    if (!read_bitmap_file(bytes.data(), bytes.size(), &view)) return nullptr;
    Bitmap_description d{view.width, view.height, view.colours, view.bits_per_pixel, nullptr, view.colour_table,
                         view.bits};
    auto picture = std::make_shared<Screen_picture>();
    picture->bitmap = bitmap_of_description(d);
    if (!picture->bitmap) return nullptr;
    picture->width = view.width;
    picture->height = view.height;
    return picture;
}

void draw_screen_picture(HDC dc, const Screen_picture &picture, int x, int y, int width, int height) {
    if (!picture.bitmap || width <= 0 || height <= 0) return;
    HDC memory = KestroCreateCompatibleDC(dc);
    if (!memory) return;
    HGDIOBJ old = KestroSelectObject(memory, picture.bitmap);
    KestroStretchBlt(dc, x, y, width, height, memory, 0, 0, picture.width, picture.height, SRCCOPY);
    KestroSelectObject(memory, old);
    KestroDeleteDC(memory);
}
