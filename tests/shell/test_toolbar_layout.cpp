// The toolbar's buttons without a window, and the tooltip's size and
// place: the rows each mode shows (the set-up's payoff button only while a
// payoff file is set), the run-name field stretched within its
// limits, the press, drag and release of a button, the integration-method
// toggle, and tips folded into lines and kept on the screen.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "runtime/errors.h"
#include "shell/toolbar_layout.h"
#include "shell/tooltips.h"
#include "tests/support/message_capture.h"
#include "winapi/winapi.h"

namespace {

struct Rows {
    Toolbar_button rows[TOOLBAR_ROWS];
    Rows() { memcpy(rows, toolbar_total(), sizeof rows); }
};

TEST(ToolbarLayout, EachModeShowsItsRowsAndEmptyRowsVanish) {
    Rows r;
    const struct {
        int mode, override_mode;
        const char *payoff;
        size_t shown;
        int first, last;
        bool payoff_row;
    } cases[] = {
        {TB_NORMAL, 0, "", 16, 0, 20, false},  // rows 4, 6, 7, 14, 15 are empty
        {TB_SETUP, 0, "", 16, 22, 20, false},  // rows 14, 15 are empty; no payoff file
        {TB_SETUP, 0, "cal.kpd", 17, 22, 20, true},
        {TB_NORMAL, 0, "cal.kpd", 16, 0, 20, false},  // the payoff button is the set-up's alone
        {TB_GAMING, 0, "cal.kpd", 10, 30, 19, false},
        {TB_LIVE, 0, "cal.kpd", 15, 35, 20, false},
        {TB_LIVE, 2, "", 12, 35, 20, false},   // visible-only: row 41 is empty
        {TB_LIVE, 1, "", 12, 35, 20, false},   // overrides: row 37 is empty
        {TB_LEAVE, 0, "cal.kpd", 16, 0, 20, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode * 10 + c.override_mode);
        SCOPED_TRACE(c.payoff);
        std::vector<int> shown = toolbar_shown(r.rows, c.mode, c.override_mode, c.payoff);
        ASSERT_EQ(shown.size(), c.shown);
        EXPECT_EQ(shown.front(), c.first);
        EXPECT_EQ(shown.back(), c.last);
        for (int row : shown) EXPECT_NE(r.rows[row].tooltip, 0u);
        EXPECT_EQ(std::count(shown.begin(), shown.end(), (int)TB_ROW_PAYOFF), c.payoff_row ? 1 : 0);
    }
    // The payoff button stands between the lookups button and Leave, in the
    // gap between them: beside the lookups button, as the change buttons
    // stand, and with room for the separator before Leave.
    const std::vector<int> setup = toolbar_shown(r.rows, TB_SETUP, 0, "cal.kpd");
    const auto at = std::find(setup.begin(), setup.end(), (int)TB_ROW_PAYOFF);
    ASSERT_NE(at, setup.end());
    EXPECT_EQ(*(at - 1), 24);
    EXPECT_EQ(*(at + 1), 21);
    const Toolbar_button &payoff = r.rows[TB_ROW_PAYOFF], &lookups = r.rows[24], &leave = r.rows[21];
    EXPECT_EQ(payoff.command, TBC_CLEAR_PAYOFF);
    EXPECT_EQ(payoff.kind, TB_KIND_TEXT);
    EXPECT_EQ(payoff.x, lookups.x + lookups.width);
    EXPECT_LE(payoff.x + payoff.width, leave.x - 6);
    // The simulate button of the normal layout.
    EXPECT_EQ(r.rows[11].command, TBC_RUN);
    EXPECT_EQ(r.rows[12].command, TBC_LIVE);
    EXPECT_EQ(r.rows[35].label, 2274u);
}

// The payoff button's tip and the question its click asks name the payoff
// file as the run set-up holds it, in their own texts (the window test sees
// the language's wording).
TEST(ToolbarLayout, ThePayoffButtonNamesThePayoffFile) {
    Message_capture cap({{4769, "tip [%s]"}, {4770, "label"}, {4771, "ask [%s]"}});
    EXPECT_STREQ(fsid2str((int)toolbar_total()[TB_ROW_PAYOFF].label), "label");
    EXPECT_EQ(toolbar_total()[TB_ROW_PAYOFF].flags, 3);  // tip and label are numbered texts
    EXPECT_EQ(toolbar_payoff_tip("cal.kpd"), "tip [cal.kpd]");
    EXPECT_EQ(toolbar_payoff_question("cal.kpd"), "ask [cal.kpd]");
    EXPECT_EQ(toolbar_payoff_question("sub/my %s.kpd"), "ask [sub/my %s.kpd]");  // a name is never a format
}

TEST(ToolbarLayout, TheRunNameFieldTakesTheSpareWidthWithinItsLimits) {
    const struct {
        int client_width, field_width;
    } cases[] = {{900, 300}, {200, 80}, {700, 202}};
    for (const auto &c : cases) {
        Rows r;
        const int sim_x = r.rows[11].x, first_x = r.rows[0].x;
        const int change = toolbar_fit(r.rows, c.client_width);
        EXPECT_EQ(r.rows[TB_ROW_RUN_NAME].width, c.field_width) << c.client_width;
        EXPECT_EQ(change, c.field_width - 80);
        EXPECT_EQ(r.rows[11].x, sim_x + change);  // rows right of the field move
        EXPECT_EQ(r.rows[0].x, first_x);           // rows left of it stay
        EXPECT_EQ(toolbar_fit(r.rows, c.client_width), 0);  // fitted already
    }
}

TEST(ToolbarLayout, APressRunsOnlyWhenReleasedOnTheButton) {
    Rows r;
    std::vector<int> shown = toolbar_shown(r.rows, TB_NORMAL, 0, "");
    size_t sim = 0;
    while (shown[sim] != 11) sim++;
    const int hit = toolbar_hit(r.rows, shown, r.rows[11].x + 3, 12);
    ASSERT_EQ(hit, (int)sim + 2);
    EXPECT_EQ(toolbar_hit(r.rows, shown, r.rows[11].x + 3, 30), 0);  // below the buttons

    // Press, release inside: the command, and clicks held off until it starts.
    Toolbar_mouse m;
    ASSERT_TRUE(toolbar_press(&m, r.rows, shown, hit));
    EXPECT_EQ(toolbar_release(&m, r.rows, shown), TBC_RUN);
    EXPECT_EQ(m.hover, 1);
    EXPECT_FALSE(toolbar_press(&m, r.rows, shown, hit));
    m.hover = 0;

    // Dragged off: pops out and runs nothing; dragged back in: runs.
    ASSERT_TRUE(toolbar_press(&m, r.rows, shown, hit));
    EXPECT_TRUE(toolbar_drag(&m, 0));
    EXPECT_EQ(m.pressed, -hit);
    EXPECT_FALSE(toolbar_drag(&m, 0));
    Toolbar_mouse outside = m;
    EXPECT_EQ(toolbar_release(&outside, r.rows, shown), 0);
    EXPECT_EQ(outside.pressed, 0);
    EXPECT_TRUE(toolbar_drag(&m, hit));
    EXPECT_EQ(m.pressed, hit);
    EXPECT_EQ(toolbar_release(&m, r.rows, shown), TBC_RUN);

    // The run-name field and a disabled toolbar take no press.
    Toolbar_mouse fresh;
    size_t field = 0;
    while (shown[field] != TB_ROW_RUN_NAME) field++;
    EXPECT_FALSE(toolbar_press(&fresh, r.rows, shown, (int)field + 2));
    fresh.pressed = -1;
    EXPECT_FALSE(toolbar_press(&fresh, r.rows, shown, hit));
}

TEST(ToolbarLayout, TheMethodToggleWrapsAndLabelsTheMethod) {
    const struct {
        int method, step;
        bool shift;
        int next;
    } cases[] = {{5, 1, false, 0}, {0, 1, true, 5}, {2, 1, false, 3}, {2, 1, true, 1}, {3, 0, true, 3}};
    for (const auto &c : cases) EXPECT_EQ(toolbar_next_method(c.method, c.step, c.shift), c.next) << c.method;
    EXPECT_EQ(toolbar_method_label(1), "RK4 Auto");
    EXPECT_EQ(toolbar_method_label(0), "Euler");
    EXPECT_EQ(toolbar_method_label(2), "Difference");
}

// The set-up layout's method button widened for its longest label: the
// rows after it move along, those before it stay; put back, all are where
// they were.
TEST(ToolbarLayout, AWidenedRowMovesTheRowsAfterIt) {
    Toolbar_button rows[TOOLBAR_ROWS];
    memcpy(rows, toolbar_total(), sizeof rows);
    const std::vector<int> setup = toolbar_layout_rows(TB_SETUP, 0);
    ASSERT_EQ(setup.front(), TB_ROW_METHOD);
    EXPECT_EQ(toolbar_widen_row(rows, setup, TB_ROW_METHOD, rows[TB_ROW_METHOD].width + 20), 20);
    EXPECT_EQ(rows[TB_ROW_METHOD].x, toolbar_total()[TB_ROW_METHOD].x);
    int right = rows[TB_ROW_METHOD].x + rows[TB_ROW_METHOD].width;
    for (size_t k = 1; k < setup.size(); k++) {
        const Toolbar_button &b = rows[setup[k]];
        if (!b.width) continue;  // an empty row
        EXPECT_EQ(b.x, toolbar_total()[setup[k]].x + 20) << setup[k];
        EXPECT_GE(b.x, right) << "rows overlap at " << setup[k];
        right = b.x + b.width;
    }
    EXPECT_EQ(toolbar_widen_row(rows, setup, TB_ROW_METHOD, toolbar_total()[TB_ROW_METHOD].width), -20);
    EXPECT_EQ(memcmp(rows, toolbar_total(), sizeof rows), 0);
}

TEST(ToolbarLayout, KeysInTheFieldsRunSwitchModesOrReachTheField) {
    const struct {
        int key;
        bool control;
        Toolbar_key_action action;
    } cases[] = {
        {VK_RETURN, false, TBK_RUN},     {VK_RETURN, true, TBK_RUN},   {'R', true, TBK_RUN},
        {'r', true, TBK_RUN},            {'R', false, TBK_DELIVER},    {'B', true, TBK_LIVE},
        {'E', true, TBK_SETUP},          {'e', false, TBK_DELIVER},    {'X', true, TBK_DELIVER},
        {289, false, TBK_TO_SKETCH},     {290, true, TBK_TO_SKETCH},   {VK_LEFT, false, TBK_DELIVER},
        {VK_ESCAPE, false, TBK_DELIVER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key * 2 + c.control);
        EXPECT_EQ(toolbar_field_key(c.key, c.control), c.action);
    }
}

TEST(ToolbarLayout, TheChangesFileButtonsStandForTheirMenuCommands) {
    EXPECT_EQ(toolbar_menu_command(TBC_ADD_CHANGES), 581);
    EXPECT_EQ(toolbar_menu_command(TBC_WRITE_CHANGES), 582);
    for (int other : {(int)TBC_RUN, (int)TBC_CHOOSE_RUN, (int)TBC_ADD_DATA, 504}) EXPECT_EQ(toolbar_menu_command(other), 0) << other;
}

// A tip on show goes at a click, keeping its owner, and at a key,
// forgetting it; a tip given its own text stays through keys (the run-name
// field's warning while typing); the pointer's moves leave tips alone.
TEST(Tooltips, AClickOrAKeyClearsTheTipOnShow) {
    const struct {
        Tooltip_state state;
        UINT message;
        int clear;
    } cases[] = {
        {TIP_HOVER, WM_LBUTTONDOWN, 1}, {TIP_HOVER, WM_RBUTTONUP, 1},  {TIP_QUICK, WM_MOUSEWHEEL, 1},
        {TIP_HOVER, 161, 1},            {TIP_EXPLICIT, WM_LBUTTONDOWN, 1}, {TIP_HOVER, WM_KEYDOWN, 2},
        {TIP_ARMED, WM_SYSKEYDOWN, 2},  {TIP_EXPLICIT, WM_KEYDOWN, 0},  {TIP_HOVER, WM_MOUSEMOVE, 0},
        {TIP_HOVER, WM_PAINT, 0},       {TIP_IDLE, WM_LBUTTONDOWN, 0},  {TIP_IDLE, WM_KEYDOWN, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(tooltip_clear_for(c.state, c.message), c.clear) << c.state << " " << c.message;
}

TEST(Tooltips, LongTextsFoldIntoLines) {
    const struct {
        int text_width, text_height;
        bool wrap;
        int width, height;
    } cases[] = {
        {400, 12, true, 250, 26},
        {180, 12, true, 126, 26},
        {400, 12, false, 404, 14},
        {100, 12, true, 104, 14},  // not long enough to fold
    };
    for (const auto &c : cases) {
        Tooltip_size s = tooltip_size(c.text_width, c.text_height, c.wrap);
        EXPECT_EQ(s.width, c.width) << c.text_width;
        EXPECT_EQ(s.height, c.height) << c.text_width;
    }
}

TEST(Tooltips, ATipGoesBelowThePointerAndStaysOnTheScreen) {
    const Tooltip_size size{100, 20};
    const struct {
        POINT answered, pointer;
        bool above, beside;
        int x, y;
    } cases[] = {
        {{10, 10}, {50, 10}, false, false, 10, 32},       // below the pointer
        {{10, 10}, {300, 10}, false, false, 200, 32},     // right edge brought to the pointer
        {{10, 100}, {50, 10}, true, false, 10, 80},       // above: y is its bottom
        {{10, 10}, {50, 10}, false, true, 66, 10},        // beside the pointer
        {{1000, 780}, {1010, 700}, false, false, 924, 780},  // kept on a 1024 x 800 screen
    };
    for (const auto &c : cases) {
        POINT p = tooltip_place(c.answered, size, c.pointer, c.above, c.beside, 1024, 800);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
}

}  // namespace
