// The run file of a live simulation, as a user meets it: simulate Base,
// go live on Base (answering yes to replacing it), drag a slider, and
// leave live mode. While live mode lasts, Base.kdf on disk is the old run;
// once it ends, Base.kdf holds the last re-run, equal to a headless run
// with the same constants. A live run under a new name is listed for the
// output tools from its first run on.
#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdio.h>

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
#include "tests/sketch/bundled_sketch.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/run_program.h"
#include "tests/support/screenshot.h"
#include "tools/graphic/tool_entries.h"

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
    sim.MouseMove(in_slider(s, *rate, x));
    kestro_app_pump(50);
    sim.MouseDown();
    ASSERT_TRUE(pump_until([&] { return rate->dragging; }));
    for (int move = 0; move < 20; move++) {
        x += 2;
        sim.MouseMove(in_slider(s, *rate, x));
        kestro_app_pump(30);
    }
    sim.MouseUp();
    ASSERT_TRUE(pump_until([&] { return !rate->dragging && live_wait_idle(0); }, 20000));
    kestro_app_pump(300);
    EXPECT_NE(rate->scale.value, before);
    EXPECT_EQ(slurp(path), old);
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
    const std::string dir = make_temp_dir("live-file-headless");
    spit(dir + "/moved.cin", changes);
    ASSERT_EQ(run_program("kesrun", {current_model_path(), "--changes", dir + "/moved.cin", "--out", dir, "--run", "headless"},
                          dir),
              0);
    for (const char *name : {"Population", "births", "deaths", "birth rate"}) {
        std::vector<float> live = saved_values(path, name), headless = saved_values(dir + "/headless.kdf", name);
        EXPECT_FALSE(live.empty()) << name;
        EXPECT_TRUE(same_bits(live, headless)) << name;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
