// The bottom bar's rows without a display: the stretching name field, the
// rows laid end to end, the row under the pointer, and what each mode of
// set_bottom_menu shows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/bottom_bar.h"

namespace {

int width_of_others(const std::vector<Bar_row> &rows) {
    int w = 0;
    for (const Bar_row &r : rows)
        if (r.command != STRETCH_COMMAND) w += r.width;
    return w;
}

const Bar_row &stretch_row(const std::vector<Bar_row> &rows) {
    for (const Bar_row &r : rows)
        if (r.command == STRETCH_COMMAND) return r;
    return rows.front();
}

TEST(BottomBar, TheNameFieldTakesWhatTheOtherRowsLeaveWithinItsLimits) {
    std::vector<Bar_row> rows = sketch_bottom_rows();
    // The view and level buttons are the only commands: the sketch carries
    // out none on its font, styles and colours, which are fields.
    std::vector<int> commands;
    for (const Bar_row &r : rows) commands.push_back(r.command);
    ASSERT_EQ(commands, (std::vector<int>{327, 326, 328, 421, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}));
    const int others = width_of_others(rows);
    const struct {
        int client_width, stretch;
    } cases[] = {
        {0, STRETCH_MIN},                      // narrower than the other rows
        {others + 10, STRETCH_MIN},
        {others + 150, 150},
        {others + 1000, STRETCH_MAX},
    };
    for (const auto &c : cases) {
        lay_out_bar(&rows, c.client_width);
        EXPECT_EQ(stretch_row(rows).width, c.stretch) << c.client_width;
        EXPECT_EQ(rows[0].x, 0);
        for (size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i].x, rows[i - 1].x + rows[i - 1].width) << i;
    }
}

// The font fields: a text row takes its text's width plus 8 (not the
// stretching name nor the message field); a style letter is on when its
// bit of the style byte is set.
TEST(BottomBar, TextRowsFitTheirTextAndLettersFollowTheStyle) {
    Bottom_bar bar;
    bar.own = sketch_bottom_rows();
    bar.fields[FIELD_NAME] = "A rather long view name";
    bar.fields[FIELD_FACE] = "Nimbus Sans";
    bar.fields[FIELD_LEVEL] = "All levels";
    bar.fields[FIELD_SIZE] = "12";
    bar.fields[FIELD_CLOSING] = "";
    const int name_width = bar.own[1].width, closing_width = bar.own.back().width;
    size_text_rows(&bar.own, bar, [](const std::string &text) { return 6 * (int)text.size(); });
    for (const Bar_row &r : bar.own) {
        SCOPED_TRACE(r.tooltip);
        if (r.command == STRETCH_COMMAND) EXPECT_EQ(r.width, name_width);
        else if (r.kind == BAR_FIELD_TEXT && r.field == FIELD_CLOSING) EXPECT_EQ(r.width, closing_width);
        else if (r.kind == BAR_FIELD_TEXT || r.kind == BAR_TEXT)
            EXPECT_EQ(r.width, 6 * (int)bar_row_text(bar, r).size() + 8);
        else EXPECT_EQ(r.width, 15);  // the colour samples keep theirs
    }
    const struct {
        uint8_t style;
        bool bold, italic, underline, strike;
    } cases[] = {{0, false, false, false, false}, {1, true, false, false, false}, {2 | 8, false, true, false, true},
                 {15, true, true, true, true}, {4, false, false, true, false}};
    for (const auto &c : cases) {
        bar.style = c.style;
        std::vector<bool> on;
        for (const Bar_row &r : bar.own)
            if (r.kind == BAR_FIELD_TEXT && r.field >= FIELD_BOLD && r.field <= FIELD_STRIKE)
                on.push_back(bar_letter_on(bar, r));
        EXPECT_EQ(on, (std::vector<bool>{c.bold, c.italic, c.underline, c.strike})) << (int)c.style;
    }
    // Other rows always read as on.
    EXPECT_TRUE(bar_letter_on(bar, bar.own[1]));
}

TEST(BottomBar, OnlyTheTopSixteenPixelsFindARow) {
    std::vector<Bar_row> rows = sketch_bottom_rows();
    lay_out_bar(&rows, 800);
    const struct {
        int x, y, row;
    } cases[] = {
        {0, 0, 0},
        {rows[1].x, 5, 1},
        {rows[1].x + rows[1].width - 1, 15, 1},
        {rows[1].x + rows[1].width, 15, 2},
        {rows[3].x + 1, 16, -1},
        {rows[3].x + 1, -1, -1},
        {rows.back().x + rows.back().width, 3, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(bar_row_at(rows, c.x, c.y), c.row) << c.x << "," << c.y;
}

TEST(BottomBar, EachModeShowsItsRows) {
    Bottom_bar bar;
    bar.own = sketch_bottom_rows();
    lay_out_bar(&bar.own, 800);
    bar.fields[FIELD_NAME] = "Population";

    set_bottom_menu(&bar, 2, nullptr, 0);
    ASSERT_EQ(bar_rows_in_use(&bar), &bar.own);
    EXPECT_EQ(bar_row_text(bar, bar.own[1]), "Population");

    for (int mode : {1, -1}) {
        set_bottom_menu(&bar, mode, nullptr, 0);
        EXPECT_EQ(bar_rows_in_use(&bar), nullptr) << mode;
    }

    set_bottom_menu(&bar, 0, "Saved", -1);
    const std::vector<Bar_row> *rows = bar_rows_in_use(&bar);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ(bar_row_text(bar, (*rows)[0]), "Saved");
    EXPECT_EQ((*rows)[0].command, -1);

    // A text with the own rows: it follows the first three.
    set_bottom_menu(&bar, 2, "Running", 0);
    rows = bar_rows_in_use(&bar);
    ASSERT_EQ(rows->size(), 4u);
    for (int i = 0; i < 3; i++) EXPECT_EQ((*rows)[i].command, bar.own[i].command);
    EXPECT_EQ((*rows)[3].x, bar.own[2].x + bar.own[2].width);
    EXPECT_EQ(bar_row_text(bar, (*rows)[3]), "Running");

    // The default text stands in for a missing one.
    g_bottom_menu_text = "Live";
    set_bottom_menu(&bar, 1, nullptr, 0);
    rows = bar_rows_in_use(&bar);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].x, 0);
    EXPECT_EQ(bar_row_text(bar, (*rows)[0]), "Live");
    g_bottom_menu_text.clear();

    set_bottom_menu(nullptr, 2, "ignored", 0);  // a null bar does nothing
}

}  // namespace
