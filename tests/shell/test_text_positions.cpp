// Pixel positions of byte positions in text with tabs, and back, measured
// with a stand-in font: every character 10 pixels wide, a character outside
// the basic plane 10 pixels on its first unit and 0 on its second.
#include <gtest/gtest.h>

#include <string>

#include "runtime/utf8.h"
#include "shell/text_positions.h"

namespace {

int width(void *, const char *text, int len) {
    int w = 0;
    for (int i = 0; i < len;) {
        int l;
        utf8_to_unicode(text, i, &l);
        i += l > 0 ? l : 1;
        w += 10;
    }
    return w;
}

bool unit_widths(void *, const uint16_t *units, int n, int *widths) {
    int w = 0;
    for (int i = 0; i < n; i++) {
        if (!(units[i] >= 0xDC00 && units[i] <= 0xDFFF)) w += 10;
        widths[i] = w;
    }
    return true;
}

TEST(TextPositions, ScreenPositionsWithTabs) {
    const struct {
        const char *text;
        int bytes, tab, x;
    } cases[] = {
        {"abc", 2, 40, 20},
        {"abc", 3, 40, 30},
        {"ab\tc", 3, 40, 40},
        {"ab\tc", 4, 40, 50},
        {"abcd\tx", 5, 40, 80},  // a tab at a stop moves to the next one
        {"\t\tx", 2, 40, 80},
        {"ab", 10, 40, 20},      // the walk stops at the end of the text
        {"\xC3\xA9t\xC3\xA9", 5, 40, 30},
    };
    for (auto &c : cases)
        EXPECT_EQ(get_screenpos_from_textpos(nullptr, width, c.text, c.bytes, c.tab), c.x) << c.text << " " << c.bytes;
}

TEST(TextPositions, BytePositionsOfClicks) {
    const std::string pair = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    const struct {
        std::string text;
        int x, tab, byte;
    } cases[] = {
        {"abcdef", 30, 40, 3},       // exactly between c and d
        {"abcdef", 34, 40, 3},       // nearer to the boundary before
        {"abcdef", 36, 40, 4},       // nearer to the boundary after
        {"abcdef", 500, 40, 6},      // past the end: the whole text
        {"abcdef", 0, 40, 0},
        {"ab\tcd", 25, 40, 2},       // in the blank of the tab: the tab itself
        {"ab\tcd", 39, 40, 2},
        {"ab\tcd", 40, 40, 3},       // at the stop: after the tab
        {"ab\tcd", 52, 40, 4},
        {"ab\tcd", 18, 40, 2},       // before the tab, nearer to its position
        {"\t\tx", 50, 40, 1},        // in the second tab's blank
        {"\t\tx", 90, 40, 3},
        {"a" + pair + "b", 14, 40, 1},   // never inside the pair
        {"a" + pair + "b", 16, 40, 5},
        {"a" + pair + "b", 20, 40, 5},
        {"a" + pair + "b", 24, 40, 5},
        {"\xC3\xA9\xC3\xA9", 20, 40, 4},
    };
    for (auto &c : cases)
        EXPECT_EQ(get_textpos_from_screenpos(nullptr, unit_widths, c.text.c_str(), (int)c.text.size(), c.x, c.tab), c.byte)
            << c.text << " at " << c.x;
}

}  // namespace
