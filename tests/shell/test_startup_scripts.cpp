// Command scripts run at start-up (kestro MODEL --commands FILE) ask the
// user as the program's own commands do: a file dialog a script opens
// stands over the model's diagram that opens meanwhile. Each case is the
// whole program in a child process on the display (program_on_display.h).
#include <gtest/gtest.h>

#include <wx/filedlg.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "screens/command_script.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

extern wxFileDialog *Running_file_dialog;

namespace {

constexpr int GIVE_UP_MS = 25000;

// The stacking position of the managed window of that title (-1 none).
int stacking_place(const std::vector<Managed_window> &stack, const std::string &title) {
    for (size_t i = 0; i < stack.size(); i++)
        if (stack[i].title == title) return (int)i;
    return -1;
}

std::string frame_title(HWND window) {
    auto *frame = dynamic_cast<wxTopLevelWindow *>(wx_of(window));
    return frame ? std::string(frame->GetTitle().utf8_str().data()) : std::string();
}

enum { DIALOG_SEEN, DIALOG_ABOVE, DIAGRAM_SHOWN };

// The script's file dialog waits for the user: once the diagram has
// opened and both stand still, the dialog must be the one in front.
void look_at_the_dialog(Program_report *r, int ms) {
    static int still = 0;
    if (r->phase == 0) {
        wxFileDialog *dialog = Running_file_dialog;
        const bool up = dialog && dialog->IsShown() && sketch_frame_count() > 0 &&
                        KestroIsWindowVisible(sketch_frame_at(0));
        still = up ? still + 1 : 0;
        if (still < 50) {  // half a second
            if (ms > GIVE_UP_MS) {
                snprintf(r->text, sizeof r->text, "no dialog and diagram: dialog %d diagrams %d", dialog != nullptr,
                         sketch_frame_count());
                r->phase = 9;
                if (dialog) dialog->EndModal(wxID_CANCEL);
                KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
            }
            return;
        }
        const std::vector<Managed_window> stack = managed_windows(getpid());
        const int at = stacking_place(stack, "Pick the run to export");
        const int diagram = stacking_place(stack, frame_title(sketch_frame_at(0)));
        r->values[DIALOG_SEEN] = at >= 0;
        r->values[DIAGRAM_SHOWN] = diagram >= 0;
        r->values[DIALOG_ABOVE] = at > diagram;
        std::string names;
        for (const Managed_window &m : stack) names += "[" + m.title + "]";
        snprintf(r->text, sizeof r->text, "%s", names.c_str());
        screenshot("script-file-dialog", 0);
        dialog->EndModal(wxID_CANCEL);
        r->phase = 1;
    } else if (r->phase == 1 && command_script_done()) {
        r->phase = 2;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    } else if (r->phase == 1 && ms > GIVE_UP_MS) {
        r->phase = 9;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    }
}

TEST(Startup_scripts, AFileDialogAScriptOpensStandsOverTheDiagram) {
    take_display();
    require_window_manager();
    const std::string dir = make_temp_dir("kestro-startup-script");
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir + "/kesread.kmf");
    std::ofstream(dir + "/q.cmd") << "MENU>KDF2TAB|?Pick the run to export|\n";
    Program_run run;
    run.command_line = "\"" + dir + "/kesread.kmf\"";
    run.home = dir;
    run.as_kestro = true;
    run.commands = dir + "/q.cmd";
    run.step = look_at_the_dialog;
    run.timeout_ms = 40000;
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run_program_scenario(run, &r, &status));
    ASSERT_EQ(r.phase, 2) << r.text;
    EXPECT_EQ(r.values[DIALOG_SEEN], 1) << r.text;
    EXPECT_EQ(r.values[DIAGRAM_SHOWN], 1) << r.text;
    EXPECT_EQ(r.values[DIALOG_ABOVE], 1) << "the dialog stands behind the diagram: " << r.text;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::filesystem::remove_all(dir);
}

}  // namespace
