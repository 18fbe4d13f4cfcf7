// Where the program's small dialogs open, as a user meets them in the whole
// program on the display under its window manager: View > Find variable
// dragged elsewhere opens there again, closed and reopened and after a
// restart; the colour popup of Options > Appearance's font chooser opens
// below its button and Escape closes it. Each start is the whole program in
// a child process (see program_on_display.h); a timer drives the modal
// dialogs from inside their own event loops.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dialogs/common/colour_chooser.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/resource_file.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tests/support/xdotool.h"
#include "winapi/wx_internal.h"

namespace {

constexpr int FIND_VARIABLE = 360, APPEARANCE = 529, QUIT = 526;
constexpr int PICK_LIST = 1717, PICK_TITLE = 1671;  // the pick's variable list, its title text
constexpr int APPEARANCE_DIALOGS_FONT = 616, FONT_COLOUR = 605, POPUP_GRID = 100;

bool program_ready() {
    return main_window() && KestroIsWindowVisible(main_window()) && wait_for_model_reads(0) &&
           !current_model_path().empty() && sketch_frame_count() > 0 && !KestroTopDialog;
}

void click_centre(HWND window) {
    RECT r{};
    KestroGetWindowRect(window, &r);
    wxUIActionSimulator sim;
    sim.MouseMove((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    sim.MouseClick();
}

// The frame the window manager draws for this process's viewable window of
// that title.
bool frame_titled(const std::string &title, Frame_rect *out, unsigned long *id = nullptr) {
    for (const Managed_window &m : managed_windows(getpid()))
        if (m.viewable && m.title == title) {
            *out = outer_frame(m);
            if (id) *id = m.id;
            return true;
        }
    return false;
}

bool same_corner(const Frame_rect &a, const Frame_rect &b) { return a.left == b.left && a.top == b.top; }

// A place that has stood still for a while by the clock: a window manager
// frames and places a window a moment after it shows.
struct Stillness_clock {
    Frame_rect last;
    long long since = 0;
    bool seen = false;
    bool still(const Frame_rect &now, long long ms, int still_ms = 500) {
        if (!seen || !same_corner(now, last) || now.right != last.right || now.bottom != last.bottom) since = ms;
        seen = true;
        last = now;
        return ms - since >= still_ms;
    }
};

long long now_ms() { return wxGetLocalTimeMillis().GetValue(); }

// ------------------------------------------------------------ Find variable
// The values of the report.
enum { PICK_FIRST = 0, PICK_MOVED = 4, PICK_AGAIN = 8, PICK_OPENINGS = 12, PICK_TARGET = 13 };
void note_frame(Program_report *r, int at, const Frame_rect &f) {
    r->values[at] = f.left, r->values[at + 1] = f.top, r->values[at + 2] = f.right, r->values[at + 3] = f.bottom;
}
Frame_rect frame_noted(const Program_report &r, int at) {
    return Frame_rect{r.values[at], r.values[at + 1], r.values[at + 2], r.values[at + 3]};
}

// Opens View > Find variable (twice when move is set, dragging the pick to
// the place asked for and closing it with its Cancel button between) and
// notes where the pick stood each time.
class Pick_driver : public wxTimer {
public:
    Pick_driver(Program_report *r, bool move) : r_(r), move_(move) {
        title_ = fsid2str(PICK_TITLE);
        open();
        Start(50);
    }
    bool done = false;

private:
    enum { OPENING, MOVING, CLOSING } step_ = OPENING;
    void open() {
        KestroPostMessage(sketch_frame_at(0), WM_COMMAND, FIND_VARIABLE, 0);
        clock_ = Stillness_clock{};
        step_ = OPENING;
    }
    void Notify() override {
        const long long ms = now_ms();
        if (!started_) started_ = ms;
        if (ms - started_ > 50000) {
            // Stuck: the dialog is let go, and the case fails.
            snprintf(r_->text, sizeof r_->text, "the pick stuck at step %d after %d openings", (int)step_,
                     r_->values[PICK_OPENINGS]);
            r_->phase = 9;
            if (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
            done = true;
            Stop();
            return;
        }
        HWND pick = KestroTopDialog && KestroGetDlgItem(KestroTopDialog, PICK_LIST) ? KestroTopDialog : nullptr;
        Frame_rect f;
        unsigned long id = 0;
        switch (step_) {
        case OPENING:
            if (!pick || !frame_titled(title_, &f, &id) || !clock_.still(f, ms)) return;
            r_->values[PICK_OPENINGS]++;
            if (move_ && r_->values[PICK_OPENINGS] == 1) {
                // The user drags the pick elsewhere, once the window layer
                // no longer puts it back where the program placed it (the
                // window manager's first placement is over).
                wxPoint held;
                if (held_place(wx_of(pick), &held)) {
                    r_->values[PICK_OPENINGS]--;
                    return;
                }
                note_frame(r_, PICK_FIRST, f);
                // To 602,340, or as near as the whole frame stays on the screen.
                const Frame_rect area = work_area();
                const int x = std::min(602, area.right - (f.right - f.left) - 20);
                r_->values[PICK_TARGET] = x;
                xdotool("windowmove " + std::to_string(id) + " " + std::to_string(x) + " 340");
                clock_ = Stillness_clock{};
                step_ = MOVING;
                return;
            }
            note_frame(r_, PICK_AGAIN, f);
            screenshot(move_ ? "find-variable-reopened" : "find-variable-after-restart", 0);
            click_centre(KestroGetDlgItem(pick, IDCANCEL));
            step_ = CLOSING;
            return;
        case MOVING:
            if (!pick || !frame_titled(title_, &f) || same_corner(f, frame_noted(*r_, PICK_FIRST)) ||
                !clock_.still(f, ms))
                return;
            note_frame(r_, PICK_MOVED, f);
            click_centre(KestroGetDlgItem(pick, IDCANCEL));
            step_ = CLOSING;
            return;
        case CLOSING:
            if (KestroTopDialog) return;
            if (move_ && r_->values[PICK_OPENINGS] == 1) {
                open();
                return;
            }
            done = true;
            Stop();
            return;
        }
    }
    Program_report *r_;
    bool move_;
    long long started_ = 0;
    std::string title_;
    Stillness_clock clock_;
};

void quit_program() { KestroPostMessage(main_window(), WM_COMMAND, QUIT, 0); }

void run_once_ready(Program_report *r, int ms, void (*scenario)(Program_report *)) {
    scenario_once_ready(r, ms, program_ready, scenario, quit_program, 60000);
}

void drive_pick(Program_report *r, bool move) {
    Pick_driver driver(r, move);
    if (!pump_until([&] { return driver.done; }, 60000)) {
        snprintf(r->text, sizeof r->text, "the pick was not driven to its end: %d openings",
                 r->values[PICK_OPENINGS]);
        r->phase = 9;
        if (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
    }
}

void move_and_reopen_step(Program_report *r, int ms) {
    run_once_ready(r, ms, [](Program_report *report) { drive_pick(report, true); });
}
void reopen_after_restart_step(Program_report *r, int ms) {
    run_once_ready(r, ms, [](Program_report *report) { drive_pick(report, false); });
}

// -------------------------------------------------------- the colour popup
enum { BUTTON_LEFT, BUTTON_BOTTOM, POPUP_LEFT, POPUP_TOP, POPUP_SHOWN, ESCAPE_CLOSED, FONT_DIALOG_STAYED,
       COLOUR_KEPT, APPEARANCE_CLOSED };

// Options > Appearance, its first font button, the font chooser's colour
// button; the popup is looked at and Escape pressed; then Cancel twice.
class Popup_driver : public wxTimer {
public:
    explicit Popup_driver(Program_report *r) : r_(r) {
        KestroPostMessage(main_window(), WM_COMMAND, APPEARANCE, 0);
        Start(50);
    }
    bool done = false;

private:
    enum { APPEARANCE_SHOWN, FONT_SHOWN, POPUP, ESCAPED, FONT_AGAIN, CLOSED } step_ = APPEARANCE_SHOWN;
    static HWND with(int id) { return KestroTopDialog && KestroGetDlgItem(KestroTopDialog, id) ? KestroTopDialog : nullptr; }
    // The dialog has stood where it is for a while.
    bool settled(HWND d, long long ms) {
        RECT w{};
        if (!d || !KestroGetWindowRect(d, &w) || !placed_on_screen(wx_of(d))) return false;
        return clock_.still(Frame_rect{w.left, w.top, w.right, w.bottom}, ms, 400);
    }
    void next(decltype(step_) s, long long ms) {
        step_ = s;
        at_ = ms;
        clock_ = Stillness_clock{};
    }
    void Notify() override {
        const long long ms = now_ms();
        if (!at_) at_ = ms;
        switch (step_) {
        case APPEARANCE_SHOWN:
            if (HWND d = with(APPEARANCE_DIALOGS_FONT); d && settled(d, ms)) {
                appearance_ = d;
                click_centre(KestroGetDlgItem(d, APPEARANCE_DIALOGS_FONT));
                next(FONT_SHOWN, ms);
            }
            return;
        case FONT_SHOWN:
            if (HWND d = with(FONT_COLOUR); d && settled(d, ms)) {
                font_ = d;
                HWND button = KestroGetDlgItem(d, FONT_COLOUR);
                colour_ = (int32_t)KestroSendMessage(button, COLOURBUTTON_GET, 0, 0);
                RECT b{};
                KestroGetWindowRect(button, &b);
                r_->values[BUTTON_LEFT] = b.left, r_->values[BUTTON_BOTTOM] = b.bottom;
                click_centre(button);
                next(POPUP, ms);
            }
            return;
        case POPUP:
            if (HWND d = with(POPUP_GRID); d && d != font_ && settled(d, ms)) {
                RECT p{};
                KestroGetWindowRect(d, &p);
                r_->values[POPUP_LEFT] = p.left, r_->values[POPUP_TOP] = p.top;
                r_->values[POPUP_SHOWN] = 1;
                screenshot("colour-popup-below-its-button", 0);
                popup_ = d;
                xdotool("key --clearmodifiers Escape");
                next(ESCAPED, ms);
            }
            return;
        case ESCAPED:
            if (!KestroIsWindow(popup_) || !KestroIsWindowVisible(popup_)) {
                r_->values[ESCAPE_CLOSED] = 1;
                next(FONT_AGAIN, ms);
            } else if (ms - at_ > 3000) {
                // Escape did nothing: the popup is closed as its owner would.
                KestroEndDialog(popup_, 0);
                next(FONT_AGAIN, ms);
            }
            return;
        case FONT_AGAIN:
            if (KestroTopDialog == font_ && KestroIsWindow(font_)) {
                r_->values[FONT_DIALOG_STAYED] = 1;
                r_->values[COLOUR_KEPT] =
                    (int32_t)KestroSendDlgItemMessage(font_, FONT_COLOUR, COLOURBUTTON_GET, 0, 0) == colour_;
                click_centre(KestroGetDlgItem(font_, IDCANCEL));
                next(CLOSED, ms);
            } else if (KestroTopDialog == appearance_) {
                next(CLOSED, ms);  // Escape closed the font chooser instead
            }
            return;
        case CLOSED:
            if (KestroTopDialog == appearance_ && settled(appearance_, ms)) {
                click_centre(KestroGetDlgItem(appearance_, IDCANCEL));
            } else if (!KestroTopDialog) {
                r_->values[APPEARANCE_CLOSED] = 1;
                done = true;
                Stop();
            }
            return;
        }
    }
    Program_report *r_;
    HWND appearance_ = nullptr, font_ = nullptr, popup_ = nullptr;
    int32_t colour_ = 0;
    long long at_ = 0;
    Stillness_clock clock_;
};

void colour_popup_step(Program_report *r, int ms) {
    run_once_ready(r, ms, [](Program_report *report) {
        Popup_driver driver(report);
        if (!pump_until([&] { return driver.done; }, 60000)) {
            snprintf(report->text, sizeof report->text, "the popup was not driven to its end");
            report->phase = 9;
            while (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
        }
    });
}

// -------------------------------------------------------------- the tests
class Dialog_places : public ::testing::Test {
protected:
    void SetUp() override {
        take_display();
        require_window_manager();
        home = make_temp_dir("kestro-dialog-places");
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", home + "/kesread.kmf");
    }
    void TearDown() override { std::filesystem::remove_all(home); }
    Program_report start(Scenario_step step) { return kestro_scenario_on(home + "/kesread.kmf", home, step, 120000); }
    std::string home;
};

std::string corner_text(const Frame_rect &f) { return std::to_string(f.left) + "," + std::to_string(f.top); }

// The pick dragged to 602,340 (or as far right as it fits on the screen)
// and closed opens there again, and again in the next start of the program.
TEST_F(Dialog_places, FindVariableOpensWhereItWasLeftAlsoAfterARestart) {
    const Program_report first = start(move_and_reopen_step);
    ASSERT_EQ(first.phase, 2) << first.text;
    ASSERT_EQ(first.values[PICK_OPENINGS], 2);
    const Frame_rect opened = frame_noted(first, PICK_FIRST), moved = frame_noted(first, PICK_MOVED),
                     again = frame_noted(first, PICK_AGAIN);
    // Where the drag took it (the window manager puts the frame or the
    // client there, as its rules say).
    EXPECT_NEAR(moved.left, first.values[PICK_TARGET], 30) << corner_text(moved);
    EXPECT_NEAR(moved.top, 340, 30) << corner_text(moved);
    EXPECT_FALSE(same_corner(moved, opened)) << corner_text(opened);
    EXPECT_TRUE(same_corner(again, moved)) << "reopened at " << corner_text(again) << " for " << corner_text(moved);
    EXPECT_EQ(again.right - again.left, moved.right - moved.left);
    EXPECT_EQ(again.bottom - again.top, moved.bottom - moved.top);

    const Program_report restarted = start(reopen_after_restart_step);
    ASSERT_EQ(restarted.phase, 2) << restarted.text;
    const Frame_rect after = frame_noted(restarted, PICK_AGAIN);
    EXPECT_TRUE(same_corner(after, moved)) << "opened at " << corner_text(after) << " for " << corner_text(moved);
    EXPECT_EQ(after.right - after.left, moved.right - moved.left);
}

// The popup's top left corner stands on the button's bottom left corner
// (4 pixels up, over the button's edge); Escape closes it and the colour
// stays as it was; the font chooser stays open.
TEST_F(Dialog_places, TheColourPopupOpensBelowItsButtonAndEscapeClosesIt) {
    const Program_report r = start(colour_popup_step);
    ASSERT_EQ(r.phase, 2) << r.text;
    ASSERT_EQ(r.values[POPUP_SHOWN], 1);
    EXPECT_EQ(r.values[POPUP_LEFT], r.values[BUTTON_LEFT]);
    EXPECT_EQ(r.values[POPUP_TOP], r.values[BUTTON_BOTTOM] - 4);
    EXPECT_EQ(r.values[ESCAPE_CLOSED], 1);
    EXPECT_EQ(r.values[FONT_DIALOG_STAYED], 1);
    EXPECT_EQ(r.values[COLOUR_KEPT], 1);
    EXPECT_EQ(r.values[APPEARANCE_CLOSED], 1);
}

}  // namespace
