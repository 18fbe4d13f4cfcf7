// The logic of the font, print and appearance options: the list of font
// families offered, what a font choice gives back, the font text of the
// appearance dialog's buttons, the page size in inches or centimetres and
// the option bytes the print and appearance dialogs rebuild.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "shell/text_forms.h"

// One installed font family: kind 4 scalable, 2 a printer font, 0 other.
struct Font_family {
    std::string face;
    uint8_t charset = 0;
    uint8_t kind = 0;
};
// The families sorted by face (byte order), each once.
extern std::vector<Font_family> Font_list;
// Adds a family unless its face is listed; outline marks a scalable font,
// printer one met while the printer's fonts are enumerated.
void add_font_family(std::vector<Font_family> *list, const char *face, uint8_t charset, bool outline, bool printer);
// The list rebuilt from the screen's fonts.
void _enum_fonts();
// Point sizes offered by the font chooser.
constexpr int FONT_SIZE_COUNT = 17;
extern const int Font_sizes[FONT_SIZE_COUNT];

// The font chooser's answer: 0 cancelled; 2 the font read from the
// controls differs from the edited one (which takes it); 1 the same, or
// unusable entries (an empty face, a size that is no number), the font
// unchanged.
int font_choice_result(Font_desc *edited, const char *face, const char *size, uint8_t style, int32_t colour,
                       bool accepted);

// A font button's text: its label up to and with "- ", then the font
// text (or the face alone). Without "- " the text is returned as it is.
std::string font_button_text(const std::string &button, const std::string &font_text);
// The text after the button's "- " (empty without one).
std::string font_button_font(const std::string &button);

// A font as a user reads it: face, size in points and style words
// ("Sans 9 pt bold italic"); the face alone when the size is 0.
std::string font_description(const Font_desc &font);

// A length in inches shown in centimetres when asked, and read back.
double shown_length(double inches, bool centimetres);
double inches_of(double shown, bool centimetres);

// The print scaling byte of the chosen radio buttons: size (with keep
// width 1 and keep height 2), fit width 4, fit page 8, percent 16.
enum Print_scaling { PRINT_SIZE, PRINT_FIT_WIDTH, PRINT_FIT_PAGE, PRINT_PERCENT };
unsigned char print_scaling_bits(Print_scaling choice, bool keep_width, bool keep_height);
Print_scaling print_scaling_of(unsigned char bits);

// The appearance dialog's lines and markers into the graphics options:
// smooth sets the first three values to 0xC0 (unchecked clears their bits 6
// and 7); line 2 thin, 1 medium, 0 wide, with dashed adding 8; markers 2
// always, 0 never, 1 when printing.
void apply_appearance(unsigned char graphics[4], bool smooth, int line, bool dashed, int markers);
