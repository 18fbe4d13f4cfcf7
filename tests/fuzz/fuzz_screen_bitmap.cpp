// Fuzz target: the bytes of a screen's picture file checked as a bitmap
// file, and every row of the bits it finds read.
#include <stddef.h>
#include <stdint.h>

#include "screens/screen_bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Bitmap_file_view view;
    if (!read_bitmap_file(data, size, &view)) return 0;
    const size_t row = ((size_t)view.width * (size_t)view.bits_per_pixel + 31) / 32 * 4;
    unsigned sum = 0;
    for (int y = 0; y < view.height; y++) sum += view.bits[(size_t)y * row + row - 1];
    for (int c = 0; c < view.colours; c++) sum += view.colour_table[4 * c + 3];
    return (int)(sum & 0);
}
