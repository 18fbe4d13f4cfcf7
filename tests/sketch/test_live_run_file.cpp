// The run file of a live simulation, as a user meets it: simulate Base,
// go live on Base (answering yes to replacing it), drag a slider, and
// leave live mode. While live mode lasts, Base.kdf on disk is the old run;
// once it ends, Base.kdf holds the last re-run, equal to a headless run
// with the same constants. A live run under a new name is listed for the
// output tools from its first run on. A slider dragged through a value
// that divides by zero marks the status bar, opens no window and keeps
// live mode; coming back clears the mark.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/vfile.h"
#include "shell/live_sim.h"
#include "shell/model_activation.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/workbench.h"
#include "tests/sketch/bundled_sketch.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/program_with_runs.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"
#include "shell/bottom_bar.h"
#include "sketch/sketch_status.h"
#include "tools/graphic/tool_entries.h"
#include "winapi/winapi_internal.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bundled_program_with_sketch("live-file-home"));

// A variable's saved values in a run file, read through the run readers.
std::vector<float> saved_values(const std::string &run_file, const char *name) {
    int h = kdf_open(run_file.c_str());
    EXPECT_GE(h, 0) << run_file;
    if (h < 0) return {};
    int n = time_cnt(h);
    std::vector<float> v((size_t)(n > 0 ? n : 1)), t(v.size());
    int got = var_vals(name, nullptr, h, v.data(), t.data(), nullptr, nullptr, nullptr);
    kdf_close(h);
    v.resize(got > 0 ? (size_t)got : 0);
    return v;
}

bool same_bits(const std::vector<float> &a, const std::vector<float> &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (__builtin_bit_cast(uint32_t, a[i]) != __builtin_bit_cast(uint32_t, b[i])) return false;
    return true;
}

TEST(Live_run_file, LeavingLiveModeWritesTheLastReRunInPlaceOfTheOldRun) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    const Vfile_ui_hooks saved_hooks = vfile_ui_hooks;
    const uint8_t question = EV.macro_warning_new_over[3];
    EV.macro_warning_new_over[3] = 1;  // "Replace it?" is asked, and answered yes
    vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;

    // Live mode under a name no run was made with: the output tools list
    // the live run from its first run on.
    current_run_setup().run_name = "Fresh";
    set_toolbar_field(toolbar_run_name_field(), "Fresh");
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    {
        Message_capture cap;
        std::vector<int> handles;
        std::vector<std::string> names;
        EXPECT_GE(loaded_runs((Block_slot)GV.model, &handles, &names), 1);
        EXPECT_NE(std::find(names.begin(), names.end(), "Fresh"), names.end());
        for (auto m : cap.numbers()) EXPECT_NE(m.second, 2068);
    }
    ASSERT_EQ(stop_simprep(0), 1);
    EXPECT_EQ(_v_access(run_file_of("Fresh").c_str(), 0), 1);  // written when live mode ended

    current_run_setup().run_name = "Base";
    set_toolbar_field(toolbar_run_name_field(), "Base");
    ASSERT_EQ(_do_sim_menu(SIM_RUN, 0, 0, 1), 1);
    ASSERT_TRUE(pump_until([] { return !sim_dispatch_busy(); }, 20000));
    const std::string path = run_file_of("Base");
    const std::string old = slurp(path);
    ASSERT_FALSE(old.empty());

    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    // The run being replaced stays on disk while live mode lasts.
    EXPECT_EQ(slurp(path), old);

    // Twenty moves of the birth rate's slider, then its release.
    Sketch_slider *rate = slider_under(s, "birth rate");
    ASSERT_NE(rate, nullptr);
    const float before = rate->scale.value;
    wxUIActionSimulator sim;
    int x = slider_box_x(rate->scale.position) + SLIDER_BOX_WIDTH / 2;
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *rate, x)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return rate->dragging; }));
    for (int move = 0; move < 20; move++) {  // each move seen before the next
        x += 2;
        move_seen(s->area, in_slider(s, *rate, x));
    }
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !rate->dragging && live_wait_idle(0); }, 20000));
    EXPECT_NE(rate->scale.value, before);
    // The run file stays as it was while live mode goes on, looked at for a while.
    EXPECT_TRUE(holds_for([&] { return slurp(path) == old; }, 300));
    screenshot("live_base_moved");

    // The constants the last re-run was made with.
    std::string changes;
    for (const Sketch_slider &k : s->sliders) {
        char line[300];
        snprintf(line, sizeof line, "%s = %.9g\n", sketch_word_text(s->w.model, s->w.items[(size_t)k.slot]).c_str(),
                 (double)GV.mod_values[k.offset]);
        changes += line;
    }
    ASSERT_EQ(stop_simprep(0), 1);
    vfile_ui_hooks = saved_hooks;
    EV.macro_warning_new_over[3] = question;

    // On disk now, no longer in memory, and no longer the old run.
    EXPECT_EQ(_v_access(path.c_str(), 0), 1);
    EXPECT_NE(slurp(path), old);
    const Scratch_folder folder("live-file-headless");
    const std::string &dir = folder.path;
    spit(dir + "/moved.cin", changes);
    ASSERT_EQ(run_program("kesrun", {current_model_path(), "--changes", dir + "/moved.cin", "--out", dir, "--run", "headless"},
                          dir),
              0);
    for (const char *name : {"Population", "births", "deaths", "birth rate"}) {
        std::vector<float> live = saved_values(path, name), headless = saved_values(dir + "/headless.kdf", name);
        EXPECT_FALSE(live.empty()) << name;
        EXPECT_TRUE(same_bits(live, headless)) << name;
    }
}

// README step 7 as a user may go on with it: the carrying capacity's
// slider dragged to 0 (births then divide by zero) and back, twenty moves
// in all. The failure is marked in the status bar, no window opens (the
// window manager's list is looked at throughout), live mode goes on, the
// next good value clears the mark, and leaving writes the run.
TEST(Live_run_file, ASliderThroughAFailingValueMarksTheBarAndLiveModeGoesOn) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    ASSERT_TRUE(window_manager_running());
    const Vfile_ui_hooks saved_hooks = vfile_ui_hooks;
    vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;
    current_run_setup().run_name = "Tuned";
    set_toolbar_field(toolbar_run_name_field(), "Tuned");
    const std::string path = run_file_of("Tuned");
    std::remove(path.c_str());
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_idle_with_results(s));

    // Every window the window manager has of this program now; a message
    // box or an error list would be a new one.
    std::vector<unsigned long> known;
    for (const Managed_window &m : managed_windows(getpid())) known.push_back(m.id);
    std::vector<std::string> opened;
    auto look = [&] {
        for (const Managed_window &m : managed_windows(getpid()))
            if (std::find(known.begin(), known.end(), m.id) == known.end()) {
                opened.push_back(m.title);
                known.push_back(m.id);
            }
        return opened.empty();
    };
    Bottom_bar *bar = bottom_bar_of(s->bottom);
    ASSERT_NE(bar, nullptr);
    auto bar_marked = [&] {
        const std::vector<Bar_row> *rows = bar_rows_in_use(bar);
        return rows && rows != &bar->own && !rows->empty() && rows->back().highlight;
    };

    Sketch_slider *capacity = slider_under(s, "carrying capacity");
    ASSERT_NE(capacity, nullptr);
    ASSERT_EQ(capacity->scale.minimum, 0.0f);
    const float start = capacity->scale.value;
    const int from = 6 + capacity->scale.position;  // the pointer over the value box drags it
    wxUIActionSimulator sim;
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *capacity, from)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return capacity->dragging; }));
    // Ten moves down to the slider's low end, 0, each seen before the next.
    for (int move = 1; move <= 10; move++) {
        move_seen(s->area, in_slider(s, *capacity, from - (from - 6) * move / 10));
        EXPECT_TRUE(look());
    }
    EXPECT_EQ(capacity->scale.value, 0.0f);
    ASSERT_TRUE(pump_until([&] { return look() && bar_marked() && live_wait_idle(0); }, 20000));
    EXPECT_NE(sketch_failure_mark().find("births"), std::string::npos) << sketch_failure_mark();
    EXPECT_TRUE(live_thread_running());
    EXPECT_EQ(GV.running.load(), 2);
    screenshot("live_slider_failure_marked");
    // Ten moves back to where it started, then the release.
    for (int move = 1; move <= 10; move++) {
        move_seen(s->area, in_slider(s, *capacity, 6 + (from - 6) * move / 10));
        EXPECT_TRUE(look());
    }
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return look() && !capacity->dragging && !bar_marked() && live_wait_idle(0); }, 20000));
    // Back where it started, give or take the pointer's pixel.
    const float back = capacity->scale.value;
    EXPECT_NEAR(back, start, capacity->scale.maximum / SLIDER_POSITIONS);
    EXPECT_EQ(GV.mod_values[capacity->offset], back);
    EXPECT_EQ(sketch_failure_mark(), "");
    EXPECT_EQ(SS.flt_err_shown, 0);
    EXPECT_TRUE(live_thread_running());
    EXPECT_EQ(GV.sim_phase.load(), 3);
    EXPECT_EQ(KestroTopDialog, nullptr);  // nor a dialog of the program's own
    EXPECT_TRUE(opened.empty()) << opened.front();
    screenshot("live_slider_failure_cleared");

    // Leaving writes the last re-run: the whole run with the capacity put back.
    ASSERT_EQ(stop_simprep(0), 1);
    vfile_ui_hooks = saved_hooks;
    EXPECT_TRUE(look());
    EXPECT_EQ(_v_access(path.c_str(), 0), 1);
    float capacity_run = NA;
    const int handle = kdf_open(path.c_str());
    ASSERT_GE(handle, 0);
    EXPECT_EQ(const_vals("carrying capacity", handle, &capacity_run), 1);
    kdf_close(handle);
    EXPECT_EQ(capacity_run, back);
    const std::vector<float> people = saved_values(path, "Population");
    EXPECT_EQ(people.size(), 801u);
    for (float v : people) EXPECT_NE(v, NA);
}

// A graph of the live run stands over the diagram, beside a slider: the
// slider pressed and dragged (the window manager raises the diagram with
// the press) leaves the graph in view over the diagram for the whole drag.
TEST(Live_run_file, AGraphOfTheLiveRunStaysInViewWhileASliderIsDragged) {
    Sketch_frame *s = ready_sketch();
    ASSERT_NE(s, nullptr);
    reset(s);
    const Vfile_ui_hooks saved_hooks = vfile_ui_hooks;
    vfile_ui_hooks.ask_yes_or_no_cancel = yes_to_replacing;
    current_run_setup().run_name = "Watched";
    set_toolbar_field(toolbar_run_name_field(), "Watched");
    ASSERT_EQ(enter_livetune(0), 1);
    ASSERT_TRUE(live_idle_with_results(s));
    ASSERT_EQ(_set_wb_item("Population", 0, 10, 0, nullptr), 1);
    HWND graph = open_tool_by_button(TOOL_GRAPH, "Kestro_graphics");
    ASSERT_NE(graph, nullptr);
    const std::string graph_title = tool_of_window(graph)->title, diagram_title = title_of(s->frame);
    ASSERT_TRUE(pump_until([&] { return stands_above(getpid(), graph_title, diagram_title); }, 10000))
        << ::testing::PrintToString(stacked_titles(getpid()));
    // A slider the graph leaves in view.
    RECT over{};
    ASSERT_TRUE(KestroGetFrameRect(KestroGetParent(graph), &over));
    Sketch_slider *beside = nullptr;
    int x = 0;
    for (Sketch_slider &k : s->sliders) {
        const int at = slider_box_x(k.scale.position) + SLIDER_BOX_WIDTH / 2;
        const wxPoint p = in_slider(s, k, at);
        if (p.x < over.left || p.x > over.right || p.y < over.top || p.y > over.bottom) {
            beside = &k;
            x = at;
        }
    }
    ASSERT_NE(beside, nullptr) << "the graph covers every slider";
    wxUIActionSimulator sim;
    ASSERT_TRUE(move_seen(s->area, in_slider(s, *beside, x)));
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return beside->dragging; }));
    for (int move = 0; move < 5; move++) {
        x += 2;
        move_seen(s->area, in_slider(s, *beside, x));
    }
    EXPECT_TRUE(pump_until([&] { return stands_above(getpid(), graph_title, diagram_title); }, 5000))
        << "under the diagram during the drag: " << ::testing::PrintToString(stacked_titles(getpid()));
    screenshot("live_slider_drag_with_graph");
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !beside->dragging && live_wait_idle(0); }, 20000));
    close_tool_windows({"Kestro_graphics"});
    ASSERT_EQ(stop_simprep(0), 1);
    vfile_ui_hooks = saved_hooks;
}

}  // namespace
