// The control panel as a user works it: the whole program runs in a child
// process on the display; the child opens the panel from the main menu,
// clicks through its tabs, changes scaling options with the mouse, presses
// the save button and quits. A second start of the program with the same
// home folder must show the panel again on the page left, with the options
// read back from the settings file.
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/uiaction.h>

#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include <wx/display.h>

#include "dialogs/common/item_texts.h"
#include "dialogs/control_panel.h"
#include "runtime/globals.h"
#include "runtime/settings.h"
#include "shell/long_list_window.h"
#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "tests/support/bare_app.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/pointer_seen.h"
#include "tests/support/screenshot.h"
#include "tests/support/tab_click.h"
#include "tests/support/window_manager.h"
#include "winapi/wx_internal.h"

namespace {

constexpr int MAX_SEEN = 8;

struct Report {
    int started = 0;            // the main window showed the model
    int seen[MAX_SEEN] = {};    // the page template shown after each tab click
    int n_seen = 0;
    int first_page = 0;         // the page the panel opened on
    // On first opening: the variable list's height and the name field's
    // width, and the page's own size (the controls fill the page).
    int first_list_height = 0, first_name_width = 0, first_page_height = 0;
    int raw_scaling = -1, scale_bits = -1, page_index = -1;
    int saved = 0;              // the settings file held the options after the save button
    int panel_made = 0, panel_shown = 0, panel_page = 0;
    int timed_out = 0;          // the step the run was stuck at, -1 the start and its first step (0: none)
    // The runs page: the available runs before loading, both lists after,
    // the runs the model holds, and the time axis page's start and end.
    int available_before = -1, available_after = -1, loaded_after = -1, model_runs = -1;
    char start_text[32] = {}, end_text[32] = {};
    // Then in the units of the model's time base "quarters", and back in Time.
    char base_start_text[32] = {}, base_end_text[32] = {}, time_end_text[32] = {};
    int time_bases = -1;
    // How far each page's shown controls reach past what the panel shows
    // of the page or past the screen (pixels; 0 when every control shows
    // whole), by tab.
    int cut[CONTROL_PAGES] = {-1, -1, -1, -1, -1};
    // The names the variable page lists once the model is read.
    int listed_variables = -1;
    // The name the variable list selected after a letter was typed into it.
    char typed_selection[64] = {};
};

enum Run_kind { RUN_CHANGE, RUN_READ_BACK, RUN_LOAD_RUNS, RUN_PANEL_FIRST, RUN_TYPE_IN_LIST };

struct Child {
    int pipe_fd = -1;
    Run_kind kind = RUN_CHANGE;
    int step = 0;
    long long started_at = 0, step_at = 0;
    long long sent_at = 0;  // when the step's click or key was last sent (0: not yet)
    int tab = 0;
    Report report;
    Stillness main_still, panel_still;
    int (*start)(intptr_t, int, const char *) = nullptr;
} C;

// The program's start has a limit of its own (a start on a busy machine is
// slow); each step then has its own, counted from the step's start.
constexpr long long START_LIMIT_MS = 40000, STEP_LIMIT_MS = 8000;
// A click or key whose effect has not come in this time is sent again: the
// display may hand it on before the window can take it.
constexpr long long RETRY_MS = 3000;

// The tabs clicked, in order, and the page each must show.
const int Tab_order[] = {1, 2, 3, 4, 0, 2};
const int Tab_templates[CONTROL_PAGES] = {PAGE_VARIABLE, PAGE_TIME_AXIS, PAGE_SCALING, PAGE_RUNS, PAGE_USER};
constexpr int N_CLICKS = sizeof Tab_order / sizeof Tab_order[0];

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

void next_step() {
    C.step++;
    C.step_at = now_ms();
    C.sent_at = 0;
}

// Sends again (send) when the step's last sending is older than RETRY_MS:
// true when it sent now.
bool send_again(const std::function<void()> &send) {
    if (C.sent_at && now_ms() - C.sent_at < RETRY_MS) return false;
    send();
    C.sent_at = now_ms();
    return true;
}

wxPoint centre_of(HWND window) {
    wxWindow *w = wx_of(window);
    if (!w) return wxPoint(0, 0);
    return w->GetScreenPosition() + wxPoint(w->GetSize().GetWidth() / 2, w->GetSize().GetHeight() / 2);
}

// A click in the middle of the window, once the pointer is there.
void click_middle_of(HWND window) { aimed_click(window, centre_of(window)); }

// The program has shown its main window and read its model.
bool program_ready() {
    HWND main = main_window();
    return main && KestroIsWindowVisible(main) && !current_model_path().empty() && wait_for_model_reads(0);
}

std::string settings_text() {
    char path[512];
    get_ini_filename(path);
    return slurp(path);
}

// The pixels by which the page's shown controls pass any edge of what the
// panel shows of the page: each window up to the panel clips what it holds,
// and the screen clips the panel.
int page_cut(HWND page) {
    wxWindow *p = wx_of(page);
    if (!p || !p->GetParent()) return 1 << 20;
    wxRect seen = p->GetScreenRect();
    for (wxWindow *up = p->GetParent(); up; up = up->IsTopLevel() ? nullptr : up->GetParent())
        seen = seen.Intersect(up->IsTopLevel() ? wxRect(up->ClientToScreen(wxPoint(0, 0)), up->GetClientSize())
                                               : up->GetScreenRect());
    seen = seen.Intersect(wxDisplay(0u).GetGeometry());
    int cut = 0;
    for (HWND c = KestroGetWindow(page, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        wxWindow *w = wx_of(c);
        if (!w || !w->IsShown()) continue;
        const wxRect r = w->GetScreenRect();
        cut = std::max({cut, r.GetBottom() - seen.GetBottom(), r.GetRight() - seen.GetRight(), seen.GetLeft() - r.GetLeft(),
                        seen.GetTop() - r.GetTop()});
    }
    return cut;
}

void finish() {
    C.report.raw_scaling = EV.raw_scaling_flag[0];
    C.report.scale_bits = EV.size_options[3];
    C.report.page_index = EV.control_page_index;
    C.report.panel_made = Panel.dialog != nullptr;
    C.report.panel_shown = Panel.dialog && KestroIsWindowVisible(Panel.dialog);
    C.report.panel_page = Panel.subdialog;
    ssize_t written = write(C.pipe_fd, &C.report, sizeof C.report);
    (void)written;
    if (C.kind == RUN_READ_BACK && C.step != 90) {
        // The second start ends as a user ends it from the panel (step 90).
        C.step = 90;
        C.step_at = now_ms();
        C.sent_at = 0;
        return;
    }
    C.step = 100;
    KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
}

// The first check box of the panel's page: a control that hands no key on.
wxCheckBox *page_check_box() {
    if (!Panel.page || !wx_of(Panel.page)) return nullptr;
    for (wxWindow *child : wx_of(Panel.page)->GetChildren())
        if (auto *box = dynamic_cast<wxCheckBox *>(child)) return box;
    return nullptr;
}

void drive_step();

// Picks a time base in the time axis page's list as a user does: the
// selection first, its notice at the next tick.
void select_time_base(const char *name) {
    const int count = (int)KestroSendDlgItemMessage(Panel.page, 740, CB_GETCOUNT, 0, 0);
    for (int i = 0; i < count; i++)
        if (combo_item_text(Panel.page, 740, i) == name) KestroSendDlgItemMessage(Panel.page, 740, CB_SETCURSEL, i, 0);
}

// The text of the page's control.
std::string page_text(int id) {
    char text[64] = "";
    get_dlg_item_text(Panel.page, id, text, sizeof text);
    return text;
}

void time_base_selected() {
    KestroSendMessage(Panel.page, WM_COMMAND, (WPARAM)(740 | (CBN_SELCHANGE << 16)),
                      (LPARAM)KestroGetDlgItem(Panel.page, 740));
}

// One tick of the user's work; each step waits for what the last one did.
// The simulator's clicks run the event loop, so a tick can come inside a
// tick: that one does nothing.
void drive(HWND, UINT, WPARAM, LPARAM) {
    static bool busy = false;
    if (busy || C.step >= 100) return;
    busy = true;
    drive_step();
    busy = false;
}

void drive_step() {
    const long long waited = now_ms() - C.step_at;
    if (C.step == 90) {
        // Control+Q with a check box of the panel holding the keys ends the
        // program (sent again while it goes on); if it does not, the
        // program stays and the test fails.
        wxCheckBox *box = page_check_box();
        if (waited > STEP_LIMIT_MS || !box) {
            C.step = 100;
            return;
        }
        if (wxWindow::FindFocus() != box) {
            wx_of(Panel.dialog)->Raise();
            box->SetFocus();
            return;
        }
        send_again([] { wxUIActionSimulator().Char('q', wxMOD_CONTROL); });
        return;
    }
    // Until the program has read its model the start's limit holds; the
    // first step's own time counts from then.
    if (C.step == 0 && !program_ready()) {
        if (now_ms() - C.started_at > START_LIMIT_MS) {
            C.report.timed_out = -1;
            screenshot("stuck");
            finish();
        }
        C.step_at = now_ms();
        return;
    }
    if (waited > STEP_LIMIT_MS) {
        C.report.timed_out = C.step == 0 ? -1 : C.step;
        screenshot("stuck");
        finish();
        return;
    }
    HWND main = main_window();
    switch (C.step) {
    case 0:
        C.report.started = 1;
        if (C.kind == RUN_PANEL_FIRST) {
            // The panel opened before the model was read: the model is
            // read now, and the variable page comes to list its variables.
            C.step = 39;
            next_step();
            return;
        }
        if (C.kind == RUN_READ_BACK) {
            // The panel comes back where it was, once it stands there.
            if (Panel.dialog && KestroIsWindowVisible(Panel.dialog) && C.panel_still.still_for(Panel.dialog, now_ms(), 300))
                finish();
            return;
        }
        // As a user would, once the window manager has framed and placed
        // the main window: the room the panel gets is measured then.
        if (!C.main_still.still_for(main, now_ms(), 300)) return;
        KestroPostMessage(main, WM_COMMAND, 564, 0);
        if (C.kind == RUN_LOAD_RUNS) C.step = 19;
        if (C.kind == RUN_TYPE_IN_LIST) C.step = 29;
        next_step();
        return;
    case 1:  // measured once the window manager has placed the panel and its layout is done
        if (!Panel.dialog || !KestroIsWindowVisible(Panel.dialog) || !Panel.page ||
            !C.panel_still.still_for(Panel.dialog, now_ms(), 300))
            return;
        C.report.first_page = Panel.subdialog;
        if (wxWindow *list = wx_of(KestroGetDlgItem(Panel.page, 1717))) C.report.first_list_height = list->GetSize().y;
        if (wxWindow *name = wx_of(KestroGetDlgItem(Panel.page, 1718))) C.report.first_name_width = name->GetSize().x;
        // The room the tab strip gives the page (the page dialog's parent).
        if (wxWindow *page = wx_of(Panel.page))
            if (page->GetParent()) C.report.first_page_height = page->GetParent()->GetClientSize().y;
        screenshot("panel_variable");
        next_step();
        return;
    case 2:  // click the next tab
        if (C.tab >= N_CLICKS) {
            C.step = 4;
            C.step_at = now_ms();
            return;
        }
        if (click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), Tab_order[C.tab])) {
            next_step();
            C.sent_at = now_ms();
        }
        return;
    case 3: {  // the page shows (the tab clicked again if it does not)
        int expected = Tab_templates[Tab_order[C.tab]];
        if (Panel.subdialog != expected) {
            send_again([] { click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), Tab_order[C.tab]); });
            return;
        }
        // The page is measured once the panel's layout has settled round
        // it (the window manager frames and places the panel a moment
        // after it shows); a page still cut after 5 seconds stays cut.
        const int cut = page_cut(Panel.page);
        if (cut > 0 && waited < 5000) return;
        C.report.cut[Tab_order[C.tab]] = cut;
        C.report.seen[C.report.n_seen++] = Panel.subdialog;
        static const char *const names[] = {"panel_variable", "panel_time_axis", "panel_scaling", "panel_runs",
                                            "panel_user_tools"};
        if (C.tab < CONTROL_PAGES) screenshot(names[Tab_order[C.tab]]);
        C.tab++;
        C.step = 2;
        C.step_at = now_ms();
        return;
    }
    case 4:  // on the scaling page: raw scaling (clicked again while it is not taken)
        if (EV.raw_scaling_flag[0] != 1) {
            send_again([] { click_middle_of(KestroGetDlgItem(Panel.page, 1093)); });
            return;
        }
        next_step();
        return;
    case 5:  // and the scale over all runs
        if (!(EV.size_options[3] & 1)) {
            send_again([] { click_middle_of(KestroGetDlgItem(Panel.page, 1095)); });
            return;
        }
        next_step();
        return;
    case 6:  // the save button, until the settings file holds the options
        if (settings_text().find("raw_scaling_flag=1,") == std::string::npos) {
            send_again([] { click_middle_of(KestroGetDlgItem(Panel.dialog, PANEL_SAVE)); });
            return;
        }
        next_step();
        return;
    case 7: {
        C.report.saved = 1;
        finish();
        return;
    }
    case 20:  // the runs page
        if (!Panel.dialog || !Panel.page) return;
        if (click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 3)) {
            next_step();
            C.sent_at = now_ms();
        }
        return;
    case 21: {  // every available run chosen, then the load button
        if (Panel.subdialog != PAGE_RUNS) {
            send_again([] { click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 3); });
            return;
        }
        int n = (int)KestroSendDlgItemMessage(Panel.page, 1067, LB_GETCOUNT, 0, 0);
        C.report.available_before = n;
        if (n > 0) KestroSendDlgItemMessage(Panel.page, 1067, LB_SELITEMRANGE, 1, (LPARAM)((n - 1) << 16));
        next_step();
        return;
    }
    case 22: {  // loaded (clicked again while nothing is), and the page's lists show it
        const int runs = (int)model_runs((Block_slot)GV.model)->entries.size();
        if (runs < 2) {
            send_again([] { click_middle_of(KestroGetDlgItem(Panel.page, 1077)); });
            return;
        }
        if ((int)KestroSendDlgItemMessage(Panel.page, 1076, LB_GETCOUNT, 0, 0) != runs) return;
        C.report.model_runs = runs;
        C.report.loaded_after = (int)KestroSendDlgItemMessage(Panel.page, 1076, LB_GETCOUNT, 0, 0);
        C.report.available_after = (int)KestroSendDlgItemMessage(Panel.page, 1067, LB_GETCOUNT, 0, 0);
        screenshot("panel_runs_loaded");
        if (click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 1)) {
            next_step();
            C.sent_at = now_ms();
        }
        return;
    }
    case 23:
        if (Panel.subdialog != PAGE_TIME_AXIS) {
            send_again([] { click_tab(KestroGetDlgItem(Panel.dialog, PANEL_TABS), 1); });
            return;
        }
        get_dlg_item_text(Panel.page, 734, C.report.start_text, sizeof C.report.start_text);
        get_dlg_item_text(Panel.page, 721, C.report.end_text, sizeof C.report.end_text);
        screenshot("panel_time_axis_runs");
        C.report.time_bases = (int)KestroSendDlgItemMessage(Panel.page, 740, CB_GETCOUNT, 0, 0);
        select_time_base("quarters");
        next_step();
        return;
    case 24:
    case 26:
        time_base_selected();
        next_step();
        return;
    case 25:
        // The times in the base's units, once the page shows them (or its
        // time is up and the test finds them wrong).
        if (page_text(734) == C.report.start_text && waited < RETRY_MS) return;
        get_dlg_item_text(Panel.page, 734, C.report.base_start_text, sizeof C.report.base_start_text);
        get_dlg_item_text(Panel.page, 721, C.report.base_end_text, sizeof C.report.base_end_text);
        screenshot("panel_time_axis_time_base");
        select_time_base("Time");
        next_step();
        return;
    case 27:
        if (page_text(721) == C.report.base_end_text && waited < RETRY_MS) return;
        get_dlg_item_text(Panel.page, 721, C.report.time_end_text, sizeof C.report.time_end_text);
        finish();
        return;
    case 40:  // what the variable page lists, until it is the model's twelve (or the time is up)
        C.report.listed_variables = Panel.page ? (int)KestroSendDlgItemMessage(Panel.page, 1717, LL_COUNT, 0, 0) : -1;
        if (C.report.listed_variables == 12) finish();
        return;
    case 30: {  // the variable list takes the keyboard, as a click in it gives it
        HWND list = Panel.page ? KestroGetDlgItem(Panel.page, 1717) : nullptr;
        if (!Panel.dialog || !KestroIsWindowVisible(Panel.dialog) || !list ||
            !C.panel_still.still_for(Panel.dialog, now_ms(), 300))
            return;
        wx_of(Panel.dialog)->Raise();
        wx_of(list)->SetFocus();
        next_step();
        return;
    }
    case 31: {
        HWND list = KestroGetDlgItem(Panel.page, 1717);
        if (wxWindow::FindFocus() != wx_of(list)) {
            if (waited > 300) C.step = 30;  // the focus went elsewhere: asked again
            return;
        }
        wxUIActionSimulator sim;
        sim.Char('a');
        next_step();
        return;
    }
    case 32: {
        HWND list = KestroGetDlgItem(Panel.page, 1717);
        const std::string chosen = longlist_item(list, (int)KestroSendMessage(list, LL_GET_SELECTION, 0, 0));
        if (chosen.empty() && waited < 2000) return;
        snprintf(C.report.typed_selection, sizeof C.report.typed_selection, "%s", chosen.c_str());
        screenshot("panel_typed_a");
        finish();
        return;
    }
    default:
        return;
    }
}

int driving_start(intptr_t instance, int zero, const char *command_line) {
    int r = C.start(instance, zero, command_line);
    C.started_at = C.step_at = now_ms();
    // Opened at once, as a panel kept from the last session is: the model
    // is read on the worker, and the empty model is current until then.
    if (r > 0 && C.kind == RUN_PANEL_FIRST) control_startup(1, 150, 80, 700, 450);
    if (r > 0) KestroSetTimer(nullptr, 0, 50, drive);
    return r;
}

[[noreturn]] void run_child(const std::string &command_line, const std::string &home) {
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    Kestro_app_hooks hooks = kestro_app_hooks(command_line.c_str());
    C.start = hooks.win_main;
    hooks.win_main = driving_start;
    kestro_set_app_hooks(&hooks);
    static char name[] = "kestro";
    static char *argv[] = {name, nullptr};
    _exit(kestro_app_main(1, argv));
}

bool run_program(Run_kind kind, const std::string &home, Report *report, int *status,
                 const std::string &model = std::string(KES_BUILD_DIR) + "/kesread.kmf") {
    int fds[2];
    if (pipe(fds) != 0) return false;
    C = Child{};
    C.pipe_fd = fds[1];
    C.kind = kind;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        run_child("\"" + model + "\"", home);
    }
    close(fds[1]);
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 60000) == 1 && read(fds[0], report, sizeof *report) != (ssize_t)sizeof *report) *report = Report{};
    close(fds[0]);
    for (int waited = 0; waited < 20000; waited += 20) {
        if (waitpid(pid, status, WNOHANG) == pid) return true;
        usleep(20000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, status, 0);
    return false;
}

TEST(ControlPanel, PagesSwitchByTabOptionsChangeByMouseAndComeBackOnTheNextStart) {
    take_display();
    ASSERT_EQ(access((std::string(KES_BUILD_DIR) + "/kesread.kmf").c_str(), R_OK), 0);
    const Scratch_folder scratch("kestro-control-panel");
    const std::string &home = scratch.path;
    Report first, second;
    int status = -1;
    ASSERT_TRUE(run_program(RUN_CHANGE, home, &first, &status));
    EXPECT_EQ(first.timed_out, 0) << "stuck at step " << first.timed_out;
    EXPECT_EQ(first.started, 1);
    EXPECT_EQ(first.first_page, PAGE_VARIABLE);
    // The variable page is laid out for its size when the panel first
    // opens: the list takes most of the page, the name field is wide.
    EXPECT_GT(first.first_list_height, first.first_page_height / 2) << first.first_page_height;
    EXPECT_GT(first.first_name_width, 100);
    ASSERT_EQ(first.n_seen, N_CLICKS);
    for (int i = 0; i < N_CLICKS; i++) EXPECT_EQ(first.seen[i], Tab_templates[Tab_order[i]]) << "click " << i;
    // Every page shows whole in the panel as it first opens in the main
    // window of its default size.
    for (int page = 0; page < CONTROL_PAGES; page++) EXPECT_EQ(first.cut[page], 0) << "page " << page;
    EXPECT_EQ(first.saved, 1);
    EXPECT_EQ(first.raw_scaling, 1);
    EXPECT_EQ(first.scale_bits & 1, 1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    ASSERT_TRUE(run_program(RUN_READ_BACK, home, &second, &status));
    EXPECT_EQ(second.timed_out, 0) << "stuck at step " << second.timed_out;
    EXPECT_EQ(second.raw_scaling, 1);
    EXPECT_EQ(second.scale_bits & 1, 1);
    EXPECT_EQ(second.page_index, 2);
    EXPECT_EQ(second.panel_made, 1);
    EXPECT_EQ(second.panel_shown, 1);
    EXPECT_EQ(second.panel_page, PAGE_SCALING);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// A panel open before the model is read (kept open from the last session)
// lists the model's variables, not the empty model's four time settings.
TEST(ControlPanel, APanelOpenedBeforeTheModelIsReadListsTheModelsVariables) {
    take_display();
    const Scratch_folder scratch("kestro-panel-first");
    const std::string &home = scratch.path;
    Report r;
    int status = -1;
    ASSERT_TRUE(run_program(RUN_PANEL_FIRST, home, &r, &status));
    EXPECT_EQ(r.timed_out, 0) << "stuck at step " << r.timed_out;
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.panel_made, 1);
    EXPECT_EQ(r.listed_variables, 12);  // the bundled model's twelve, time settings included
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A letter typed into the variable list selects the first name it begins:
// the list holds the names in name order.
TEST(ControlPanel, TypingALetterInTheVariableListSelectsTheFirstNameItBegins) {
    take_display();
    const Scratch_folder scratch("kestro-panel-typing");
    const std::string &home = scratch.path;
    Report r;
    int status = -1;
    ASSERT_TRUE(run_program(RUN_TYPE_IN_LIST, home, &r, &status));
    EXPECT_EQ(r.timed_out, 0) << "stuck at step " << r.timed_out;
    EXPECT_STREQ(r.typed_selection, "average lifetime");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ControlPanel, TheRunsPageLoadsTheFoldersRunsAndTheTimeAxisFollowsThem) {
    take_display();
    const Scratch_folder scratch("kestro-panel-runs");
    const std::string &home = scratch.path;
    std::string folder = home + "/runs";
    ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
    // The model and its runs in a folder of their own: run names are
    // relative to the model's folder.
    const std::string kesrun = std::string(KES_BUILD_DIR) + "/kesrun";
    // The bundled model with a time base of quarters from 1990.
    const std::string model = folder + "/kesread.kmf", text = folder + "/kesread.kmt";
    std::string source = slurp(std::string(KES_TEST_DATA) + "/../../models/kesread.kmt");
    ASSERT_EQ(source.rfind("{UTF-8}\n", 0), 0u);
    source.insert(8, "quarters = TIME BASE(1990, 0.25)\n\t~\t\n\t~\t\n\t|\n\n");
    spit(text, source);
    ASSERT_EQ(system(("'" + std::string(KES_BUILD_DIR) + "/kmt2kmf' '" + text + "' '" + model + "' > /dev/null").c_str()), 0);
    for (const char *run : {"base", "other"}) {
        std::string command = "'" + kesrun + "' '" + model + "' --run " + run + " --out '" + folder + "' > /dev/null";
        ASSERT_EQ(system(command.c_str()), 0) << run;
    }
    Report r;
    int status = -1;
    ASSERT_TRUE(run_program(RUN_LOAD_RUNS, home, &r, &status, model))
        << "stuck at step " << r.timed_out << ", available " << r.available_before;
    EXPECT_EQ(r.timed_out, 0) << "stuck at step " << r.timed_out;
    EXPECT_EQ(r.available_before, 2);
    EXPECT_EQ(r.model_runs, 2);
    EXPECT_EQ(r.loaded_after, 2);
    EXPECT_EQ(r.available_after, 0);  // loaded runs leave the available list
    EXPECT_STREQ(r.start_text, "0");  // the model's INITIAL TIME and FINAL TIME
    EXPECT_STREQ(r.end_text, "200");
    EXPECT_EQ(r.time_bases, 2);  // Time and quarters
    EXPECT_STREQ(r.base_start_text, "1990");
    EXPECT_STREQ(r.base_end_text, "2040");
    EXPECT_STREQ(r.time_end_text, "200");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
