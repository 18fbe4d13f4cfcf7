/*
 * Reads a bitmap file into memory, makes a GDI bitmap from it and draws that stretched into a box;
 * the bitmap belongs to a shared Screen_picture and is deleted with its last reference.
 */
#include "screens/screen_bitmap.h"

#include <stdio.h>

#include "winapi/winapi_gdi.h"

namespace {

constexpr size_t MOST_BYTES = 64u << 20;

}  // namespace

Screen_picture::~Screen_picture() {
    if (bitmap) KestroDeleteObject(bitmap);
}

std::shared_ptr<Screen_picture> load_screen_picture(const std::string &path) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return nullptr;
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    size_t got;
    // Reading stops once more than MOST_BYTES are held; read_bitmap_file then judges what was
    // read.
    while ((got = fread(buffer, 1, sizeof buffer, f)) > 0 && bytes.size() <= MOST_BYTES)
        bytes.insert(bytes.end(), buffer, buffer + got);
    fclose(f);
    Bitmap_file_view view;
    if (!read_bitmap_file(bytes.data(), bytes.size(), &view)) return nullptr;
    auto picture = std::make_shared<Screen_picture>();
    picture->bitmap = bitmap_of_file_view(view);
    if (!picture->bitmap) return nullptr;
    picture->width = view.width;
    picture->height = view.height;
    return picture;
}

void draw_screen_picture(HDC dc, const Screen_picture &picture, int x, int y, int width, int height) {
    draw_bitmap_stretched(dc, picture.bitmap, x, y, width, height);
}
