// The variables strip graphs show by their option (causes, uses, the
// diagram's selected or all variables) and the windows of lookups: each
// lookup drawn over its own x points, read from the run.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/errors.h"
#include "tests/engine/sim_fixture.h"
#include "tools/graphic/graph_tools.h"
#include "tools/text/text_tools.h"

namespace {

class Strip_choices : public Sim_test {
protected:
    void TearDown() override {
        view_variable_names = nullptr;
        Sim_test::TearDown();
    }
    bool load_model() {
        return load("{UTF-8}\n" + control_text(0, 20, 1, "1") + entry("effect((0,1),(1,0.5),(2,0.2))") +
                    entry("g = 0.05") + entry("x = INTEG(g * x * effect(Time / 10), 100)") + entry("y = x * 2") +
                    entry("z = y + x"));
    }
    // The model run as "base", opened as the tools' one run.
    Tool_runs base_run() {
        Tool_runs runs;
        if (!load_model() || run("base") < 0) return runs;
        int h = kdf_open(run_path("base").c_str());
        if (h < 0) return runs;
        runs.handles = {h};
        runs.names = {"base"};
        return runs;
    }
};

bool has(const std::vector<std::string> &list, const char *name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

std::vector<std::string> Selected, All;
std::vector<std::string> fake_view(bool selected_only) { return selected_only ? Selected : All; }

TEST_F(Strip_choices, TheOptionPicksCausesUsesOrTheDiagramsVariables) {
    ASSERT_TRUE(load_model());
    auto st = (Block_slot)GV.model;
    struct Case {
        const char *what;
        int choice;
        std::vector<std::string> selected, all;  // what the diagram holds
        std::vector<std::string> want_in, want_out;
        size_t count;  // 0: not checked
    } cases[] = {
        {"causes", 0, {}, {}, {"x", "g", "effect"}, {"y", "z"}, 0},
        {"uses", 1, {}, {}, {"x", "y", "z"}, {"g", "effect"}, 3},
        {"every variable", 3, {}, {}, {"x", "y", "z", "g", "effect"}, {}, 0},
        {"the diagram's selection", 4, {"z", "g"}, {"x", "y", "z", "g"}, {"z", "g"}, {"x"}, 2},
        {"all the diagram's", 5, {"z", "g"}, {"x", "y", "z", "g"}, {"x", "y", "z", "g"}, {"effect"}, 4},
        {"a diagram with nothing selected: the variable alone", 4, {}, {"x", "y"}, {"x"}, {"y"}, 1},
        {"alone", 2, {"z"}, {"z"}, {"x"}, {"z", "g"}, 1},
    };
    view_variable_names = fake_view;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Selected = c.selected;
        All = c.all;
        std::vector<std::string> got = strip_variables(st, "x", strip_listing(Strip_options(), c.choice));
        for (const std::string &n : c.want_in) EXPECT_TRUE(has(got, n.c_str())) << n;
        for (const std::string &n : c.want_out) EXPECT_FALSE(has(got, n.c_str())) << n;
        if (c.count) {
            EXPECT_EQ(got.size(), c.count);
        }
    }
    // The type filter leaves out the kinds it switches off: here lookups.
    Strip_options no_lookups;
    no_lookups.type_filter[5] = 0;
    std::vector<std::string> filtered = strip_variables(st, "x", strip_listing(no_lookups, 0));
    EXPECT_TRUE(has(filtered, "g"));
    EXPECT_FALSE(has(filtered, "effect"));
    // Without diagram windows the choices of a diagram give the variable alone.
    view_variable_names = nullptr;
    EXPECT_EQ(strip_variables(st, "x", strip_listing(Strip_options(), 5)), std::vector<std::string>{"x"});
}

TEST_F(Strip_choices, LookupsGoToAWindowOfTheirOwnOverTheirXPoints) {
    Tool_runs runs = base_run();
    ASSERT_EQ(runs.handles.size(), 1u);
    const int h = runs.handles[0];
    Strip_options o;
    std::vector<Strip_window> windows =
        strip_windows((Block_slot)GV.model, {"x", "g", "effect"}, runs, o, Graph_settings(), nullptr);
    ASSERT_EQ(windows.size(), 2u);
    // The strip of x with the constant listed under it; then the lookup.
    ASSERT_EQ(windows[0].graphs.size(), 1u);
    EXPECT_EQ(windows[0].graphs[0].name, "x");
    ASSERT_EQ(windows[0].consts.size(), 1u);
    EXPECT_FLOAT_EQ(windows[0].consts[0].values[0], 0.05f);
    // A lookup alone: its window and no empty window of strips.
    std::vector<Strip_window> alone =
        strip_windows((Block_slot)GV.model, {"effect"}, runs, o, Graph_settings(), nullptr);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(alone[0].x_label, "-X-");
    const Strip_window &w = windows[1];
    ASSERT_EQ(w.graphs.size(), 1u);
    EXPECT_EQ(w.graphs[0].name, "effect");
    EXPECT_EQ(w.x_label, "-X-");
    EXPECT_FLOAT_EQ(w.x_start, 0);
    EXPECT_FLOAT_EQ(w.x_end, 2);
    const Strip_graph &g = w.graphs[0];
    EXPECT_LE(g.y_min, 0.2f);
    EXPECT_GE(g.y_max, 1.0f);
    ASSERT_EQ(g.runs.size(), 1u);
    ASSERT_EQ(g.runs[0].count, 3);
    // The three points at the left, the middle and the right of the strip.
    EXPECT_EQ(g.runs[0].xs[0], 0);
    EXPECT_EQ(g.runs[0].xs[1], 5000);
    EXPECT_EQ(g.runs[0].xs[2], 10000);
    // Higher values nearer the top.
    EXPECT_LT(g.runs[0].row(0)[0], g.runs[0].row(0)[2]);
    kdf_close(h);
}

// Spectra and autocorrelations: the strips of the series only (no
// constants, no lookups) over an axis of lags or frequencies.
TEST_F(Strip_choices, SpectraAndAutocorrelationsLeaveConstantsAndLookupsOut) {
    Tool_runs runs = base_run();
    ASSERT_EQ(runs.handles.size(), 1u);
    const int h = runs.handles[0];
    struct Case {
        const char *what;
        int x_kind;
        float x_end;
        std::string label;
        int points;
    } cases[] = {
        // The model's time has no units: lags are plain, frequencies per Time.
        {"autocorrelation: 21 times, lags 0..20", STRIP_X_AUTOCORR, 20, fsid2str(MSG_STRIP_LAG_X), 21},
        {"spectrum: 21 times padded to 32", STRIP_X_SPECTRUM, 21.0f / 40,
         std::string(fsid2str(MSG_STRIP_SPECTRUM_X)) + " Time", 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Strip_options o;
        o.x_kind = c.x_kind;
        std::vector<Strip_window> windows =
            strip_windows((Block_slot)GV.model, {"x", "g", "effect", "y"}, runs, o, Graph_settings(), nullptr);
        ASSERT_EQ(windows.size(), 1u);
        const Strip_window &w = windows[0];
        EXPECT_TRUE(w.consts.empty());
        ASSERT_EQ(w.graphs.size(), 2u);
        EXPECT_EQ(w.graphs[0].name, "x");
        EXPECT_EQ(w.graphs[1].name, "y");
        EXPECT_FLOAT_EQ(w.x_start, 0);
        EXPECT_FLOAT_EQ(w.x_end, c.x_end);
        EXPECT_EQ(w.x_label, c.label);
        EXPECT_TRUE(w.date_labels.empty());
        EXPECT_EQ(w.mark_pos, 0);
        ASSERT_EQ(w.graphs[0].runs.size(), 1u);
        EXPECT_GE(w.graphs[0].runs[0].count, c.points / 2);
        if (c.x_kind == STRIP_X_AUTOCORR) {
            // Lag 0 at the left edge at the strip's value 1.
            const Strip_graph &g = w.graphs[0];
            EXPECT_EQ(g.runs[0].xs[0], 0);
            EXPECT_GE(g.y_max, 1.0f);
        }
    }
    kdf_close(h);
}

}  // namespace
