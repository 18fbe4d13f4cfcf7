// Colour chooser geometry, the code-page question and the version line.
#include "dialogs/common/colours_code_pages.h"

#include <stdio.h>
#include <string.h>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/errors.h"
#include "runtime/text_stream.h"

namespace {
// Works out where the colour popup and its swatches lie and what a picked swatch means, asks for a
// code page and composes the about box's texts. The hit test divides by the same steps of 20 and
// 14 pixels as colour_swatch, so the two must change together. No state is kept between calls.
constexpr int MSG_VERSION_LINE = 1933;  // title, version
}

// Index 10 is column 2, row 1: x 42, y 16. Eight steps of 20 and 14 plus the margin of 2 give the
// popup's 162 by 114.
Box colour_swatch(int index) { return Box{2 + 20 * (index % 8), 2 + 14 * (index / 8), 18, 12}; }

int colour_swatch_at(int x, int y) {
    if (x < 2 || y < 3) return -1;
    int column = (x - 2) / 20, row = (y - 3) / 14;
    if (column > 7 || row > 7) return -1;
    Box s = colour_swatch(8 * row + column);
    if (x >= s.x + s.width || y < s.y || y >= s.y + s.height) return -1;
    return 8 * row + column;
}

void colour_popup_origin(int x, int y, int height, bool above, int screen_w, int screen_h, int *px, int *py) {
    int top = y + height;
    // On a screen 768 high, a control at y 700 and 20 high would push the popup's bottom to 834,
    // so top becomes 586 and *py 582.
    if (above || top + COLOUR_POPUP_HEIGHT > screen_h) top = y - COLOUR_POPUP_HEIGHT;
    int left = x;
    if (left + COLOUR_POPUP_WIDTH > screen_w) left = screen_w - COLOUR_POPUP_WIDTH;
    *px = left;
    *py = top - 4;
}

int32_t colour_choice(int result, int options, const uint32_t palette[64]) {
    if (result <= 0 || result > 64) return -2;
    if (result == 1 && (options & COLOUR_OPTION_NONE)) return 0;
    return (int32_t)palette[result - 1];
}

int ask_code_page(const char *prompt, int skip_utf8) {
    const int first = skip_utf8 ? 1 : 0;
    const char *names[CODE_PAGE_CHOICES];
    // Without the first entry, list row 0 is position 2; the shift by first here is undone in the
    // return value.
    for (int i = first; i < CODE_PAGE_CHOICES; i++) names[i - first] = get_codepage_name_from_index(i + 1);
    int chosen = _get_one_from_list(prompt, names, CODE_PAGE_CHOICES - first, 0);
    if (chosen < 0 || chosen >= CODE_PAGE_CHOICES - first) return -1;
    return chosen + first + 1;
}

void fill_version_info(char *buffer, int size) { snprintf(buffer, (size_t)size, fsid2str(MSG_VERSION_LINE), "Kestro", "5.10a"); }

std::vector<std::pair<int, std::string>> about_box_texts(bool has_302, const char *translation_note,
                                                         const char *toolkit_credit) {
    std::vector<std::pair<int, std::string>> texts;
    if (!has_302) return texts;
    char version[256];
    fill_version_info(version, sizeof version);
    texts.emplace_back(304, version);
    if (translation_note && strcmp(translation_note, "About translation information") == 0) texts.emplace_back(1736, "");
    texts.emplace_back(1766, toolkit_credit ? toolkit_credit : "");
    return texts;
}
