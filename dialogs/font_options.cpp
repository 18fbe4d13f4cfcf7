// Font, print and appearance option logic. See font_options.h.
#include "dialogs/font_options.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

std::vector<Font_family> Font_list;
const int Font_sizes[FONT_SIZE_COUNT] = {6, 7, 8, 9, 10, 11, 12, 14, 16, 18, 20, 24, 28, 32, 36, 48, 72};

// The binary search relies on the list already being sorted by strcmp order, and inserting at the
// found place keeps it so. A face met again is dropped, so the charset and kind of its first
// sighting stay.
void add_font_family(std::vector<Font_family> *list, const char *face, uint8_t charset, bool outline, bool printer) {
    if (!face || !*face) return;
    auto at = std::lower_bound(list->begin(), list->end(), face,
                               [](const Font_family &f, const char *name) { return strcmp(f.face.c_str(), name) < 0; });
    if (at != list->end() && at->face == face) return;
    Font_family f;
    f.face = face;
    f.charset = charset;
    // Outline is tested first, so a scalable font met among the printer's fonts gets 4, not 2.
    f.kind = outline ? 4 : printer ? 2 : 0;
    list->insert(at, f);
}

int font_choice_result(Font_desc *edited, const char *face, const char *size, uint8_t style, int32_t colour,
                       bool accepted) {
    if (!accepted) return 0;
    char *end;
    // strtol reads the leading number only, so "12 pt" counts as 12. With a null size, end stays
    // unset, which is why the next test checks size before comparing end.
    long points = size ? strtol(size, &end, 10) : 0;
    if (!face || !*face || !size || end == size || points <= 0) return 1;
    // Starting from a copy keeps the fields the chooser does not offer, and leaves *edited whole
    // until the new values are complete.
    Font_desc chosen = *edited;
    snprintf(chosen.face, sizeof chosen.face, "%.31s", face);
    // The size is held in a byte, so 300 becomes 255 instead of wrapping to 44.
    chosen.point_size = (uint8_t)std::min(points, 255L);
    chosen.style = style;
    chosen.colour = colour;
    // The comparison uses the stored forms, after the face is cut to 31 bytes and the size is
    // capped, so differences lost in storing do not count as a change.
    bool changed = strcmp(chosen.face, edited->face) != 0 || chosen.point_size != edited->point_size ||
                   chosen.style != edited->style || chosen.colour != edited->colour;
    *edited = chosen;
    return changed ? 2 : 1;
}

// The first "- " divides label from font: "Title - Sans" with "Serif 9" gives "Title - Serif 9".
std::string font_button_text(const std::string &button, const std::string &font_text) {
    size_t dash = button.find("- ");
    if (dash == std::string::npos) return button;
    return button.substr(0, dash + 2) + font_text;
}

std::string font_button_font(const std::string &button) {
    size_t dash = button.find("- ");
    return dash == std::string::npos ? std::string() : button.substr(dash + 2);
}

double shown_length(double inches, bool centimetres) { return centimetres ? inches * 2.54 : inches; }
double inches_of(double shown, bool centimetres) { return centimetres ? shown / 2.54 : shown; }

// The two keep flags matter only for PRINT_SIZE, where both together give 3; the other choices
// ignore them.
unsigned char print_scaling_bits(Print_scaling choice, bool keep_width, bool keep_height) {
    switch (choice) {
    case PRINT_SIZE:
        return (unsigned char)((keep_width ? 1 : 0) | (keep_height ? 2 : 0));
    case PRINT_FIT_WIDTH:
        return 4;
    case PRINT_FIT_PAGE:
        return 8;
    default:
        return 16;
    }
}

// Lower bits win when several are set: 5 reads as PRINT_SIZE, 12 as PRINT_FIT_WIDTH.
Print_scaling print_scaling_of(unsigned char bits) {
    if (bits & 3) return PRINT_SIZE;
    if (bits & 4) return PRINT_FIT_WIDTH;
    if (bits & 8) return PRINT_FIT_PAGE;
    return PRINT_PERCENT;
}

void apply_appearance(unsigned char graphics[4], bool smooth, int line, bool dashed, int markers) {
    // Smooth replaces the whole byte, whereas unchecked keeps bits 0 to 5. The line bits must
    // therefore be set after this loop.
    for (int i = 0; i < 3; i++) graphics[i] = smooth ? 0xC0 : (unsigned char)(graphics[i] & ~0xC0);
    graphics[3] = (unsigned char)markers;
    for (int i = 0; i < 3; i++) {
        graphics[i] &= (unsigned char)~0x0F;
        // The low four bits were just cleared, so old line settings cannot mix in. Smooth, medium
        // and dashed together give 0xC0 | 1 | 8, which is 0xC9.
        graphics[i] |= (unsigned char)((line == 2 || line == 1 ? line : 0) | (dashed ? 8 : 0));
    }
}

std::string font_description(const Font_desc &font) {
    // The bounded length copes with a face that fills its array without a terminating zero.
    std::string text(font.face, strnlen(font.face, sizeof font.face));
    if (text.empty()) text = "?";
    if (font.point_size) text += " " + std::to_string(font.point_size) + " pt";
    static const char *const words[] = {" bold", " italic", " underlined", " struck out", " vertical"};
    for (int bit = 0; bit < 5; bit++)
        if (font.style & (1 << bit)) text += words[bit];
    return text;
}
