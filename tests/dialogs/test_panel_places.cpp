// The control panel and the subscript panel come back where they were: left
// open when the program ends, each reopens at the next start at exactly the
// place and size it had, start after start, above the model's diagram. Each
// start is the whole program in a child process on the display (see
// program_on_display.h).
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/screenshot.h"
#include "tests/support/settings_file.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

namespace {

// What each start reports: for each panel (0 the control panel, 1 the
// subscript panel) its flag and place as the settings keep them, and
// whether it stands above the diagram.
enum { FIELDS = 6 };
enum { SHOWN, X, Y, W, H, ABOVE_DIAGRAM };
constexpr int MOVED = 23;  // the first start has moved the panels
// Where the control panel first opened: its left edge and the right edge of
// the tools column, from the container's corner.
constexpr int FIRST_LEFT = 21, TOOLS_RIGHT = 22;
constexpr int PANELS = 2;
constexpr int GIVE_UP_MS = 25000;

bool panels_up() {
    return Panel.dialog && KestroIsWindowVisible(Panel.dialog) && Subscript_panel.dialog &&
           KestroIsWindowVisible(Subscript_panel.dialog);
}

// Both places unchanged over 40 looks (400 ms): the window manager has
// framed and placed the panels.
bool panels_settled() {
    static int last[PANELS][4] = {};
    static int steady = 0;
    bool same = true;
    for (int row = 0; row < PANELS; row++) {
        int visible = 0, p[4] = {};
        if (!panel_window_position(row, &visible, &p[0], &p[1], &p[2], &p[3])) return false;
        for (int k = 0; k < 4; k++) {
            same = same && p[k] == last[row][k];
            last[row][k] = p[k];
        }
    }
    steady = same ? steady + 1 : 0;
    return steady >= 40;
}

// The stacking position of the managed window titled as window (-1 none).
int stacking_place(const std::vector<Managed_window> &stack, HWND window) {
    auto *frame = dynamic_cast<wxTopLevelWindow *>(wx_of(window));
    if (!frame) return -1;
    const std::string title = frame->GetTitle().utf8_str().data();
    for (size_t i = 0; i < stack.size(); i++)
        if (stack[i].title == title) return (int)i;
    return -1;
}

void note_panels(Program_report *r) {
    const std::vector<Managed_window> stack = managed_windows(getpid());
    const int diagram = sketch_frame_count() ? stacking_place(stack, sketch_frame_at(0)) : -1;
    // The stack, bottom first, for the message of a failure.
    std::string names;
    for (const Managed_window &m : stack) names += "[" + m.title + "]";
    snprintf(r->text, sizeof r->text, "%s", names.c_str());
    for (int row = 0; row < PANELS; row++) {
        int *v = r->values + row * FIELDS;
        panel_window_position(row, &v[SHOWN], &v[X], &v[Y], &v[W], &v[H]);
        const int place = stacking_place(stack, row == 0 ? Panel.dialog : Subscript_panel.dialog);
        v[ABOVE_DIAGRAM] = place >= 0 && place > diagram;
    }
}

void quit_program() { KestroPostMessage(main_window(), WM_COMMAND, 526, 0); }

bool program_ready() {
    return main_window() && KestroIsWindowVisible(main_window()) && wait_for_model_reads(0) &&
           !current_model_path().empty() && sketch_frame_count() > 0;
}

// The first start opens both panels from the menu and moves them; every
// start notes where they stand once they are still, then ends as Ctrl+Q
// ends it.
void open_note_and_quit(Program_report *r, int ms) {
    if (r->phase == 0 && program_ready()) {
        if (!panels_up()) {
            KestroSendMessage(main_window(), WM_COMMAND, 564, 0);
            KestroSendMessage(main_window(), WM_COMMAND, 567, 0);
        }
        r->phase = 1;
    } else if (r->phase == 1 && panels_up() && panels_settled()) {
        const char *start = getenv("KESTRO_PANEL_START");
        if (start && !strcmp(start, "1") && !r->values[MOVED]) {
            int visible = 0, y = 0, w = 0, h = 0;
            panel_window_position(0, &visible, &r->values[FIRST_LEFT], &y, &w, &h);
            r->values[TOOLS_RIGHT] = tools_window_right();
            screenshot("panels-first-place", 0);
            // The user moves both panels (on the screen, from the container's corner).
            POINT corner{};
            KestroGetContainerOrigin(&corner);
            const struct {
                HWND window;
                int x, y;
            } moves[] = {{Panel.dialog, 57, 11}, {Subscript_panel.dialog, 143, 121}};
            for (const auto &m : moves) {
                RECT now{};
                KestroGetWindowRect(m.window, &now);
                KestroSetWindowPos(m.window, nullptr, corner.x + m.x, corner.y + m.y, now.right - now.left,
                                   now.bottom - now.top, SWP_NOZORDER);
            }
            r->values[MOVED] = 1;
            return;
        }
        note_panels(r);
        screenshot((std::string("panels-start-") + (start ? start : "?")).c_str(), 0);
        r->phase = 2;
        quit_program();
    } else if (ms > GIVE_UP_MS && r->phase < 2) {
        snprintf(r->text, sizeof r->text, "stuck in phase %d: ready %d, panels %d", r->phase, program_ready(),
                 panels_up());
        r->phase = 9;
        quit_program();
    }
}

TEST(Panel_places, PanelsLeftOpenComeBackAtTheirPlaceAndSizeStartAfterStart) {
    take_display();
    require_window_manager();
    const Scratch_folder folder("kestro-panel-places");
    const std::string &home = folder.path;
    Program_run run;
    run.command_line = "\"" + std::string(KES_BUILD_DIR) + "/kesread.kmf\"";
    run.home = home;
    run.step = open_note_and_quit;
    run.as_kestro = true;
    run.timeout_ms = 40000;
    run.environment = {{"KESTRO_PANEL_START", "1"}};
    Program_report first;
    int status = -1;
    ASSERT_TRUE(run_program_scenario(run, &first, &status));
    ASSERT_EQ(first.phase, 2) << first.text;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string saved[PANELS] = {setting_in_home(home, "Control Dlg"), setting_in_home(home, "Subscript Dlg")};
    for (const std::string &s : saved) ASSERT_FALSE(s.empty());
    // The control panel opened at the right, clear of the tools column.
    EXPECT_GT(first.values[TOOLS_RIGHT], 0);
    EXPECT_GE(first.values[FIRST_LEFT], first.values[TOOLS_RIGHT]) << "the control panel covers the tools";
    // Where the user left them.
    EXPECT_EQ(first.values[X], 57);
    EXPECT_EQ(first.values[Y], 11);
    EXPECT_EQ(first.values[FIELDS + X], 143);
    EXPECT_EQ(first.values[FIELDS + Y], 121);
    Program_report before = first;
    for (int start = 2; start <= 4; start++) {
        SCOPED_TRACE(start);
        Program_report again;
        run.environment = {{"KESTRO_PANEL_START", std::to_string(start)}};
        ASSERT_TRUE(run_program_scenario(run, &again, &status));
        ASSERT_EQ(again.phase, 2) << again.text;
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        for (int row = 0; row < PANELS; row++) {
            SCOPED_TRACE(row);
            const int *was = before.values + row * FIELDS, *now = again.values + row * FIELDS;
            EXPECT_EQ(now[SHOWN], 1);
            for (int k : {X, Y, W, H}) EXPECT_EQ(now[k], was[k]) << "field " << k;
            EXPECT_EQ(now[ABOVE_DIAGRAM], 1) << "the panel came back behind the diagram: " << again.text;
        }
        EXPECT_EQ(setting_in_home(home, "Control Dlg"), saved[0]);
        EXPECT_EQ(setting_in_home(home, "Subscript Dlg"), saved[1]);
        before = again;
    }
}

}  // namespace
