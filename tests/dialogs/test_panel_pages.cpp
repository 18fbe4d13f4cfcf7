// The control panel pages' logic without a display: the time axis (marker
// positions, snapping, steps, drags, typed times, the span switch, page
// scrolling), the scaling options, the runs lists and the toolbar's data
// field.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <filesystem>

#include "dialogs/control_panel.h"
#include "dialogs/global_options.h"
#include "dialogs/panel_choices.h"
#include "dialogs/panel_place.h"
#include "dialogs/runs_selection.h"
#include "dialogs/scaling_options.h"
#include "dialogs/time_axis.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "shell/resource_file.h"
#include "shell/runs_list.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "runtime/vfile.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/placed_template.h"
#include "tests/support/run_program.h"

namespace {

Time_axis axis_0_100() {
    Time_axis a;
    a.run_start = 10, a.run_end = 90;
    a.scale_min = 0, a.scale_max = 100;
    a.axis_step = 1;
    a.axis_start = 10, a.axis_end = 90, a.axis_current = 50;
    return a;
}

// A scaler 225 wide: strip 220, margins 10, 200 pixels for 100 units.
Scaler scaler_for(const Time_axis &a) {
    Scaler s;
    scaler_size(&s, 225, 40);
    scaler_place(&s, a);
    return s;
}

TEST(Time_axis_page, MarkersSitAtTheirTimesAndSnapBackToTheStepGrid) {
    Time_axis a = axis_0_100();
    Scaler s = scaler_for(a);
    EXPECT_EQ(s.height, 20);
    EXPECT_DOUBLE_EQ(s.scale, 2.0);
    EXPECT_EQ(s.start_x, 30);
    EXPECT_EQ(s.end_x, 190);
    EXPECT_EQ(s.current_x, 110);
    // Positions between grid points round to the nearest step.
    const struct {
        int x;
        double start, end;
    } cases[] = {{30, 10, 10}, {31, 11, 10}, {32, 11, 11}, {10, 0, 0}, {210, 100, 100}, {29, 10, 9}};
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(scaler_start_time(s, a, c.x), c.start) << c.x;
        EXPECT_DOUBLE_EQ(scaler_end_time(s, a, c.x), c.end) << c.x;
    }
    // With a coarser step the times snap to multiples of it.
    a.axis_step = 5;
    s.start_x = 37, s.end_x = 37, s.current_x = 200;
    scaler_snap(s, &a);
    EXPECT_DOUBLE_EQ(a.axis_start, 15);
    EXPECT_DOUBLE_EQ(a.axis_end, 20);  // an end not above the start: start + step
    EXPECT_DOUBLE_EQ(a.axis_current, 95);
}

TEST(Time_axis_page, StepButtonsStopAtTheirBounds) {
    const struct {
        int button;
        int presses;
        double Time_axis::*field;
        double expected;
    } cases[] = {
        {AXIS_START_PLUS, 200, &Time_axis::axis_start, 89},  // one step before the end
        {AXIS_START_MINUS, 200, &Time_axis::axis_start, 0},  // the scaler's left end
        {AXIS_END_MINUS, 200, &Time_axis::axis_end, 11},
        {AXIS_END_PLUS, 200, &Time_axis::axis_end, 100},
        {AXIS_CURRENT_MINUS, 200, &Time_axis::axis_current, 0},
        {AXIS_CURRENT_PLUS, 200, &Time_axis::axis_current, 100},
    };
    for (const auto &c : cases) {
        Time_axis a = axis_0_100();
        int changed = 0;
        for (int i = 0; i < c.presses; i++) changed += time_axis_step(&a, c.button);
        EXPECT_DOUBLE_EQ(a.*c.field, c.expected) << c.button;
        EXPECT_LT(changed, c.presses) << "a press at the bound changes nothing";
    }
    // A step of 0 or less counts as 1.
    Time_axis a = axis_0_100();
    a.axis_step = 0;
    EXPECT_TRUE(time_axis_step(&a, AXIS_START_PLUS));
    EXPECT_DOUBLE_EQ(a.axis_start, 11);
}

TEST(Time_axis_page, DraggingAMarkerPastTheOtherSwapsTheDrag) {
    Time_axis a = axis_0_100();
    Scaler s = scaler_for(a);
    EXPECT_EQ(scaler_hit(s, 31, 5), 1);
    EXPECT_EQ(scaler_hit(s, 188, 5), 2);
    EXPECT_EQ(scaler_hit(s, 112, 30), 3);
    EXPECT_EQ(scaler_hit(s, 112, 5), 0);  // the current marker is grabbed below the strip
    int kind = scaler_drag(&s, &a, 1, 60);
    EXPECT_EQ(kind, 1);
    EXPECT_DOUBLE_EQ(a.axis_start, 25);
    kind = scaler_drag(&s, &a, kind, 195);  // past the end marker
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(s.start_x, 60);
    EXPECT_DOUBLE_EQ(a.axis_end, 92);  // 195 lies 7.5 units left of the right end: 8 steps
    kind = scaler_drag(&s, &a, 3, 500);  // clamped to the strip
    EXPECT_EQ(s.current_x, 210);
    EXPECT_DOUBLE_EQ(a.axis_current, 100);
}

TEST(Time_axis_page, TypedTimesAreCheckedAgainstTheOtherEnd) {
    const struct {
        int edit;
        double value;
        bool taken;
    } cases[] = {
        {AXIS_START_EDIT, 90, false}, {AXIS_START_EDIT, 95, false}, {AXIS_START_EDIT, -20, true},
        {AXIS_END_EDIT, 10, false},   {AXIS_END_EDIT, 500, true},   {AXIS_CURRENT_EDIT, 100, false},
        {AXIS_CURRENT_EDIT, 0, false}, {AXIS_CURRENT_EDIT, 99.5, true}, {AXIS_START_EDIT, (double)NA, false},
    };
    for (const auto &c : cases) {
        Time_axis a = axis_0_100();
        EXPECT_EQ(time_axis_typed(&a, c.edit, c.value), c.taken) << c.edit << " " << c.value;
    }
    EXPECT_DOUBLE_EQ(time_axis_decode("12.5"), 12.5);
    EXPECT_EQ((float)time_axis_decode("abc"), NA);
    EXPECT_EQ(time_axis_label(25), "25");
}

TEST(Time_axis_page, TimesAreShownAndTypedInTheUnitsOfTheChosenTimeBase) {
    const char *text = "{UTF-8}\nquarters = TIME BASE(1990, 0.25)\n\t~\t\n\t~\t\n\t|\n\n"
                       "weeks = TIME BASE(0, 52)\n\t~\t\n\t~\t\n\t|\n\n"
                       "a = 1\n\t~\t\n\t~\t\n\t|\n\n";
    Model_text_error error{};
    Block_slot st = read_model_text(text, strlen(text), "bases.kmt", &error);
    ASSERT_NE(st, nullptr) << error.message;
    _analyze_eq(st, 1, 1);  // as a model the program opens: the time bases get their values
    std::vector<std::string> names;
    uint32_t quarters = 0;
    for (const Time_base_choice &b : model_time_bases(st)) {
        names.push_back(b.name);
        if (b.name == "quarters") quarters = b.symbol;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"quarters", "Time", "weeks"}));
    ASSERT_NE(quarters, 0u);

    // No choice yet: Time itself.
    uint32_t chosen = 99;
    Time_basis basis = model_time_basis(st, &chosen);
    EXPECT_EQ(chosen, 0u);
    EXPECT_EQ(time_axis_label(10, basis), "10");

    // A choice puts the shown span back to the runs' span.
    Model_runs &runs = *model_runs(st);
    runs.range_start = 0, runs.range_end = 40;
    runs.axis_start = 5, runs.axis_end = 20;
    EXPECT_TRUE(set_model_time_base(st, quarters));
    EXPECT_DOUBLE_EQ(runs.axis_start, 0);
    EXPECT_DOUBLE_EQ(runs.axis_end, 40);
    basis = model_time_basis(st, &chosen);
    EXPECT_EQ(chosen, quarters);
    const struct {
        double time;
        const char *label;
    } cases[] = {{10, "1992.5"}, {0, "1990"}, {-4, "1989"}};
    for (const auto &c : cases) {
        EXPECT_EQ(time_axis_label(c.time, basis), c.label) << c.time;
        EXPECT_NEAR(time_axis_decode(c.label, basis), c.time, 1e-9) << c.label;
    }
    EXPECT_EQ((float)time_axis_decode("soon", basis), NA);

    // A symbol that is not a time base is refused and the choice stays.
    uint32_t a = 0;
    const uint32_t *sorted = st_sorted(st);
    for (uint32_t i = 0; i < model_header(st)->n_symbols && !a; i++)
        if (symbol_at(st, sorted[i])->name && !strcmp(_varformat(st, sorted[i], 0), "a")) a = sorted[i];
    ASSERT_NE(a, 0u);
    EXPECT_FALSE(set_model_time_base(st, a));
    model_time_basis(st, &chosen);
    EXPECT_EQ(chosen, quarters);
    // A later choice keeps the span shown.
    runs.axis_start = 8;
    EXPECT_TRUE(set_model_time_base(st, 0));
    EXPECT_DOUBLE_EQ(runs.axis_start, 8);
    EXPECT_EQ(time_axis_label(10, model_time_basis(st)), "10");
    forget_model_runs(st);
    _free_st(st);
}

TEST(Time_axis_page, TheSpanSwitchAlternatesAndTheModelKeepsTheAxis) {
    Time_axis a = axis_0_100();
    a.axis_start = 20;
    time_axis_toggle_span(&a);
    EXPECT_DOUBLE_EQ(a.axis_start, 10);
    EXPECT_DOUBLE_EQ(a.axis_end, 90);
    EXPECT_DOUBLE_EQ(a.axis_current, 90);
    time_axis_toggle_span(&a);
    EXPECT_DOUBLE_EQ(a.axis_start, 0);
    EXPECT_DOUBLE_EQ(a.axis_end, 100);
    time_axis_toggle_span(&a);
    EXPECT_DOUBLE_EQ(a.axis_start, 10);

    // A model with no runs: 0 to 100 in steps of 1, all of it shown.
    static uint32_t *fake_model_word = nullptr;
    Block_slot model = (Block_slot)&fake_model_word;
    Time_axis m = model_time_axis(model);
    EXPECT_FLOAT_EQ(m.scale_min, 0);
    EXPECT_FLOAT_EQ(m.scale_max, 100);
    EXPECT_FLOAT_EQ(m.axis_step, 1);
    EXPECT_DOUBLE_EQ(m.axis_start, 0);
    EXPECT_DOUBLE_EQ(m.axis_end, 100);
    m.axis_start = 5, m.axis_end = 60, m.axis_current = 30;
    store_time_axis(model, m);
    Time_axis back = model_time_axis(model);
    EXPECT_DOUBLE_EQ(back.axis_start, 5);
    EXPECT_DOUBLE_EQ(back.axis_end, 60);
    EXPECT_DOUBLE_EQ(back.axis_current, 30);
}

TEST(Time_axis_page, ScrollingClampsToTheRangeAndPagesByTheExtent) {
    const struct {
        int old, code, position, extent, expected;
    } cases[] = {
        {3, 0, 0, 200, 2},  {3, 1, 0, 200, 4},    {3, 2, 0, 200, 0},  {3, 3, 0, 200, 10},
        {3, 3, 0, 30, 4},   // an extent below 40 pixels still pages by one
        {3, 4, 99, 200, 10}, {3, 5, -4, 200, 0}, {3, 6, 0, 200, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dialog_scroll_position(c.old, c.code, c.position, c.extent, 0, 10), c.expected)
            << c.old << " code " << c.code;
}

class Scaling_page : public ::testing::Test {
protected:
    void SetUp() override {
        set_option_defaults();
        memset(EV.size_options, 0, sizeof EV.size_options);
        memset(EV.fs_settings, 0, sizeof EV.fs_settings);
        EV.raw_scaling_flag[0] = 0;
    }
};

TEST_F(Scaling_page, BoxesSetTheirBitsAndTheLiveRunBoxesExcludeEachOther) {
    const struct {
        int id;
        unsigned char *byte;
        unsigned char value;
    } cases[] = {
        {SCALE_ALL_RUNS, &EV.size_options[3], 1}, {SCALE_ZERO, &EV.size_options[3], 2},
        {SCALE_KEEP, &EV.size_options[3], 4},     {SCALE_LIVE_RUN, &EV.fs_settings[0], 1},
        {SCALE_LIVE_BASE, &EV.fs_settings[1], 1}, {SCALE_LIVE_DIFF, &EV.fs_settings[1], 2},
        {SCALE_LIVE_PAUSE, &EV.fs_settings[2], 1},
    };
    for (const auto &c : cases) {
        *c.byte = 0;
        scaling_set_checked(c.id, true);
        EXPECT_EQ(*c.byte, c.value) << c.id;
        EXPECT_TRUE(scaling_checked(c.id)) << c.id;
        scaling_set_checked(c.id, false);
        EXPECT_EQ(*c.byte, 0) << c.id;
        EXPECT_FALSE(scaling_checked(c.id)) << c.id;
    }
    EXPECT_EQ(scaling_set_checked(SCALE_LIVE_BASE, true), 0 + SCALE_LIVE_DIFF);
    EXPECT_EQ(scaling_set_checked(SCALE_LIVE_DIFF, true), 0 + SCALE_LIVE_BASE);
    EXPECT_EQ(EV.fs_settings[1], 2);  // only the difference bit
    scaling_set_checked(SCALE_RAW, true);
    EXPECT_EQ(EV.raw_scaling_flag[0], 1);
    EXPECT_TRUE(scaling_checked(SCALE_RAW));
    EXPECT_FALSE(scaling_checked(SCALE_ROUNDED));
    scaling_set_checked(SCALE_ROUNDED, true);
    EXPECT_EQ(EV.raw_scaling_flag[0], 0);
}

TEST_F(Scaling_page, DivisionsAndThePauseAreChecked) {
    Message_capture capture;
    const struct {
        int id;
        const char *text;
        int result;
        int first, second;
    } cases[] = {
        {SCALE_DIV_Y, "7", 1, 7, 10}, {SCALE_DIV_X, "3", 1, 5, 3},  {SCALE_DIV_Y, "0", -1, 5, 10},
        {SCALE_DIV_X, "a", -1, 5, 10}, {SCALE_DIV_Y, "", 0, 5, 10},
    };
    for (const auto &c : cases) {
        EV.graph_div[0] = 5, EV.graph_div[1] = 10;
        capture.clear();
        EXPECT_EQ(scaling_division_text(c.id, c.text), c.result) << c.text;
        EXPECT_EQ(EV.graph_div[0], c.first) << c.text;
        EXPECT_EQ(EV.graph_div[1], c.second) << c.text;
        std::vector<std::pair<int, int>> expected;
        if (c.result < 0) expected.push_back({8, MSG_BAD_DIVISIONS});
        EXPECT_EQ(capture.numbers(), expected) << c.text;
    }
    const struct {
        const char *text;
        float before, after;
    } speeds[] = {{"0.5", 3, 1}, {"", 3, 3}, {"2.5", 1, 2.5f}, {"x", 4, 4}};
    for (const auto &c : speeds) {
        EV.fs_settings2 = c.before;
        scaling_speed_text(c.text);
        EXPECT_FLOAT_EQ(EV.fs_settings2, c.after) << c.text;
    }
}

class Runs_page : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override { dir = make_temp_dir("kes_runs_page"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
};

TEST_F(Runs_page, AvailableRunsAreSortedWithoutCaseAndLeaveOutLoadedOnes) {
    for (const char *f : {"beta.kdf", "Alpha.kdf", "gamma.kdf", "notes.txt", "base.KDF", "Current.kdf"})
        spit(dir + "/" + f, "x");
    std::vector<std::string> got = available_runs({"member"}, dir, {"GAMMA", "current"});
    EXPECT_EQ(got, (std::vector<std::string>{"Alpha", "beta", "member"}));
    EXPECT_TRUE(available_runs({}, dir + "/none", {}).empty());
}

// The runs of the open package and the memory files are offered beside the
// run files on disk, by names that load from the folder run names are
// taken from (the model's, here not the process's current folder).
TEST_F(Runs_page, RunsInThePackageAndInMemoryAreOfferedWithThoseOnDisk) {
    const std::string model = dir + "/kesread.kmf";
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", model);
    ASSERT_EQ(run_program("kesrun", {model, "--run", "packed", "--out", dir}, dir), 0);
    ASSERT_EQ(run_program("kespack", {dir + "/p.kpm", model, dir + "/packed.kdf"}, dir), 0);
    std::filesystem::remove(model);
    std::filesystem::remove(dir + "/packed.kdf");
    spit(dir + "/disk.kdf", "x");
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(dir));
    const std::string work = dir + "/";
    snprintf(EV.work_dir, sizeof EV.work_dir, "%s", work.c_str());
    int level = 0;
    ASSERT_NE(_open_file_package((dir + "/p.kpm").c_str(), nullptr, &level, nullptr), nullptr);
    const int memory = _v_create("in_memory.kdf", 0, 1);
    ASSERT_GE(memory, 0);
    _v_close(memory);
    EXPECT_EQ(special_runs(), (std::vector<std::string>{"in_memory", "packed"}));
    EXPECT_EQ(available_runs_of(nullptr), (std::vector<std::string>{"disk", "in_memory", "packed"}));
    _v_delete_file("in_memory.kdf", 1);
    _close_open_package(0);
    EXPECT_EQ(available_runs_of(nullptr), (std::vector<std::string>{"disk"}));
    EV.work_dir[0] = 0;
}

TEST_F(Runs_page, DeletingKeepsLoadedRunsAndAsksTheRightQuestion) {
    auto loaded = [](const std::string &n) { return n[0] == 'L'; };
    const struct {
        std::vector<std::string> chosen;
        int question, loaded;
        std::vector<std::string> doomed;
    } cases[] = {
        {{"L1", "L2"}, 0, 2, {}},
        {{"a", "L1", "b"}, MSG_DELETE_KEEP_LOADED, 1, {"a", "b"}},
        {{"a", "L1"}, MSG_DELETE_ONE_KEEP_LOADED, 1, {"a"}},
        {{"a", "b"}, MSG_DELETE_SEVERAL, 0, {"a", "b"}},
        {{"a"}, MSG_DELETE_ONE, 0, {"a"}},
        {{}, 0, 0, {}},
    };
    for (const auto &c : cases) {
        Run_deletion plan = plan_run_deletion(c.chosen, +loaded);
        EXPECT_EQ(plan.question, c.question);
        EXPECT_EQ(plan.loaded, c.loaded);
        EXPECT_EQ(plan.doomed, c.doomed);
    }
}

TEST(Runs_data_field, TheFieldIsTidied) {
    const struct {
        const char *in, *out;
    } cases[] = {{" ,,a,,b,", "a,b"}, {"a", "a"}, {",", ""}, {"a,,,b,,c", "a,b,c"}, {"", ""}};
    for (const auto &c : cases) EXPECT_EQ(tidy_data_field(c.in), c.out) << c.in;
}

// Panel places in a container of 800 x 500.
TEST(Panel_place, PanelsLeftInViewStayAndOthersArePulledHalfInsideAndCutToTheContainer) {
    const int W = 800, H = 500;
    const struct {
        Panel_rect r;
        bool out;
        Panel_rect kept;
    } cases[] = {
        {{100, 50, 300, 200}, false, {100, 50, 300, 200}},
        {{779, 479, 300, 200}, false, {650, 400, 300, 200}},  // more than 20 inside: left alone
        {{780, 100, 300, 200}, true, {650, 100, 300, 200}},   // 20 from the right edge
        {{100, 480, 300, 200}, true, {100, 400, 300, 200}},   // 20 from the bottom edge
        {{2000, 50, 300, 200}, true, {650, 50, 300, 200}},
        {{-40, -10, 300, 200}, true, {0, 0, 300, 200}},
        {{10, 10, 1000, 900}, true, {10, 10, 800, 500}},      // larger than the container: cut to it
        {{0, 0, 782, 572}, true, {0, 0, 782, 500}},           // taller than the container: cut to it
        {{10, 10, -5, -5}, false, {10, 10, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.r.x) + "," + std::to_string(c.r.y));
        EXPECT_EQ(panel_out_of_view(c.r, W, H), c.out);
        Panel_rect k = panel_kept_inside(c.r, W, H);
        EXPECT_EQ(k.x, c.kept.x);
        EXPECT_EQ(k.y, c.kept.y);
        EXPECT_EQ(k.w, c.kept.w);
        EXPECT_EQ(k.h, c.kept.h);
    }
    const Panel_rect control = panel_first_place(0, 300, 200, W, H), subscripts = panel_first_place(1, 300, 200, W, H);
    EXPECT_EQ(control.x, 500);
    EXPECT_EQ(control.y, 0);
    EXPECT_EQ(subscripts.x, 500);
    EXPECT_EQ(subscripts.y, 300);
    const Panel_rect wide = panel_first_place(0, 1200, 200, W, H);  // wider than the container
    EXPECT_EQ(wide.x, 0);
    EXPECT_EQ(wide.w, W);
    // Beside a tools column 128 wide: a panel that fits beside it stays
    // clear of it, however wide.
    EXPECT_EQ(panel_first_place(0, 300, 200, W, H, 128).x, 500);
    EXPECT_EQ(panel_first_place(0, 700, 200, W, H, 128).x, 128);
    // A container still being laid out (a main window of 363 x 0 at the
    // start) places nothing: the panel is not squeezed to its size.
    EXPECT_FALSE(panel_container_ready(363, 0));
    EXPECT_FALSE(panel_container_ready(0, 500));
    EXPECT_TRUE(panel_container_ready(W, H));
}

// A panel of client 780 x 470 whose tab strip gives pages 760 x 392 grows
// by what the largest page (750 x 423) lacks, only down here; it never
// shrinks, and stops at the limit.
TEST(Panel_place, ATabbedPanelGrowsToShowItsLargestPageWhole) {
    const struct {
        int area_w, area_h, page_w, page_h, limit_w, limit_h;
        int w, h;
    } cases[] = {
        {760, 392, 750, 423, 2000, 2000, 780, 501},
        {760, 392, 800, 423, 2000, 2000, 820, 501},  // wider too
        {760, 392, 700, 300, 2000, 2000, 780, 470},  // room to spare: as it was
        {760, 392, 750, 423, 2000, 480, 780, 480},   // the container stops it
        {760, 392, 750, 423, 500, 300, 780, 470},    // a limit below the size never shrinks it
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.page_w) + "x" + std::to_string(c.page_h) + " limit " + std::to_string(c.limit_h));
        int w = 0, h = 0;
        panel_client_for_page(780, 470, c.area_w, c.area_h, c.page_w, c.page_h, c.limit_w, c.limit_h, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
    }
}

// The control panel's templates as the program places them with dialog
// units of small and large fonts: each page holds its controls, and the
// panel's own template gives every page its whole size under the tab row
// (taken as two lines of text) and above the bottom row of buttons, so that
// the panel opens showing its pages whole.
TEST(Panel_templates, EveryPageHoldsItsControlsAndFitsThePanelUnderItsTabs) {
    ASSERT_EQ(res_load_default_file(std::string(KES_BUILD_DIR) + "/" + res_default_file_name()), 1);
    for (const Dialog_units units : {Dialog_units{7, 16}, Dialog_units{8, 17}, Dialog_units{12, 22}}) {
        SCOPED_TRACE("units " + std::to_string(units.bx) + "x" + std::to_string(units.by));
        Placed_dialog panel;
        ASSERT_TRUE(placed_template(CONTROL_TEMPLATE, units, &panel));
        // The panel's layout: the bottom row 2 pixels above the edge, the
        // tab strip from 2 pixels down to 4 above that row, a border of 2
        // round the page.
        int row_h = 0;
        for (const Placed_control &c : panel.controls)
            if (c.id == PANEL_SAVE || c.id == PANEL_CLOSE || c.id == PANEL_DOCK) row_h = std::max(row_h, c.height);
        ASSERT_GT(row_h, 0);
        const int strip_h = panel.client_height - row_h - 2 - 4;
        const int room_w = panel.client_width - 4 - 4, room_h = strip_h - 2 * units.by - 4;
        for (const Control_def &row : Control_pages) {
            SCOPED_TRACE("page " + std::to_string(row.template_id));
            Placed_dialog page;
            ASSERT_TRUE(placed_template(row.template_id, units, &page));
            EXPECT_LE(page.client_width, room_w);
            EXPECT_LE(page.client_height, room_h);
            for (const Placed_control &c : page.controls) {
                EXPECT_GE(c.x, 0) << "control " << c.id;
                EXPECT_GE(c.y, 0) << "control " << c.id;
                EXPECT_LE(c.x + c.width, page.client_width) << "control " << c.id;
                EXPECT_LE(c.y + c.height, page.client_height) << "control " << c.id;
            }
        }
    }
}

}  // namespace

namespace {

TEST(Panel_choices, GraphsReadTheAxisAndTheScalingOptions) {
    static uint32_t *fake_model_word = nullptr;
    Block_slot model = (Block_slot)&fake_model_word;
    Time_axis a = model_time_axis(model);
    a.axis_start = 12, a.axis_end = 48, a.axis_current = 30;
    store_time_axis(model, a);
    EV.raw_scaling_flag[0] = 1;
    EV.graph_div[0] = 7;
    EV.graph_div[1] = 0;
    EV.max_x_gap = 2.5f;
    Graph_settings s = graph_settings_from_panel(model);
    EXPECT_TRUE(s.has_axis);
    EXPECT_DOUBLE_EQ(s.axis_start, 12);
    EXPECT_DOUBLE_EQ(s.axis_end, 48);
    EXPECT_DOUBLE_EQ(s.axis_current, 30);
    EXPECT_EQ(s.raw_scaling, 1);
    EXPECT_EQ(s.graph_div[0], 7);
    EXPECT_EQ(s.graph_div[1], 1);
    EXPECT_FLOAT_EQ(s.max_x_gap, 2.5f);
    EXPECT_FALSE(graph_settings_from_panel(nullptr).has_axis);
}

}  // namespace

namespace {

// The user-tools page laid out at two sizes: the run button at the bottom
// left under the menu box, copy centred, order at the right; new, edit and
// delete on the row above; the list fills the rest within 4 pixels.
TEST(User_tools_page, TheButtonsKeepToTheBottomAndTheListFillsTheRest) {
    const std::map<int, std::pair<int, int>> sizes = {
        {1651, {75, 23}}, {1641, {75, 23}}, {1652, {75, 23}}, {1654, {135, 18}},
        {1653, {75, 23}}, {1642, {75, 23}}, {1657, {75, 23}},
    };
    const struct {
        int width, height;
    } cases[] = {{375, 227}, {600, 500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        std::map<int, Child_place> at;
        for (const Child_place &p : user_page_layout(c.width, c.height, sizes)) at[p.id] = p;
        ASSERT_EQ(at.size(), 8u);
        const int bottom_y = c.height - 4 - 23;
        EXPECT_EQ(at[1653].x, 4);
        EXPECT_EQ(at[1653].y, bottom_y);
        EXPECT_EQ(at[1642].x, (c.width - 75) / 2);
        EXPECT_EQ(at[1642].y, bottom_y);
        EXPECT_EQ(at[1657].x, c.width - 4 - 75);
        EXPECT_EQ(at[1657].y, bottom_y);
        EXPECT_EQ(at[1654].x, 4);
        EXPECT_EQ(at[1654].y + at[1654].height, bottom_y - 2);
        const int upper_y = at[1654].y - 2 - 23;
        for (int id : {1651, 1641, 1652}) EXPECT_EQ(at[id].y, upper_y) << id;
        EXPECT_EQ(at[1651].x, 4);
        EXPECT_EQ(at[1641].x, (c.width - 75) / 2);
        EXPECT_EQ(at[1652].x, c.width - 4 - 75);
        EXPECT_EQ(at[1650].x, 4);
        EXPECT_EQ(at[1650].y, 4);
        EXPECT_EQ(at[1650].width, c.width - 8);
        EXPECT_EQ(at[1650].y + at[1650].height, upper_y - 4);
    }
}

}  // namespace
