// Escape closes the panels the guide names and a job's message list, as a
// user meets them under the window manager: each opened (the console and
// the Selection window from the Window menu), clicked into to give it the
// keyboard, and sent Escape, goes.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/console.h"
#include "shell/main_window.h"
#include "shell/selection_window.h"
#include "tests/support/keyboard_focus.h"
#include "tests/support/main_menu_item.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/program_in_process.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "tools/graphic/error_list.h"

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("kes_escape"));
const int WAIT_MS = (int)(15000 * Slow_build_factor);

// A job's messages, collected in a list of their own as a run's are.
HWND job_message_list() {
    GV.no_err_file = -1;
    GV.log_only = 0;
    _set_errwindow_title("a job's messages");
    v_error(3, "a message of the job");
    GV.no_err_file = 0;
    Tool_instance *list = current_error_list();
    GV.log_only = 0;
    return list ? list->window : nullptr;
}

// The window a user clicks into: its bottom right, where no text stands.
void click_into(HWND window) {
    RECT r{};
    if (!KestroGetClientRect(window, &r)) return;
    POINT p{r.right - 12, r.bottom - 12};
    KestroClientToScreen(window, &p);
    aimed_click(window, wxPoint(p.x, p.y));
}

TEST(Escape_closes, TheConsoleTheSelectionWindowAndAMessageList) {
    const struct {
        const char *what;
        std::function<HWND()> open;  // the window clicked into
        std::function<bool()> open_now;
    } cases[] = {
        {"the console",
         [] {
             choose_menu_item(menu_command("Window", "Console"));
             pump_until([] { return console_window() && KestroIsWindowVisible(console_window()); }, WAIT_MS);
             return console_window();
         },
         [] { return console_window() != nullptr; }},
        {"the Selection window",
         [] {
             choose_menu_item(menu_command("Window", "Selection"));
             pump_until([] { return selection_text_window() != nullptr; }, WAIT_MS);
             return selection_text_window();
         },
         [] { return selection_window_open(); }},
        {"a message list", job_message_list, [] { return !tool_windows_of("Kestro_text").empty(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        HWND window = c.open();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(wait_until_placed(window, 300, WAIT_MS));
        // Clicked into until its frame has the keyboard.
        ASSERT_TRUE(send_until([&] { click_into(window); }, [&] { return frame_has_keyboard(window); }, WAIT_MS, 2000))
            << "a click gave it no keyboard";
        screenshot((std::string("escape-before-") + c.what).c_str());
        // Escape again while the window stays open, given the keyboard again
        // by a click if it lost it: a key the display hands on late may
        // come before the focus it needs.
        EXPECT_TRUE(send_until(
            [&] {
                if (!c.open_now()) return;
                if (frame_has_keyboard(window))
                    wxUIActionSimulator().Char(WXK_ESCAPE);
                else
                    click_into(window);
            },
            [&] { return !c.open_now(); }, WAIT_MS))
            << "still open after Escape";
    }
}

}  // namespace
