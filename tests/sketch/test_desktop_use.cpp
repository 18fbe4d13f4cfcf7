// The program as a desktop user meets it, under the window manager, with
// its diagram, graphs and keys: every way out ends the process with status
// 0 soon after the questions it asks; a model that cannot be read at
// start-up is named with the reason and the program goes on; keys act on
// the window that has the focus and a key the menus show acts once; the
// menu bar stays on the main window. Each case runs the program in a child
// process (see program_on_display.h), with the diagram following the
// current model as kestro's idle work does.
#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/filedlg.h>
#include <wx/uiaction.h>

#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <string>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/live_sim.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/workbench.h"
#include "dialogs/common/work_in_progress.h"
#include "sketch/sketch_window.h"
#include "tests/shell/program_on_display.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/framed_window.h"
#include "tests/support/slow_build.h"
#include "tests/support/window_manager.h"
#include "tools/graphic/tool_entries.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

constexpr int END_LIMIT_MS = (int)(5000 * Slow_build_factor);

std::string First_model, Second_model;

bool read_done() { return wait_for_model_reads(0) && wip_state() == 0; }
bool showing(const std::string &model) {
    return current_model_path() == model && read_done() && sketch_frame_count() >= 1;
}

wxPoint centre_of(HWND window) {
    RECT r{};
    KestroGetWindowRect(window, &r);
    return wxPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void click(HWND window) {
    wxUIActionSimulator sim;
    sim.MouseMove(centre_of(window));
    sim.MouseClick();
}

HWND first_wrapper() {
    HWND container = container_window();
    for (HWND w = container ? KestroGetWindow(container, GW_CHILD) : nullptr; w; w = KestroGetWindow(w, GW_HWNDNEXT)) {
        char name[64] = {};
        get_class_name(w, name, sizeof name);
        if (!strcmp(name, "Kestro_toolwrap")) return w;
    }
    return nullptr;
}

bool has_runs() {
    Model_runs *runs = GV.model ? model_runs((Block_slot)GV.model) : nullptr;
    return runs && !runs->entries.empty() && !sim_dispatch_busy() && !GV.running;
}

// A scenario that has not come to its end in time answers any box and
// quits, so that the case fails instead of hanging.
void give_up_after(Program_report *r, int ms, int limit_ms) {
    static int shown = -1;
    if (getenv("KESTRO_TEST_TRACE") && r->phase != shown)
        fprintf(stderr, "phase %d at %d ms (simulation phase %d)\n", shown = r->phase, ms, (int)GV.sim_phase);
    if (r->phase >= 90) {  // given up: every question is answered Yes
        if (KestroTopDialog) KestroSendMessage(KestroTopDialog, WM_COMMAND, IDYES, 0);
        return;
    }
    if (ms <= limit_ms) return;
    r->phase = 99;
    KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
}

class DesktopUse : public ::testing::Test {
protected:
    // Each case has models of its own in a folder of its own: the runs one
    // case makes are not there to be replaced in the next.
    static void SetUpTestSuite() { take_display(); }
    void SetUp() override {
        home = make_temp_dir("kestro-desktop-home");
        dir = make_temp_dir("kestro-desktop");
        First_model = dir + "/first.kmf";
        Second_model = dir + "/second.kmf";
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", First_model);
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", Second_model);
    }
    void TearDown() override {
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(dir);
    }

    bool run(const std::string &command_line, Scenario_step step, Program_report *report, int *status) {
        Program_run r;
        r.command_line = command_line;
        r.home = home;
        r.step = step;
        r.end = [](Program_report *rep) { rep->values[23] = program_child::elapsed_ms(); };
        r.timeout_ms = 40000;
        return run_program_scenario(r, report, status);
    }
    std::string dir, home;
};

// ---------------------------------------------------------------- every way out
enum Way_out {
    CTRL_Q_ON_DIAGRAM, EXIT_WITH_GRAPH, EXIT_AFTER_SECOND_MODEL, EXIT_IN_LIVE_MODE, CTRL_Q_IN_LIVE_MODE, EXIT_DURING_LIVE_RERUN,
    EXIT_APPLICATION_ROW
};
enum { QUIT_AT, QUESTIONS, GRAPH_OPEN, SKETCHES_AT_QUIT, ENDED_AT = 23 };
Way_out Way;

// Live simulation with its first run done and nothing under way.
bool in_live(Way_out w) { return w == EXIT_IN_LIVE_MODE || w == CTRL_Q_IN_LIVE_MODE || w == EXIT_DURING_LIVE_RERUN; }
bool live_running_idle() { return GV.sim_phase == 3 && GV.running == 2 && live_thread_running() && live_wait_idle(0); }

// File > Exit, or the Exit application row (593), which ends the program
// too while no application screen is up.
void quit_by_menu(Program_report *r, int ms, int command = 526) {
    r->values[QUIT_AT] = ms;
    r->values[SKETCHES_AT_QUIT] = sketch_frame_count();
    KestroPostMessage(main_window(), WM_COMMAND, (WPARAM)command, 0);
}

void way_out_step(Program_report *r, int ms) {
    sketch_follow_current_model();
    static int since = 0;
    switch (r->phase) {
    case 0:
        if (!showing(First_model) || ms < 300) break;
        since = ms;
        r->phase = 1;
        if (Way == CTRL_Q_ON_DIAGRAM) click(sketch_frame_at(0));
        if (Way == EXIT_APPLICATION_ROW) {
            quit_by_menu(r, ms, 593);
            r->phase = 2;
        }
        if (Way == EXIT_WITH_GRAPH) KestroPostMessage(main_window(), WM_COMMAND, 500, 0);  // Simulate
        if (Way == EXIT_AFTER_SECOND_MODEL) kestro_open_model_file(Second_model.c_str());
        if (in_live(Way))
            KestroPostMessage(main_window(), WM_COMMAND, 542, 0);  // Simulate live
        break;
    case 1:
        if (Way == CTRL_Q_ON_DIAGRAM && ms > since + 300) {
            r->values[QUIT_AT] = ms;
            r->values[SKETCHES_AT_QUIT] = sketch_frame_count();
            wxUIActionSimulator().Char('q', wxMOD_CONTROL);
            r->phase = 2;
        } else if (Way == EXIT_WITH_GRAPH && has_runs()) {
            _set_wb_item("births", 0, 6, 0, nullptr);
            graph_tool((Block_slot)GV.model);
            r->values[GRAPH_OPEN] = first_wrapper() != nullptr;
            quit_by_menu(r, ms);
            r->phase = 2;
        } else if (Way == EXIT_AFTER_SECOND_MODEL && showing(Second_model) && sketch_frame_count() == 1) {
            quit_by_menu(r, ms);
            r->phase = 2;
        } else if (in_live(Way) && KestroTopDialog) {
            // An earlier case left a run of that name: it may be replaced.
            KestroSendMessage(KestroTopDialog, WM_COMMAND, IDYES, 0);
        } else if (in_live(Way) && live_running_idle() && ms > since + 1000) {
            // A slider moved just before: the exit meets a re-run under way.
            if (Way == EXIT_DURING_LIVE_RERUN) live_restart();
            if (Way != CTRL_Q_IN_LIVE_MODE) {
                quit_by_menu(r, ms);
            } else {
                r->values[QUIT_AT] = ms;
                r->values[SKETCHES_AT_QUIT] = sketch_frame_count();
                wxUIActionSimulator().Char('q', wxMOD_CONTROL);
            }
            r->phase = 3;
        }
        break;
    case 3:  // the live-change question: Yes ends live mode and the program
        if (KestroTopDialog) {
            r->values[QUESTIONS]++;
            KestroSendMessage(KestroTopDialog, WM_COMMAND, IDYES, 0);
            r->phase = 6;
        }
        break;
    default:
        break;
    }
    give_up_after(r, ms, 30000);
}

TEST_F(DesktopUse, EveryWayOutEndsTheProcessWithStatusZeroSoonAfterItsQuestions) {
    const struct {
        Way_out way;
        const char *name;
        int questions, sketches;
    } cases[] = {
        {CTRL_Q_ON_DIAGRAM, "Ctrl+Q in the diagram", 0, 1},
        {EXIT_WITH_GRAPH, "File > Exit with a graph open", 0, 1},
        {EXIT_AFTER_SECOND_MODEL, "File > Exit after a second model was opened", 0, 1},
        {EXIT_IN_LIVE_MODE, "File > Exit in live simulation, Yes to leaving it", 1, 1},
        {CTRL_Q_IN_LIVE_MODE, "Ctrl+Q in live simulation, Yes to leaving it", 1, 1},
        {EXIT_DURING_LIVE_RERUN, "File > Exit while a live re-run is under way", 1, 1},
        {EXIT_APPLICATION_ROW, "Exit application with no application screen up", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Way = c.way;
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run("\"" + First_model + "\"", way_out_step, &r, &status))
            << "the program stayed running (phase " << r.phase << ")";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_LT(r.phase, 90) << "the scenario gave up";
        EXPECT_EQ(r.values[QUESTIONS], c.questions);
        EXPECT_EQ(r.values[SKETCHES_AT_QUIT], c.sketches);
        if (c.way == EXIT_WITH_GRAPH) { EXPECT_EQ(r.values[GRAPH_OPEN], 1); }
        EXPECT_GT(r.values[ENDED_AT], r.values[QUIT_AT]);
        EXPECT_LT(r.values[ENDED_AT] - r.values[QUIT_AT], END_LIMIT_MS);
    }
}

// ---------------------------------------------------------------- a model that cannot be read
enum { BOX_NAMES_REASON, SPLASH_GONE, OPENED_AFTER, SKETCH_AFTER };
std::string Unreadable, Reason;

bool box_shows(const std::string &text) {
    for (HWND c = KestroGetWindow(KestroTopDialog, GW_CHILD); c; c = KestroGetWindow(c, GW_HWNDNEXT)) {
        char buf[1200] = {};
        get_window_text(c, buf, sizeof buf);
        if (strncmp(buf, text.c_str(), text.size()) == 0) return true;
    }
    return false;
}

void unreadable_step(Program_report *r, int ms) {
    sketch_follow_current_model();
    static int since = 0;
    if (r->phase == 0 && KestroTopDialog) {
        char expected[sizeof r->text];  // as the report carries it back
        snprintf(expected, sizeof expected, fsid2str(2082), Unreadable.c_str(), Reason.c_str());
        r->values[BOX_NAMES_REASON] = box_shows(expected);
        snprintf(r->text, sizeof r->text, "%s", expected);
        KestroSendMessage(KestroTopDialog, WM_COMMAND, IDOK, 0);
        since = ms;
        r->phase = 1;
    } else if (r->phase == 1 && !KestroTopDialog && read_done()) {
        r->values[SPLASH_GONE] = !wip_window() || !KestroIsWindowVisible(wip_window());
        // File > Open of a good model goes on as usual.
        r->values[OPENED_AFTER] = kestro_open_model_file(First_model.c_str());
        r->phase = 2;
    } else if (r->phase == 2 && showing(First_model)) {
        r->values[SKETCH_AFTER] = sketch_frame_count();
        KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
        r->phase = 3;
    }
    (void)since;
    give_up_after(r, ms, 25000);
}

TEST_F(DesktopUse, AModelThatCannotBeReadAtStartIsNamedWithTheReasonAndTheProgramGoesOn) {
    std::string not_model = dir + "/notes.kmf", damaged = dir + "/damaged.kmf";
    spit(not_model, "These are notes, not a model.\n");
    std::string bytes = slurp(First_model);
    ASSERT_GT(bytes.size(), 200u);
    spit(damaged, bytes.substr(0, bytes.size() / 2));
    const struct {
        std::string path;
        int reason;
    } cases[] = {
        {dir + "/missing.kmf", MSG_NO_SUCH_FILE},
        {not_model, MSG_NOT_A_MODEL_FILE},
        {damaged, MSG_DAMAGED_FILE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(model_read_failure(c.path.c_str()), c.reason);
        Unreadable = c.path;
        Reason = fsid2str(c.reason);
        Program_report r;
        int status = -1;
        ASSERT_TRUE(run("\"" + c.path + "\"", unreadable_step, &r, &status));
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(r.phase, 3);
        EXPECT_EQ(r.values[BOX_NAMES_REASON], 1) << "expected: " << r.text;
        EXPECT_EQ(r.values[SPLASH_GONE], 1);
        EXPECT_EQ(r.values[OPENED_AFTER], 1);
        EXPECT_EQ(r.values[SKETCH_AFTER], 1);
    }
}

// ---------------------------------------------------------------- keys
enum {
    F5_RAN, GRAPH_FOCUSED, MENU_ON_MAIN, COPIED_PICTURE, GRAPH_CLOSED, SKETCH_KEPT, MODEL_KEPT, OPEN_DIALOGS,
    MENU_ON_MAIN_AFTER_DIAGRAM,
};

bool clipboard_has_picture() {
    if (!wxTheClipboard->Open()) return false;
    const bool has = wxTheClipboard->IsSupported(wxDF_BITMAP);
    wxTheClipboard->Close();
    return has;
}

// Whether the keyboard focus is in the window or one of its children.
bool has_focus_in(HWND window) {
    for (HWND w = focus_window(); w; w = KestroGetParent(w))
        if (w == window) return true;
    return false;
}

std::atomic<int> Dialogs_seen{0};
std::atomic<bool> Watch_done{false};

void keys_step(Program_report *r, int ms) {
    sketch_follow_current_model();
    static int since = 0;
    wxUIActionSimulator sim;
    switch (r->phase) {
    case 0:
        // A click before the window manager has framed the diagram where
        // the program put it may land on the main window.
        if (!showing(First_model) || !framed_where_placed(sketch_frame_at(0))) break;
        click(sketch_frame_at(0));
        since = ms;
        r->phase = 1;
        break;
    case 1:
        if (!has_focus_in(sketch_frame_at(0)) && ms < since + 5000) break;
        r->values[MENU_ON_MAIN_AFTER_DIAGRAM] = KestroMenuFocusWindow == main_window();
        sim.Char(WXK_F5);  // Simulate, as the Model menu shows
        since = ms;
        r->phase = 2;
        break;
    case 2:
        if (has_runs()) {
            r->values[F5_RAN] = 1;
            _set_wb_item("births", 0, 6, 0, nullptr);
            graph_tool((Block_slot)GV.model);
            r->phase = 3;
        } else if (ms > since + 10000) {
            r->phase = 3;
        }
        break;
    case 3:
        if (HWND graph = first_wrapper(); graph && framed_where_placed(graph)) {
            click(graph);
            since = ms;
            r->phase = 4;
        }
        break;
    case 4:
        if (focus_window() != first_wrapper() && ms < since + 5000) break;
        r->values[GRAPH_FOCUSED] = focus_window() == first_wrapper();
        r->values[MENU_ON_MAIN] = KestroMenuFocusWindow == main_window();
        if (wxTheClipboard->Open()) {
            wxTheClipboard->Clear();
            wxTheClipboard->Close();
        }
        sim.Char('c', wxMOD_CONTROL);
        since = ms;
        r->phase = 5;
        break;
    case 5:
        if (!clipboard_has_picture() && ms < since + 5000) break;
        r->values[COPIED_PICTURE] = clipboard_has_picture();
        sim.Char('w', wxMOD_CONTROL);
        since = ms;
        r->phase = 6;
        break;
    case 6:
        if (!first_wrapper() || ms > since + 2000) {
            r->values[GRAPH_CLOSED] = first_wrapper() == nullptr;
            r->values[SKETCH_KEPT] = sketch_frame_count();
            r->values[MODEL_KEPT] = current_model_path() == First_model;
            // The main window takes the focus: a click on the toolbar's
            // empty end.
            RECT bar{};
            KestroGetWindowRect(active_toolbar(), &bar);
            wxUIActionSimulator pointer;
            pointer.MouseMove(wxPoint(bar.right - 8, (bar.top + bar.bottom) / 2));
            pointer.MouseClick();
            since = ms;
            r->phase = 7;
        }
        break;
    case 7:
        if (ms < since + 300) break;
        sim.Char('o', wxMOD_CONTROL);
        // A modal file dialog holds this thread: a thread of its own watches
        // for it and answers it as a user would.
        std::thread([] {
            bool counted = false;
            int up_for = 0;
            for (int waited = 0; waited < 6000; waited += 20) {
                if (Running_file_dialog) {
                    if (!counted) Dialogs_seen++;
                    counted = true;
                    // Escape once it has settled, again if it stays.
                    if (up_for % 500 == 300 && system("timeout 5 xdotool key Escape >/dev/null 2>&1") != 0) break;
                    up_for += 20;
                } else {
                    counted = false;
                    up_for = 0;
                }
                usleep(20000);
            }
            Watch_done = true;
        }).detach();
        since = ms;
        r->phase = 8;
        break;
    case 8:  // the watcher counts the Open dialogs and cancels each with Escape
        if (Watch_done) {
            r->values[OPEN_DIALOGS] = Dialogs_seen;
            KestroPostMessage(main_window(), WM_COMMAND, 526, 0);
            r->phase = 9;
        }
        break;
    default:
        break;
    }
    give_up_after(r, ms, 30000);
}

TEST_F(DesktopUse, KeysActOnTheFocusedWindowOnceAndTheMenuBarStaysOnTheMainWindow) {
    Program_report r;
    int status = -1;
    ASSERT_TRUE(run("\"" + First_model + "\"", keys_step, &r, &status));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(r.phase, 9);
    EXPECT_EQ(r.values[MENU_ON_MAIN_AFTER_DIAGRAM], 1) << "the menu bar went into the diagram's frame";
    EXPECT_EQ(r.values[F5_RAN], 1) << "F5 did not simulate";
    EXPECT_EQ(r.values[GRAPH_FOCUSED], 1) << "a click on the graph did not give it the focus";
    EXPECT_EQ(r.values[MENU_ON_MAIN], 1);
    EXPECT_EQ(r.values[COPIED_PICTURE], 1) << "Ctrl+C in the graph put no picture on the clipboard";
    EXPECT_EQ(r.values[GRAPH_CLOSED], 1) << "Ctrl+W did not close the graph";
    EXPECT_EQ(r.values[SKETCH_KEPT], 1) << "Ctrl+W in the graph closed the diagram";
    EXPECT_EQ(r.values[MODEL_KEPT], 1);
    EXPECT_EQ(r.values[OPEN_DIALOGS], 1) << "Ctrl+O must open one Open dialog";
}

}  // namespace
