// Bitmaps of the language file made into window-layer bitmaps.
#include "shell/resource_bitmap.h"

#include <stdlib.h>

#include <memory>

#include "shell/resource_check.h"
#include "shell/resource_file.h"
#include "shell/resource_format.h"
#include "shell/resource_images.h"

// Makes a window-layer bitmap from a numbered record in three steps: the record is read into a
// buffer of its own, recoloured there, and described for bitmap_of_description, which fills the
// structure the window layer takes. The recolouring therefore leaves the loaded language file
// untouched, and the buffer is freed on every return.
HBITMAP create_resource_bitmap(int number) {
    std::unique_ptr<uint8_t, decltype(&free)> record((uint8_t *)vr_read_resource(number, RES_BITMAP), &free);
    if (!record) return nullptr;
    // The record's data follows its 12-byte head, whose second word is the data length.
    uint8_t *data = record.get() + 12;
    const uint32_t length = krf_word(record.get() + 4);
    put_toolbar_colours(data, length, KestroGetSysColor(COLOR_BTNFACE), KestroGetSysColor(COLOR_BTNTEXT));
    Bitmap_description d;
    // Bit-field bitmaps are not drawn by the window layer.
    if (!describe_bitmap(data, length, false, &d) || d.masks || d.colours > 256) return nullptr;
    return bitmap_of_description(d);
}

HBITMAP bitmap_of_description(const Bitmap_description &d) {
    BMDATA_INFO info{};
    info.width = d.width;
    info.height = d.height;
    // The index is a single byte, so 256 colours give 255, the largest that fits; without a colour
    // table it is 0.
    info.highest_index = (uint8_t)(d.colours > 0 ? d.colours - 1 : 0);
    info.bits_per_pixel = d.bpp;
    info.palette = d.colour_table;
    info.bits = d.bits;
    return v_create_bitmap_from_bits(&info);
}
