// Command scripts run at start-up (kestro MODEL --commands FILE) ask the
// user as the program's own commands do: a file dialog a script opens
// stands over the model's diagram that opens meanwhile, and the subscript
// questions open their popups (the small list, the range picked from a
// list, the large editor) over it; no command writes over the script. Each
// case is the whole program in a child process on the display
// (program_on_display.h).
#include <gtest/gtest.h>

#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dialogs/common/dialog_hooks.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "screens/command_script.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tools/text/var_names.h"
#include "winapi/wx_internal.h"

extern wxFileDialog *Running_file_dialog;

namespace {

constexpr int GIVE_UP_MS = 25000;

// Runs the program on the model of dir (home there too) with the script
// text as its start-up command script; false when it did not end in time.
bool run_script(const std::string &dir, const char *model, const char *script, Scenario_step step,
                Program_report *report, int *status) {
    std::ofstream(dir + "/q.cmd") << script;
    Program_run run;
    run.command_line = "\"" + dir + "/" + model + "\"";
    run.home = dir;
    run.as_kestro = true;
    run.commands = dir + "/q.cmd";
    run.step = step;
    run.timeout_ms = 40000;
    return run_program_scenario(run, report, status);
}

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
    const Scratch_folder folder("kestro-startup-script");
    const std::string &dir = folder.path;
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir + "/kesread.kmf");
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run_script(dir, "kesread.kmf", "MENU>KDF2TAB|?Pick the run to export|\n", look_at_the_dialog, &r,
                           &status));
    ASSERT_EQ(r.phase, 2) << r.text;
    EXPECT_EQ(r.values[DIALOG_SEEN], 1) << r.text;
    EXPECT_EQ(r.values[DIAGRAM_SHOWN], 1) << r.text;
    EXPECT_EQ(r.values[DIALOG_ABOVE], 1) << "the dialog stands behind the diagram: " << r.text;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------- subscripts
// A model of two ranges: three regions (the small list) and thirteen items
// (the large editor).
std::string subscripted_model_text() {
    auto entry = [](const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::string items;
    for (int i = 1; i <= 13; i++) items += (i > 1 ? ", i" : "i") + std::to_string(i);
    return "{UTF-8}\n" + entry("region : north, south, west") + entry("item : " + items) +
           entry("stock[region, item] = INTEG(inflow[region, item], 1)") + entry("inflow[region, item] = 0.1") +
           entry("INITIAL TIME = 0") + entry("FINAL TIME = 10") + entry("TIME STEP = 1") + entry("SAVEPER = 1");
}

enum { REGIONS_AFTER_SMALL, ITEMS_AFTER_LARGE, SMALL_SEEN, LARGE_SEEN, LISTED_RANGES, SMALL_ABOVE_DIAGRAM };

int selected_of(const char *range) {
    Block_slot model = (Block_slot)GV.model;
    std::string name = range;
    const uint32_t r = model ? _hfind(model, &name[0]) : 0;
    int n = 0;
    if (r)
        for (uint32_t e : range_elements(model, r)) n += element_selected(model, e);
    return n;
}

// The modal dialog in front holding control id, once it has stood still
// for a while (the window manager has framed it).
HWND settled_dialog(int id) {
    static HWND last = nullptr;
    static int still = 0;
    HWND d = KestroTopDialog;
    if (!d || !KestroIsWindowVisible(d) || !KestroGetDlgItem(d, id)) {
        last = nullptr;
        return nullptr;
    }
    still = d == last ? still + 1 : 0;
    last = d;
    return still >= 40 ? d : nullptr;
}

// The script asks for the regions' popup, then for a range by its list and
// the popup of the range picked; the user takes every element in each.
void work_the_popups(Program_report *r, int ms) {
    static int since = 0;
    switch (r->phase) {
    case 0:
        if (HWND d = settled_dialog(1476)) {
            r->values[SMALL_SEEN] = KestroGetDlgItem(d, 1475) != nullptr;  // the popup's close button
            const std::vector<Managed_window> stack = managed_windows(getpid());
            const int diagram = sketch_frame_count() ? stacking_place(stack, frame_title(sketch_frame_at(0))) : -1;
            r->values[SMALL_ABOVE_DIAGRAM] = stacking_place(stack, frame_title(d)) > diagram;
            screenshot("subscript-popup-small", 0);
            click_control(d, 1474);  // All
            since = ms;
            r->phase = 1;
        }
        break;
    case 1:
        if (selected_of("region") == 3 || ms > since + 3000) {
            r->values[REGIONS_AFTER_SMALL] = selected_of("region");
            click_control(KestroTopDialog, 1475);  // Close
            r->phase = 2;
        }
        break;
    case 2:
        if (HWND d = settled_dialog(1660)) {
            r->values[LISTED_RANGES] = (int)KestroSendDlgItemMessage(d, 1660, LB_GETCOUNT, 0, 0);
            snprintf(r->text, sizeof r->text, "%s", frame_title(d).c_str());
            const int item = (int)KestroSendDlgItemMessage(d, 1660, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM) "item");
            KestroSendDlgItemMessage(d, 1660, LB_SETCURSEL, (WPARAM)item, 0);
            KestroSendMessage(d, WM_COMMAND, IDOK, 0);
            r->phase = 3;
        }
        break;
    case 3:
        if (HWND d = settled_dialog(799)) {
            r->values[LARGE_SEEN] = KestroGetDlgItem(d, 801) != nullptr;
            // The "All" shortcut marks every element; Add takes them.
            KestroSendDlgItemMessage(d, 802, CB_SETCURSEL, 0, 0);
            KestroSendMessage(d, WM_COMMAND, 802 | (CBN_SELCHANGE << 16), 0);
            click_control(d, 803);
            since = ms;
            r->phase = 4;
        }
        break;
    case 4:
        if (selected_of("item") == 13 || ms > since + 3000) {
            r->values[ITEMS_AFTER_LARGE] = selected_of("item");
            screenshot("subscript-popup-large", 0);
            click_control(KestroTopDialog, 801);  // Close
            r->phase = 5;
        }
        break;
    case 5:
        if (command_script_done()) {
            r->phase = 6;
            KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
        }
        break;
    default:
        break;
    }
    if (ms > GIVE_UP_MS && r->phase < 6) {
        r->values[23] = r->phase;
        r->phase = 9;
        if (KestroTopDialog) KestroEndDialog(KestroTopDialog, 0);
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    }
}

TEST(Startup_scripts, SubscriptQuestionsOpenThePopupsOverTheDiagram) {
    take_display();
    require_window_manager();
    const Scratch_folder folder("kestro-popups");
    const std::string &dir = folder.path;
    spit(dir + "/subs.kmt", subscripted_model_text());
    ASSERT_EQ(run_program("kmt2kmf", {dir + "/subs.kmt", dir + "/subs.kmf"}, dir), 0);
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run_script(dir, "subs.kmf", "SPECIAL>SUBSCRIPT|region|?\nSPECIAL>SUBSCRIPT|?Pick a range\n",
                           work_the_popups, &r, &status));
    ASSERT_EQ(r.phase, 6) << "stuck in phase " << r.values[23];
    EXPECT_EQ(r.values[SMALL_SEEN], 1);
    EXPECT_EQ(r.values[SMALL_ABOVE_DIAGRAM], 1);
    EXPECT_EQ(r.values[REGIONS_AFTER_SMALL], 3);
    EXPECT_EQ(r.values[LISTED_RANGES], 2);
    EXPECT_STREQ(r.text, "Pick a range");
    EXPECT_EQ(r.values[LARGE_SEEN], 1);
    EXPECT_EQ(r.values[ITEMS_AFTER_LARGE], 13);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---------------------------------------------------------------- refusals
// The message boxes the program shows, answered OK; the last one's text
// goes into the report.
Program_report *Boxes_report = nullptr;
int answer_box(const char *text, const char *, unsigned) {
    snprintf(Boxes_report->text, sizeof Boxes_report->text, "%s", text ? text : "");
    Boxes_report->values[0]++;
    return 1;
}

void answer_the_boxes(Program_report *r, int ms) {
    if (r->phase == 0) {
        Boxes_report = r;
        Dialog_hooks hooks = dialog_hooks();
        hooks.message_box = answer_box;
        set_dialog_hooks(hooks);
        r->phase = 1;
    } else if (r->phase == 1 && (command_script_done() || ms > GIVE_UP_MS)) {
        r->phase = command_script_done() ? 2 : 9;
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
    }
}

// A start-up script is one of the files the work reads: a command that
// would write over it is refused as kesrun refuses it, and the script
// stays as it was.
TEST(Startup_scripts, AScriptThatWouldWriteOverItselfIsRefused) {
    take_display();
    require_window_manager();
    const std::string dir = make_temp_dir("kestro-script-over-itself");
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", dir + "/kesread.kmf");
    const std::string script = "LOG>CREATE|" + dir + "/q.cmd\n";
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run_script(dir, "kesread.kmf", script.c_str(), answer_the_boxes, &r, &status));
    ASSERT_EQ(r.phase, 2) << r.text;
    EXPECT_EQ(r.values[0], 1) << r.text;
    EXPECT_NE(std::string(r.text).find(dir + "/q.cmd is the same file as " + dir + "/q.cmd"), std::string::npos)
        << r.text;
    EXPECT_EQ(slurp(dir + "/q.cmd"), script);
    ASSERT_TRUE(WIFEXITED(status));
    std::filesystem::remove_all(dir);
}

}  // namespace
