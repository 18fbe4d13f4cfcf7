// The logic of the font, print and appearance options: the sorted font
// list without duplicates, the font chooser's answers, the appearance
// buttons' font texts, page sizes in centimetres and the option bytes the
// dialogs rebuild.
#include <gtest/gtest.h>
#include <string.h>

#include "dialogs/font_options.h"

namespace {

// The last two flags decide the kind: the fourth argument gives 4, the fifth gives 2 and neither
// gives 0. An empty face adds no entry, so five calls leave three.
TEST(Font_options, TheFontListIsSortedAndHoldsEachFaceOnce) {
    std::vector<Font_family> list;
    add_font_family(&list, "Serif", 0, true, false);
    add_font_family(&list, "Mono", 1, false, true);
    add_font_family(&list, "Sans", 0, false, false);
    add_font_family(&list, "Mono", 0, true, false);  // already listed: kept as first met
    add_font_family(&list, "", 0, true, false);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].face, "Mono");
    EXPECT_EQ(list[0].kind, 2);
    // Charset 1 and kind 2 come from the first Mono call; the second, with charset 0 and the other
    // flag, must not overwrite them.
    EXPECT_EQ(list[0].charset, 1);
    EXPECT_EQ(list[1].face, "Sans");
    EXPECT_EQ(list[1].kind, 0);
    EXPECT_EQ(list[2].face, "Serif");
    EXPECT_EQ(list[2].kind, 4);
}

// The result is 0 when cancelled, 1 when accepted with nothing changed and 2 when something
// differs. An unusable face or size rejects the whole choice: Serif with size "big" leaves Sans
// 12, not Serif 12.
TEST(Font_options, TheChooserAnswersWhetherTheFontChanged) {
    const Font_desc start{0x0000FF, 12, 1, "Sans"};
    const struct {
        const char *face, *size;
        uint8_t style;
        int32_t colour;
        bool accepted;
        int result;
        const char *face_after;
        int size_after;
    } cases[] = {
        {"Sans", "12", 1, 0x0000FF, true, 1, "Sans", 12},   // the same font again
        {"Sans", "12", 1, 0x00FF00, true, 2, "Sans", 12},   // only the colour
        {"Serif", "14", 1, 0x0000FF, true, 2, "Serif", 14},
        {"", "14", 1, 0x0000FF, true, 1, "Sans", 12},       // no face: unchanged
        {"Serif", "big", 1, 0x0000FF, true, 1, "Sans", 12}, // no size: unchanged
        {"Serif", "14", 1, 0x0000FF, false, 0, "Sans", 12}, // cancelled
    };
    for (const auto &c : cases) {
        // The call writes into the font it is given, so each case needs a fresh copy of the start
        // font.
        Font_desc f = start;
        EXPECT_EQ(font_choice_result(&f, c.face, c.size, c.style, c.colour, c.accepted), c.result) << c.face << c.size;
        EXPECT_STREQ(f.face, c.face_after);
        EXPECT_EQ(f.point_size, c.size_after);
    }
}

// Whatever follows the dash is replaced, so a button can be relabelled repeatedly without fonts
// piling up. A text without a dash comes back unchanged and yields an empty font.
TEST(Font_options, ButtonsCarryTheirFontAfterTheDash) {
    EXPECT_EQ(font_button_text("Dialogs - ", "Sans|10||0-0-0"), "Dialogs - Sans|10||0-0-0");
    EXPECT_EQ(font_button_text("Dialogs - Old|9||", "New|12|B|"), "Dialogs - New|12|B|");
    EXPECT_EQ(font_button_text("No dash", "New"), "No dash");
    EXPECT_EQ(font_button_font("Dialogs - New|12|B|"), "New|12|B|");
    EXPECT_EQ(font_button_font("No dash"), "");
}

TEST(Font_options, AFontIsDescribedAsAUserReadsIt) {
    const struct {
        const char *face;
        uint8_t size, style;
        const char *text;
    } cases[] = {{"Sans", 9, 0, "Sans 9 pt"},
                 {"DejaVu Serif", 12, 1 | 2, "DejaVu Serif 12 pt bold italic"},
                 {"Mono", 10, 4 | 8 | 16 | 32, "Mono 10 pt underlined struck out vertical"},
                 {"Sans", 0, 0, "Sans"},
                 {"", 8, 0, "? 8 pt"}};
    for (const auto &c : cases) {
        Font_desc f{};
        snprintf(f.face, sizeof f.face, "%s", c.face);
        f.point_size = c.size;
        f.style = c.style;
        EXPECT_EQ(font_description(f), c.text);
        // The bar separates the fields of the button form, as in Sans|10||0-0-0, and must not
        // reach the readable text.
        EXPECT_EQ(font_description(f).find('|'), std::string::npos);
    }
}

// Lengths are held in inches and the flag selects centimetres, so 10 is shown as 25.4.
TEST(Font_options, PageSizesAndPrintScaling) {
    EXPECT_DOUBLE_EQ(shown_length(10, true), 25.4);
    EXPECT_DOUBLE_EQ(inches_of(25.4, true), 10);
    EXPECT_DOUBLE_EQ(inches_of(8.5, false), 8.5);
    const struct {
        Print_scaling choice;
        bool keep_width, keep_height;
        unsigned char bits;
    } cases[] = {
        {PRINT_SIZE, true, false, 1}, {PRINT_SIZE, true, true, 3}, {PRINT_FIT_WIDTH, true, true, 4},
        {PRINT_FIT_PAGE, false, false, 8}, {PRINT_PERCENT, false, false, 16},
    };
    for (const auto &c : cases) {
        // The keep flags count only for PRINT_SIZE, width adding 1 and height 2; PRINT_FIT_WIDTH
        // with both set is still just 4.
        EXPECT_EQ(print_scaling_bits(c.choice, c.keep_width, c.keep_height), c.bits);
        EXPECT_EQ(print_scaling_of(c.bits), c.choice);
    }
    // With no bit set the choice reads as percent, the same as 16.
    EXPECT_EQ(print_scaling_of(0), PRINT_PERCENT);
}

TEST(Font_options, AppearanceRebuildsTheGraphicsOptions) {
    unsigned char g[4] = {0x13, 0xC1, 0x42, 7};
    apply_appearance(g, false, 2, true, 0);
    // Of the old 0x13 just 0x10 survives; the low bits are rebuilt from the 2 and the true flag's
    // 8, giving 0x1A.
    EXPECT_EQ(g[0], 0x10 | 2 | 8);
    EXPECT_EQ(g[1], 2 | 8);
    EXPECT_EQ(g[2], 2 | 8);
    EXPECT_EQ(g[3], 0);
    // This call starts from the bytes the first one left: 0x1A loses its 0x10 and its 8 and
    // becomes 0xC0 | 1.
    apply_appearance(g, true, 1, false, 2);
    EXPECT_EQ(g[0], 0xC1);
    EXPECT_EQ(g[3], 2);
}

}  // namespace
