// The change dialogs as a user meets them on the bundled model: the
// toolbar's Change lookups opens the list of lookups and from it the lookup
// editor, where a point dragged in the graph goes into the modification
// level; in live simulation a drag re-runs the model and the diagram's
// behaviour graphs follow; the toolbar's Change constants takes a typed
// value that the next run uses. Mouse and keys go through
// wxUIActionSimulator; a timer drives the modal dialogs from inside their
// event loops.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/little_table.h"
#include "dialogs/change_dialogs.h"
#include "dialogs/interactive_changes.h"
#include "dialogs/lookup_editor.h"
#include "dialogs/lookup_graph.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/main_window.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/toolbar_layout.h"
#include "sketch/sketch_window.h"
#include "tests/support/constant_dialog.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "tests/support/print_settings.h"
#include "winapi/wx_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("change-dialogs-home"));

int yes_to_replacing(const char *) { return 1; }

// Runs replace their files without asking while it stands.
struct Replacing_allowed {
    Vfile_ui_hooks saved = vfile_ui_hooks;
    Replacing_allowed() { vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing; }
    ~Replacing_allowed() { vfile_ui_hooks = saved; }
};

Sketch_frame *ready_sketch() {
    Sketch_frame *s = nullptr;
    EXPECT_TRUE(pump_until(
        [&] { return sketch_frame_count() > 0 && (s = sketch_of(sketch_frame_at(0))) != nullptr; }, 10000));
    if (s) {
        EXPECT_TRUE(wait_until_placed(s->frame)) << "the diagram did not stand still";
    }
    return s;
}

bool shown(HWND window) { return window && KestroIsWindowVisible(window); }

// For a step: a click (or a double click) at the screen point once the
// display has the pointer there; true once made.
bool click(const wxPoint &p, bool twice = false) {
    if (!pointer_there(p)) return false;
    wxUIActionSimulator sim;
    if (twice)
        sim.MouseDblClick();
    else
        sim.MouseClick();
    return true;
}

bool click_item(HWND dialog, int id) { return click_dialog_item(dialog, id); }

// The screen point of a data point in the open editor's graph.
wxPoint graph_point(float x, float y) {
    HWND graph = KestroGetDlgItem(lookup_editor_window(), 818);
    RECT c{};
    KestroGetClientRect(graph, &c);
    const Lookup_edit_state &s = *lookup_editor_state();
    Plot_rect r = lookup_plot_rect(s, c.right, c.bottom);
    return wx_of(graph)->ClientToScreen(wxPoint(lookup_px(s, r, x), lookup_py(s, r, y)));
}

// Steps run by a timer every 50 ms while the modal dialogs are up; each
// step returns true when done, and the next step starts.
struct Driver {
    std::vector<std::function<bool()>> steps;
    size_t next = 0;
    int ticks = 0;
    wxTimer timer;
    Driver() {
        timer.Bind(wxEVT_TIMER, [this](wxTimerEvent &) {
            if (++ticks > 600) {  // never left hanging: 30 s
                screenshot("driver-gave-up", 0);
                if (HWND d = lookup_editor_window()) KestroEndDialog(d, 0);
                if (HWND d = lookup_chooser_window()) KestroEndDialog(d, 0);
                if (HWND d = constant_dialog_window()) KestroEndDialog(d, 0);
                timer.Stop();
                return;
            }
            if (next < steps.size() && steps[next]()) next++;
        });
    }
    void add(const std::vector<std::function<bool()>> &more) { steps.insert(steps.end(), more.begin(), more.end()); }
    void start() { timer.Start(50); }
    bool done() const { return next == steps.size(); }
};

std::string clipboard_text() {
    std::string text;
    if (KestroOpenClipboard(nullptr)) {
        if (HANDLE h = KestroGetClipboardData(CF_TEXT)) text = (const char *)KestroGlobalLock(h);
        KestroCloseClipboard();
    }
    return text;
}

void put_clipboard_text(const std::string &text) {
    HGLOBAL block = KestroGlobalAlloc(0, text.size() + 1);
    memcpy(KestroGlobalLock(block), text.c_str(), text.size() + 1);
    if (KestroOpenClipboard(nullptr)) {
        KestroEmptyClipboard();
        KestroSetClipboardData(CF_TEXT, block);
        KestroCloseClipboard();
    }
}

// A drag in the editor's graph, one step each: press at (x, ys[0]), moves
// through the other ys, release.
std::vector<std::function<bool()>> drag_steps(float x, std::vector<float> ys) {
    std::vector<std::function<bool()>> steps;
    auto placed = std::make_shared<Stillness>();
    steps.push_back([=] {
        // The press lands on the graph once the editor stands where it was put.
        if (!placed_and_active(lookup_editor_window(), placed.get()) || !pointer_there(graph_point(x, ys[0])))
            return false;
        wxUIActionSimulator().MouseDown();
        return true;
    });
    // Each move once the display has the one before (moves sent at once may
    // land out of order on a busy display).
    for (size_t i = 1; i < ys.size(); i++) steps.push_back([=] { return pointer_there(graph_point(x, ys[i])); });
    steps.push_back([] {
        wxUIActionSimulator().MouseUp();
        return true;
    });
    return steps;
}

// The lookup's points in the level.
std::vector<float> level_y(const char *name) {
    uint32_t record = 0;
    var_type_off((Block_slot)GV.model, name, nullptr, &record, 0, 2);
    std::vector<float> x, y;
    level_lookup_points((int)record, &x, &y);
    return y;
}

TEST(Change_dialogs, ChangeLookupsOpensTheListThenTheEditorWhereADragChangesTheLevel) {
    Print_settings no_question;
    ASSERT_NE(ready_sketch(), nullptr);
    ASSERT_EQ(start_simprep(0), 1);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, 10000));
    const std::vector<float> before = level_y("crowding effect");
    ASSERT_EQ(before.size(), 5u);

    Driver d;
    std::string listed, title, comment, copied, expected_copy;
    bool copied_ok = false, printed_ok = false, close_hidden = false;
    // Into the program's folder (its home), which goes when the tests end.
    const std::string pdf = std::string(getenv("HOME")) + "/change-dialogs-lookup.pdf";
    std::filesystem::remove(pdf);
    int accepted_points = 0, settle = 0;
    Stillness placed;
    d.steps = {
        [&] { return shown(lookup_chooser_window()) && placed_and_active(lookup_chooser_window(), &placed); },
        [&] {
            HWND list = KestroGetDlgItem(lookup_chooser_window(), 1533);
            char text[128] = "";
            KestroSendMessage(list, LB_GETTEXT, 0, (LPARAM)text);
            listed = text;
            screenshot("change-lookups-chooser", 0);
            return true;
        },
        [&] {
            // A double click on the first row opens it.
            wxWindow *w = wx_of(KestroGetDlgItem(lookup_chooser_window(), 1533));
            return w && click(w->ClientToScreen(wxPoint(30, 8)), true);
        },
        [&] {
            if (!shown(lookup_editor_window()) || !lookup_editor_state()) return false;
            char text[256] = "";
            if (auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(lookup_editor_window())))
                title = top->GetTitle().utf8_string();
            get_dlg_item_text(lookup_editor_window(), 814, text, sizeof text);
            comment = text;
            close_hidden = !shown(KestroGetDlgItem(lookup_editor_window(), 860));
            return true;
        },
    };
    // Press on the point (1, 0.75) and drag it down to 0.25.
    d.add(drag_steps(1, {0.75f, 0.5f, 0.25f}));
    d.add({
        [&] { return ++settle > 12; },
        [&] {
            // Copy puts the points on the clipboard as two tab rows; print
            // puts the labelled graph on a PDF page.
            copied_ok = lookup_copy(lookup_editor_window()) == 1;
            expected_copy = lookup_copy_text(lookup_editor_state()->x, lookup_editor_state()->y);
            copied = clipboard_text();
            printed_ok = lookup_print(lookup_editor_window(), pdf.c_str()) == 1;
            return true;
        },
        [&] {
            screenshot("change-lookups-editor", 0);
            accepted_points = lookup_editor_state()->count();
            return click_item(lookup_editor_window(), 819);
        },
        [&] {
            // The list stays open after the editor.
            if (lookup_editor_window() || !shown(lookup_chooser_window())) return false;
            return click_item(lookup_chooser_window(), IDCANCEL);
        },
    });
    d.start();
    click_toolbar_row(24);  // Change lookups
    ASSERT_TRUE(pump_until([&] { return d.done() && !lookup_chooser_window() && EV.work_count == 0; }, 30000))
        << "step " << d.next;
    EXPECT_EQ(listed, "crowding effect");
    EXPECT_NE(title.find("crowding effect"), std::string::npos) << title;
    EXPECT_NE(comment.find("Multiplier"), std::string::npos) << comment;
    EXPECT_EQ(accepted_points, 5);
    EXPECT_TRUE(close_hidden) << "the plain editor has OK and Cancel, no Close";
    EXPECT_TRUE(copied_ok);
    EXPECT_EQ(copied, expected_copy);
    EXPECT_EQ(copied.rfind("0\t0.5\t1\t1.5\t2\t\r\n1\t0.95\t", 0), 0u) << copied;
    EXPECT_TRUE(printed_ok);
    EXPECT_GT(std::filesystem::exists(pdf) ? std::filesystem::file_size(pdf) : 0, 500u);
    // The page carries the lookup's name and its scale.
    std::string page;
    if (FILE *text = popen(("pdftotext '" + pdf + "' - 2>/dev/null").c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, text)) page += buffer;
        pclose(text);
    }
    EXPECT_NE(page.find("crowding effect"), std::string::npos) << page;
    const std::vector<float> after = level_y("crowding effect");
    ASSERT_EQ(after.size(), 5u);
    EXPECT_NEAR(after[2], 0.25f, 0.03f);  // the dragged point, within a pixel
    EXPECT_FLOAT_EQ(after[0], before[0]);
    EXPECT_FLOAT_EQ(after[4], before[4]);
    ASSERT_EQ(stop_simprep(0), 1);
}

TEST(Change_dialogs, InLiveSimulationADragReRunsAndTheBehaviourGraphsFollow) {
    Replacing_allowed replacing;
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && !s->graphs.curves.empty(); }, 20000));
    std::string name = "Population";
    const uint32_t population = symbol_at((Block_slot)GV.model, _hfind((Block_slot)GV.model, &name[0]))->value_off;
    const std::vector<float> series_before = live_series(population);
    ASSERT_FALSE(series_before.empty());
    const auto graphs_before = s->graphs.curves;
    live_counts_reset();

    Driver d;
    int runs_while_open = 0;
    bool series_moved = false;
    d.steps = {
        [&] { return shown(lookup_editor_window()) && lookup_editor_state(); },
    };
    d.add(drag_steps(1, {0.75f, 0.5f, 0.2f}));
    d.add({
        [&] {
            // The drag re-ran the model while the editor is still open.
            if (!live_wait_idle(0) || live_series(population) == series_before) return false;
            runs_while_open = live_counts().runs;
            series_moved = true;
            screenshot("lookup-editor-live", 0);
            return click_item(lookup_editor_window(), 819);  // Keep
        },
    });
    d.start();
    EXPECT_EQ(_get_1tab_change("crowding effect"), 1);
    ASSERT_TRUE(d.done()) << "step " << d.next;
    EXPECT_TRUE(series_moved);
    EXPECT_GE(runs_while_open, 1);
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && s->graphs.curves != graphs_before; }, 20000));
    // Less crowding effect: fewer births, so a smaller population at the end.
    const std::vector<float> series_after = live_series(population);
    ASSERT_EQ(series_after.size(), series_before.size());
    EXPECT_LT(series_after.back(), series_before.back());
    EXPECT_NEAR(level_y("crowding effect")[2], 0.2f, 0.03f);
    ASSERT_EQ(stop_simprep(0), 1);
}

// The live editor's buttons act on the running model (Keep, Reset); its
// Close button leaves it, as the plain editor has none.
TEST(Change_dialogs, TheLiveEditorHasACloseButtonThatLeavesIt) {
    Replacing_allowed replacing;  // the live run's file an earlier test made
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(enter_livetune(1), 1);
    ASSERT_TRUE(pump_until([&] { return live_wait_idle(0) && !s->graphs.curves.empty(); }, 20000));
    Driver d;
    Stillness placed;
    bool close_shown = false;
    d.steps = {
        [&] { return shown(lookup_editor_window()) && placed_and_active(lookup_editor_window(), &placed); },
        [&] {
            close_shown = shown(KestroGetDlgItem(lookup_editor_window(), 860));
            screenshot("lookup-editor-live-close", 0);
            return click_item(lookup_editor_window(), 860);
        },
    };
    d.start();
    EXPECT_EQ(_get_1tab_change("crowding effect"), 0);
    ASSERT_TRUE(d.done()) << "step " << d.next;
    EXPECT_TRUE(close_shown);
    EXPECT_EQ(lookup_editor_window(), nullptr);
    ASSERT_TRUE(pump_until([] { return live_wait_idle(0); }, 20000));
    ASSERT_EQ(stop_simprep(0), 1);
}

float birth_rate_in_run(const std::string &run) { return run_constant(run_file_of(run), "birth rate"); }

// The toolbar's run name as a test found it, put back when the test ends:
// the live runs of the tests after it write under that name.
struct Run_name_kept {
    const std::string name = current_run_setup().run_name;
    ~Run_name_kept() { current_run_setup().run_name = name; }
};

bool simulate_as(const std::string &run) {
    current_run_setup().run_name = run;
    if (_do_sim_menu(SIM_RUN, 0, 0, 1) != 1) return false;
    return pump_until([] { return !sim_dispatch_busy(); }, 20000);
}

TEST(Change_dialogs, ChangeConstantsTakesATypedValueThatTheNextRunUses) {
    Replacing_allowed replacing;
    Run_name_kept run_name;
    ASSERT_NE(ready_sketch(), nullptr);
    ASSERT_EQ(start_simprep(0), 1);
    ASSERT_TRUE(pump_until([] { return toolbar_mode() == TB_SETUP && EV.work_count == 0; }, 10000));
    Driver d;
    Constant_change change;
    bool placed_inside = false;
    Frame_rect main_frame, dialog_frame;
    d.steps = change_constant_steps("birth rate", "birth", "0.06", &change, [&] {
        screenshot("change-constants", 0);
        // Its frame lies within the main window's, title bar and borders
        // counted, as the window manager has them.
        placed_inside = own_frame("Kestro -", &main_frame) && own_frame("Change constants", &dialog_frame);
    });
    d.start();
    click_toolbar_row(23);  // Change constants
    ASSERT_TRUE(pump_until([&] { return d.done() && !constant_dialog_window() && EV.work_count == 0; }, 30000))
        << "step " << d.next;
    // Every constant, the time controls among them, in name order.
    EXPECT_EQ(change.listed, std::vector<std::string>({"average lifetime=60", "birth rate=0.04", "carrying capacity=10000",
                                                       "FINAL TIME=200", "initial population=1000", "INITIAL TIME=0",
                                                       "TIME STEP=0.25"}));
    EXPECT_EQ(change.entry_after, "birth rate=0.06");
    ASSERT_TRUE(placed_inside);
    EXPECT_TRUE(main_frame.contains(dialog_frame))
        << dialog_frame.left << "," << dialog_frame.top << "-" << dialog_frame.right << "," << dialog_frame.bottom
        << " in " << main_frame.left << "," << main_frame.top << "-" << main_frame.right << "," << main_frame.bottom;
    uint32_t offset = 0;
    var_type_off((Block_slot)GV.model, "birth rate", nullptr, &offset, 0, 0);
    EXPECT_FLOAT_EQ(GV.mod_values[offset], 0.06f);
    ASSERT_TRUE(simulate_as("changed-rate"));
    EXPECT_FLOAT_EQ(birth_rate_in_run("changed-rate"), 0.06f);
    ASSERT_TRUE(simulate_as("own-rate"));
    EXPECT_FLOAT_EQ(birth_rate_in_run("own-rate"), 0.04f);
}

// Paste replaces the points from clipboard text (here an x row and a y
// row); Cancel leaves the level as it was.
TEST(Change_dialogs, PasteReplacesTheEditorsPointsAndCancelKeepsTheLevel) {
    ASSERT_NE(ready_sketch(), nullptr);
    ASSERT_EQ(start_simprep(0), 1);
    const std::vector<float> before = level_y("crowding effect");
    put_clipboard_text("0,1,2\r\n1,0.5,0\r\n");
    std::vector<float> pasted_x, pasted_y;
    Driver d;
    Stillness placed;  // a click aimed while the window manager still moved the editor missed its button
    d.steps = {
        [&] {
            return shown(lookup_editor_window()) && lookup_editor_state() &&
                   placed_and_active(lookup_editor_window(), &placed);
        },
        [&] {
            GGV.auto_answer = 1;  // the question before replacing the points
            return click_item(lookup_editor_window(), 817);
        },
        [&] {
            if (lookup_editor_state()->count() != 3) return false;
            GGV.auto_answer = 0;
            pasted_x = lookup_editor_state()->x;
            pasted_y = lookup_editor_state()->y;
            return click_item(lookup_editor_window(), 809);  // Cancel
        },
    };
    d.start();
    EXPECT_EQ(_get_1tab_change("crowding effect"), 0);
    GGV.auto_answer = 0;
    ASSERT_TRUE(d.done()) << "step " << d.next;
    EXPECT_EQ(pasted_x, std::vector<float>({0, 1, 2}));
    EXPECT_EQ(pasted_y, std::vector<float>({1, 0.5f, 0}));
    EXPECT_EQ(level_y("crowding effect"), before);
    ASSERT_EQ(stop_simprep(0), 1);
}

// The little table: a lookup of the working values drawn as a quick graph
// (a cross for a name that is no lookup); a click opens the lookup editor
// on it, and what the editor keeps is what the control shows next.
TEST(Change_dialogs, TheLittleTableShowsALookupAndAClickOpensItsEditor) {
    ASSERT_NE(ready_sketch(), nullptr);
    ASSERT_EQ(start_simprep(0), 1);
    LilGraph graph{};
    graph.x_labels = graph.y_labels = 1;
    graph.font.point_size = 8;
    HWND table = KestroCreateWindowEx(0, "Kestro_liltable", "crowding effect", WS_CHILD | WS_VISIBLE | WS_BORDER, 300,
                                      40, 160, 110, container_window(), 77, nullptr, &graph);
    HWND other = KestroCreateWindowEx(0, "Kestro_liltable", "no such lookup", WS_CHILD | WS_VISIBLE | WS_BORDER, 470,
                                      40, 160, 110, container_window(), 78, nullptr, &graph);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(other, nullptr);
    std::vector<float> x, y;
    ASSERT_TRUE(little_table_points("crowding effect", &x, &y));
    EXPECT_EQ(x.size(), 5u);
    EXPECT_EQ(y, level_y("crowding effect"));
    EXPECT_FALSE(little_table_points("no such lookup", &x, &y));
    KestroUpdateWindow(table);
    screenshot("little-table");

    std::string title;
    Driver d;
    Stillness placed;
    d.steps = {
        [&] {
            return shown(lookup_editor_window()) && lookup_editor_state() &&
                   placed_and_active(lookup_editor_window(), &placed);
        },
        [&] {
            if (auto *top = dynamic_cast<wxTopLevelWindow *>(wx_of(lookup_editor_window())))
                title = top->GetTitle().utf8_string();
            return click_item(lookup_editor_window(), 809);  // Cancel
        },
    };
    d.start();
    // The button's release reaches the control as a click on it does (the
    // diagram may stand over the place the test put it).
    KestroPostMessage(table, WM_LBUTTONUP, 0, 0);
    ASSERT_TRUE(pump_until([&] { return d.done() && !lookup_editor_window(); }, 30000)) << "step " << d.next;
    EXPECT_NE(title.find("crowding effect"), std::string::npos) << title;
    KestroDestroyWindow(table);
    KestroDestroyWindow(other);
    ASSERT_EQ(stop_simprep(0), 1);
}

}  // namespace
