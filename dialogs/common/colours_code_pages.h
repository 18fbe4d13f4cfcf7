// The colour chooser's geometry and answers, the code-page question and the
// about box's version line.
#pragma once

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

#include "dialogs/common/dialog_layout.h"

// The popup of 8 x 8 swatches.
constexpr int COLOUR_POPUP_WIDTH = 162;
constexpr int COLOUR_POPUP_HEIGHT = 114;
constexpr int COLOUR_OPTION_NEAREST = 2;
constexpr int COLOUR_OPTION_NONE = 4;  // swatch 0 is the "none" swatch

Box colour_swatch(int index);
// The swatch under a point of the popup, or -1.
int colour_swatch_at(int x, int y);
// Where the popup goes for a control at (x, y) of the given height: below
// it unless asked to go above or it would pass the screen's bottom, moved
// left to stay on the screen, 4 pixels higher than that.
void colour_popup_origin(int x, int y, int height, bool above, int screen_w, int screen_h, int *px, int *py);
// The popup's result as the chooser's answer: -2 closed without a choice,
// 0 the "none" swatch, else the palette colour.
int32_t colour_choice(int result, int options, const uint32_t palette[64]);

// The position (1..CODE_PAGE_CHOICES) in the text reader's code-page table
// of the code page the user chooses, or -1 when cancelled;
// with skip_utf8 the first entry is not offered.
int ask_code_page(const char *prompt, int skip_utf8);

// The about box's version line into buffer (size bytes).
void fill_version_info(char *buffer, int size);

// The texts the about box's controls get when it opens (control id and
// text), given whether it has control 302 (only the about box has), the
// text its control 1736 holds and the toolkit's credit line. The
// translator's note is cleared while it is the untranslated placeholder.
std::vector<std::pair<int, std::string>> about_box_texts(bool has_302, const char *translation_note, const char *toolkit_credit);
