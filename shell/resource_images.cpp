// Bitmap, icon and cursor records described for the window layer.
#include "shell/resource_images.h"

#include <string.h>

#include "shell/resource_check.h"

bool describe_bitmap(const uint8_t *data, uint32_t length, bool stacked, Bitmap_description *out) {
    // The check comes first because the reads below use fixed offsets and sizes taken from the
    // data. On success the pointers in out lead into data, which must outlive them.
    if (!krf_check_dib(data, length, stacked).empty()) return false;
    const uint32_t table = dib_table_offset(data);
    out->width = (int)krf_word(data + 4);
    // A stacked image stores the colour rows and the mask as one height: an icon 32 pixels high is
    // stored as 64.
    out->height = (int)krf_word(data + 8) / (stacked ? 2 : 1);
    out->bpp = krf_half(data + 14);
    out->colours = (int)dib_colour_count(data);
    out->masks = krf_word(data + 16) == 3 ? data + 40 : nullptr;
    out->colour_table = data + table;
    out->bits = data + table + 4 * (uint32_t)out->colours;
    return true;
}

// Works in place on the caller's record and leaves it untouched when the check fails or the bitmap
// has more than 8 bits per pixel.
void put_toolbar_colours(uint8_t *data, uint32_t length, uint32_t face, uint32_t text) {
    Bitmap_description d;
    if (!describe_bitmap(data, length, false, &d) || d.bpp > 8) return;
    uint8_t *entry = data + (d.colour_table - data);
    for (int i = 0; i < d.colours && i < 16; i++, entry += 4) {
        uint32_t replacement;
        if (entry[0] == 192 && entry[1] == 192 && entry[2] == 192) replacement = face;
        else if (entry[0] == 0 && entry[1] == 0 && entry[2] == 0) replacement = text;
        else continue;
        // The replacement has blue in its high byte while the table stores blue first: 0x00F0C8A0
        // is written as F0, C8, A0.
        entry[0] = (uint8_t)(replacement >> 16);
        entry[1] = (uint8_t)(replacement >> 8);
        entry[2] = (uint8_t)replacement;
    }
}

namespace {

// The data of an image directory record of the kind (1 icon, 2 cursor).
bool directory(const uint8_t *record, uint32_t type, uint16_t kind, const uint8_t **data, uint32_t *length) {
    *data = record + 12;
    *length = krf_word(record + 4);
    // The type is compared before the check, and the kind is read only from a record that passed
    // it. The outputs are set even when the result is false.
    return krf_word(record) == type && krf_check_record(type, *data, *length, 0).empty() && krf_half(*data + 2) == kind;
}

}  // namespace

std::vector<Bitmap_description> icon_images(const uint8_t *record) {
    std::vector<Bitmap_description> images;
    const uint8_t *data;
    uint32_t length;
    if (!directory(record, RES_ICON, 1, &data, &length)) return images;
    for (uint32_t i = 0; i < krf_half(data + 4); i++) {
        // Directory entries of 16 bytes follow a 6-byte head, with the image offset at byte 12 of
        // each, so entry 1 has its offset at 34.
        uint32_t offset = krf_word(data + 6 + 16 * i + 12);
        Bitmap_description d;
        if (describe_bitmap(data + offset, length - offset, true, &d) && d.bpp > 1) images.push_back(d);
    }
    return images;
}

bool cursor_image(const uint8_t *record, Cursor_image *out) {
    const uint8_t *data;
    uint32_t length;
    if (!directory(record, RES_CURSOR, 2, &data, &length)) return false;
    for (uint32_t i = 0; i < krf_half(data + 4); i++) {
        const uint8_t *entry = data + 6 + 16 * i;
        // The first 16 x 16 entry decides: if its image proves unusable, the function fails
        // without trying later entries.
        if (entry[0] != 16 || entry[1] != 16) continue;
        uint32_t offset = krf_word(entry + 12);
        Bitmap_description d;
        if (!describe_bitmap(data + offset, length - offset, true, &d) || d.bpp != 1 || d.width != 16) return false;
        // The colour (XOR) mask follows the colour table; the AND mask is the second half of what follows it.
        const uint8_t *after = d.bits;
        uint32_t rest = (uint32_t)(data + length - after);
        // A row of 16 one-bit pixels is padded to 4 bytes, so 16 rows make 64 bytes a mask and 128
        // for both.
        if (rest < 128) return false;
        const uint8_t *and_mask = after + rest / 2;
        for (int row = 0; row < 16; row++) {
            memcpy(out->xor_mask + 4 * row, after + 4 * (15 - row), 4);
            memcpy(out->and_mask + 4 * row, and_mask + 4 * (15 - row), 4);
        }
        // A cursor's directory entry keeps the hot spot in the two fields where an icon's has
        // planes and bit count.
        out->hot_x = krf_half(entry + 4);
        out->hot_y = krf_half(entry + 6);
        return true;
    }
    return false;
}
