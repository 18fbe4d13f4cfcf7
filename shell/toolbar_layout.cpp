/*
 * Holds the toolbar's geometry and mouse logic as plain data, with no window calls. A mode picks a
 * list of row numbers, toolbar_shown drops the rows that are not to be seen, and hit testing,
 * press and release all work on positions in that result. They must therefore be given the same
 * list for the length of a click. The functions that fit or widen change x and width in the
 * caller's rows, while the mouse state lives in a Toolbar_mouse the caller keeps.
 */
#include "shell/toolbar_layout.h"

#include <stdio.h>

#include "engine/engine.h"
#include "runtime/errors.h"
#include "winapi/winapi.h"

namespace {

constexpr uint8_t TIP_NUMBER = 1, TIP_AND_LABEL_NUMBERS = 3;
constexpr int RUN_NAME_MIN = 80, RUN_NAME_MAX = 300;
constexpr int TOOLBAR_PICTURE = 16;  // the width of each picture in the strip
constexpr uint32_t MSG_PAYOFF_TIP = 4769, MSG_PAYOFF_LABEL = 4770, MSG_PAYOFF_CLEAR = 4771;

#define ROW(tip, kind, command, x, width) {tip, 0, kind, command, x, width, TIP_NUMBER}
#define EMPTY {0, 0, 0, 0, 0, 0, 0}
// A row's index is its identity: the layouts below and the TB_ROW constants refer to it, so rows
// can't be inserted or reordered. Rows may share an x, as rows 0 and 22 do at 2, when no layout
// lists both.
const Toolbar_button Total[TOOLBAR_ROWS] = {
    ROW(2238, 16, 523, 2, 23),    ROW(2239, 32, 524, 25, 23),   ROW(2240, 48, 487, 48, 23),
    ROW(2241, 112, 488, 83, 23),  EMPTY,                        ROW(2243, 80, 489, 141, 23),
    EMPTY,                        EMPTY,                        ROW(2246, 192, 629, 222, 23),
    ROW(2247, 2, 637, 245, 80),   ROW(2248, 272, 634, 325, 9),  ROW(2249, 208, 630, 334, 23),
    ROW(2250, 400, 645, 357, 23), ROW(2251, 224, 633, 380, 23), EMPTY,
    EMPTY,                        ROW(2254, 352, 640, 449, 23), ROW(2255, 128, 504, 484, 23),
    ROW(2256, 144, 530, 507, 23), ROW(2257, 160, 564, 530, 23), ROW(2258, 176, 567, 553, 23),
    ROW(2259, 240, 631, 222, 23), ROW(2260, 4, 643, 2, 42),     ROW(2261, 288, 635, 141, 23),
    ROW(2262, 304, 636, 164, 23), ROW(2263, 288, 635, 141, 23), ROW(2264, 240, 631, 176, 23),
    ROW(2265, 320, 638, 199, 23), ROW(2266, 336, 639, 222, 23), ROW(2267, 2, 637, 291, 80),
    ROW(2268, 4, -1, 2, 139),     ROW(2269, 2, 637, 44, 80),    ROW(2270, 272, 644, 124, 9),
    ROW(2271, 432, 647, 95, 23),  ROW(2272, 416, 646, 118, 23),
    {2273, 2274, 4, -1, 2, 81, TIP_AND_LABEL_NUMBERS},
    ROW(2275, 240, 631, 199, 23), EMPTY,                        ROW(2278, 448, 649, 357, 23),
    ROW(2279, 464, 650, 380, 23), ROW(2280, 480, 651, 222, 23), EMPTY,
    {MSG_PAYOFF_TIP, MSG_PAYOFF_LABEL, TB_KIND_TEXT, TBC_CLEAR_PAYOFF, 187, 29, TIP_AND_LABEL_NUMBERS},
};
#undef ROW
#undef EMPTY

const std::vector<int> Normal = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// The payoff button fills the gap from 187, where row 24 ends (164 + 23), to 216, just before row
// 21 at 222.
const std::vector<int> Setup = {22, 31, 32, 23, 24, TB_ROW_PAYOFF, 21, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const std::vector<int> Gaming = {30, 25, 26, 27, 28, 29, 16, 17, 18, 19};
const std::vector<int> Live = {35, 33, 34, 23, 24, 36, 40, 9, 10, 38, 39, 17, 18, 19, 20};
// Rows 41 here and 37 in the next list are both empty in Total, so with the table unchanged the
// two layouts show the same buttons.
const std::vector<int> Live_visible = {35, 23, 24, 36, 40, 9, 10, 38, 41, 17, 18, 19, 20};
const std::vector<int> Live_overrides = {35, 23, 24, 36, 40, 9, 10, 38, 37, 17, 18, 19, 20};

bool is_edit(const Toolbar_button &b) { return b.kind == TB_KIND_EDIT; }

}  // namespace

// The table is constant and shared; toolbar_fit and toolbar_widen_row write to their rows, so they
// need a copy.
const Toolbar_button *toolbar_total() { return Total; }

int toolbar_picture_inset(int width) { return width >= TOOLBAR_PICTURE + 7 ? 2 : 0; }

// Modes without a case, TB_LEAVE among them, get the normal rows. The override mode counts only in
// live simulation: 0 gives Live, 1 gives Live_overrides, and 2 or 3 gives Live_visible.
std::vector<int> toolbar_layout_rows(int mode, int override_mode) {
    switch (mode) {
    case TB_SETUP: return Setup;
    case TB_GAMING: return Gaming;
    case TB_LIVE:
        if (override_mode == 0) return Live;
        return (override_mode & 2) ? Live_visible : Live_overrides;
    default: return Normal;
    }
}

std::vector<int> toolbar_shown(const Toolbar_button *rows, int mode, int override_mode, const std::string &payoff) {
    std::vector<int> shown;
    for (int row : toolbar_layout_rows(mode, override_mode))
        if (rows[row].tooltip && (row != TB_ROW_PAYOFF || !payoff.empty())) shown.push_back(row);
    return shown;
}

namespace {

// The message text is the format and must take one string; the name is only an argument, so a
// percent sign in it is copied as it is. Results over 1023 bytes are cut.
std::string with_name(uint32_t message, const std::string &name) {
    char text[1024];
    snprintf(text, sizeof text, fsid2str((int)message), name.c_str());
    return text;
}

}  // namespace

std::string toolbar_payoff_tip(const std::string &payoff) { return with_name(MSG_PAYOFF_TIP, payoff); }

std::string toolbar_payoff_question(const std::string &payoff) { return with_name(MSG_PAYOFF_CLEAR, payoff); }

// Works from the current positions, so it can be called again at each resize and also shrinks the
// field. From the initial table the right edge is 576: a client 700 wide leaves 700 - 576 - 2 =
// 122 spare, so the field grows from 80 to 202 and the rows beyond it move by 122.
int toolbar_fit(Toolbar_button *rows, int client_width) {
    Toolbar_button &field = rows[TB_ROW_RUN_NAME];
    int right = field.x;
    // Measures rows of all layouts, not just the shown ones, so the field's width doesn't depend
    // on the mode.
    for (int i = 0; i < TOOLBAR_ROWS; i++)
        if (rows[i].x + rows[i].width > right) right = rows[i].x + rows[i].width;
    int spare = client_width - right - 2;
    int width = field.width + spare;
    if (width < RUN_NAME_MIN) width = RUN_NAME_MIN;
    if (width > RUN_NAME_MAX) width = RUN_NAME_MAX;
    int change = width - field.width;
    if (!change) return 0;
    field.width = (int16_t)width;
    for (int i = 0; i < TOOLBAR_ROWS; i++)
        if (rows[i].x > field.x) rows[i].x = (int16_t)(rows[i].x + change);
    return change;
}

int toolbar_hit(const Toolbar_button *rows, const std::vector<int> &shown, int x, int y) {
    if (y < TOOLBAR_BUTTON_TOP || y > TOOLBAR_BUTTON_TOP + TOOLBAR_BUTTON_HEIGHT) return 0;
    for (size_t i = 0; i < shown.size(); i++) {
        const Toolbar_button &b = rows[shown[i]];
        // The right edge is exclusive, so x 48 belongs to the button starting there and not to the
        // one from 25 to 47. Adding 2 keeps the first button's negation at -2, apart from the -1
        // that means disabled.
        if (x >= b.x && x < b.x + b.width) return (int)i + 2;
    }
    return 0;
}

// The hit must come from toolbar_hit with the same list, as its upper end is not checked here.
// Edit fields, labels, a disabled toolbar and a command still being handed over all refuse the
// press.
bool toolbar_press(Toolbar_mouse *m, const Toolbar_button *rows, const std::vector<int> &shown, int hit) {
    if (m->pressed == -1 || m->hover == 1 || hit < 2) return false;
    const Toolbar_button &b = rows[shown[hit - 2]];
    if (is_edit(b) || b.command == -1) return false;
    m->pressed = hit;
    return true;
}

bool toolbar_drag(Toolbar_mouse *m, int hit) {
    if (m->pressed == 0 || m->pressed == -1) return false;
    if (hit == m->pressed) return false;
    // With button 4 pressed, leaving it gives -4, and only a hit on 4 turns that back; passing
    // over other buttons changes nothing.
    if (m->pressed >= 2 || hit == -m->pressed) {
        m->pressed = -m->pressed;
        return true;
    }
    return false;
}

int toolbar_release(Toolbar_mouse *m, const Toolbar_button *rows, const std::vector<int> &shown) {
    if (m->pressed == -1 || m->hover == 1) return 0;
    int pressed = m->pressed;
    m->pressed = 0;
    m->hover = 0;
    // A negative value means the mouse was let go outside; the upper check covers a list that
    // became shorter during the press.
    if (pressed < 2 || pressed - 2 >= (int)shown.size()) return 0;
    // Further presses are refused while this stays 1, so the caller must reset hover once the
    // command is done.
    m->hover = 1;
    return rows[shown[pressed - 2]].command;
}

// The wrap applies even with step 0, so toolbar_method_label can use it to keep its index within 0
// to 5. Stepping up from 5 gives 0, and down from 0 gives 5.
int toolbar_next_method(int method, int step, bool shift) {
    if (step) method += shift ? -1 : 1;
    if (method < 0) method = 5;
    if (method > 5) method = 0;
    return method;
}

std::string toolbar_method_label(int method) { return _Simtype_str[toolbar_next_method(method, 0, false)]; }

// Rows move by their place in order, not by x as in toolbar_fit. Widening row 22 from 42 to 50 in
// the set-up moves the data-name field from 44 to 52. Rows that other layouts also list move there
// too, since x is stored once per row.
int toolbar_widen_row(Toolbar_button *rows, const std::vector<int> &order, int row, int width) {
    const int change = width - rows[row].width;
    if (!change) return 0;
    rows[row].width = (int16_t)width;
    bool after = false;
    for (int r : order) {
        if (after && rows[r].width) rows[r].x = (int16_t)(rows[r].x + change);  // an empty row stays none
        after |= r == row;
    }
    return change;
}

int toolbar_menu_command(int command) {
    if (command == TBC_ADD_CHANGES) return 581;
    if (command == TBC_WRITE_CHANGES) return 582;
    return 0;
}

Toolbar_key_action toolbar_field_key(int key, bool control) {
    constexpr int PAGE_UP = 289, PAGE_DOWN = 290;  // 256 + the virtual-key codes
    // Return and the page keys are tested before Control, so they act the same with or without it,
    // while the letters below need it.
    if (key == VK_RETURN) return TBK_RUN;
    if (key == PAGE_UP || key == PAGE_DOWN) return TBK_TO_SKETCH;
    if (!control) return TBK_DELIVER;
    switch (key) {
    case 'R': case 'r': return TBK_RUN;
    case 'B': case 'b': return TBK_LIVE;
    case 'E': case 'e': return TBK_SETUP;
    default: return TBK_DELIVER;
    }
}
