// The options of the scaling page, each control bound to a field of EV:
// graph divisions, raw or rounded scales, the scale bits and the
// live-tuning display. The page's window procedure only moves control
// states in and out through these.
#pragma once

// Control ids of the page.
enum {
    SCALE_DIV_X = 736, SCALE_DIV_Y = 739, SCALE_RAW = 1093, SCALE_ROUNDED = 1094, SCALE_ALL_RUNS = 1095,
    SCALE_ZERO = 1091, SCALE_KEEP = 1092, SCALE_LIVE_RUN = 722, SCALE_LIVE_BASE = 723, SCALE_LIVE_DIFF = 725,
    SCALE_LIVE_PAUSE = 726, SCALE_LIVE_SPEED = 724,
};
// Message: 659 (level 8) a division field holds no whole number of at least 1.
constexpr int MSG_BAD_DIVISIONS = 659;

// The check or radio state of a control from the options.
bool scaling_checked(int id);
// A check box or radio button clicked into the state checked; the other
// live-run box (723 and 725 exclude each other) is unchecked in the
// options; the id of a box to uncheck on the page, else 0.
int scaling_set_checked(int id, bool checked);
// A division field's text (736 or 739): 1 stored, 0 an empty text (nothing
// done), -1 no whole number of at least 1 (message 659; option unchanged).
int scaling_division_text(int id, const char *text);
// Whether a division text holds a whole number of at least 1.
bool scaling_division_ok(const char *text);
// The pause field's text: empty changes nothing; below 1 (or no number)
// stores 1.
void scaling_speed_text(const char *text);
