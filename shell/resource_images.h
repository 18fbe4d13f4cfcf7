// Bitmaps, icons and cursors of the language resource file described for
// the window layer's creators: sizes, colour tables, pixels and masks, with
// the toolbar's system colours put in.
#pragma once

#include <stdint.h>

#include <vector>

struct Bitmap_description {
    int width, height, colours, bpp;
    const uint8_t *masks;         // the three bit-field masks, null unless compression 3
    const uint8_t *colour_table;  // blue, green, red, reserved per entry
    const uint8_t *bits;          // rows bottom first
};

// A bitmap's data (the record without its head); stacked for icon and
// cursor images, whose stored height counts the mask too. False when the
// data are not a sound bitmap.
bool describe_bitmap(const uint8_t *data, uint32_t length, bool stacked, Bitmap_description *out);

// The toolbar's colours: among the first 16 entries of the colour table of
// a bitmap of 8 bits per pixel or fewer, light grey becomes the button
// face and black the button text (both 0x00BBGGRR).
void put_toolbar_colours(uint8_t *data, uint32_t length, uint32_t face, uint32_t text);

// The colour images of an icon record (head and data) of more than one bit
// per pixel, in directory order, each at half its stored height.
std::vector<Bitmap_description> icon_images(const uint8_t *record);

// The 16 x 16 image of a cursor record (head and data), its masks turned
// top row first. False when the record has no such image.
struct Cursor_image {
    int hot_x, hot_y;
    uint8_t and_mask[64], xor_mask[64];
};
bool cursor_image(const uint8_t *record, Cursor_image *out);
