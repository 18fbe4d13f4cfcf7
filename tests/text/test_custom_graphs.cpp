// Custom graphs and bar graphs from their definitions over runs of the
// bundled model: lines, scales and titles; runs named by file and by
// position; formed text with values; and kesrun --custom-graph drawing
// them without a display.
#include <gtest/gtest.h>
#include <math.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/store/container.h"
#include "runtime/numtext.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"
#include "dialogs/common/dialog_hooks.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/custom_show.h"
#include "tools/graphic/custom_table.h"
#include "tools/graphic/draw_styles.h"
#include "tools/graphic/formed_text.h"

namespace {

class Custom_graphs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        dir = make_temp_dir("kes_custom_graphs");
        model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
        ASSERT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "base"}, dir), 0);
        ASSERT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "other"}, dir), 0);
        spit(dir + "/s.ksc", "12,M,3\nbirth rate = RANDOM_UNIFORM(0.02, 0.06)\n");
        spit(dir + "/s.lst", "Population\n");
        ASSERT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "sens", "--sensitivity", dir + "/s.ksc", "--save",
                                         dir + "/s.lst"},
                              dir),
                  0);
        spit(dir + "/defs.kgd",
             ":GRAPH people\n:TITLE Population at \\Population@0/\n:SCALE\n:VAR Population|People\n:SCALE\n"
             ":VAR births, deaths\n:DATASET *2\n\n"
             ":GRAPH named\n:VAR Population\n:DATASET " + dir + "/other|Other\n\n"
             ":BAR-GRAPH flows\n:BAR-TIME 50\n:AS-RUN North\n:VAR births\n:AS-RUN South\n:VAR deaths\n\n"
             ":TABLE numbers\n:VAR Population\n\n"
             ":GRAPH looks\n:VAR Population\n:LINE-COLOR 255-0-0\n:LINE-WIDTH 3\n:VAR births\n:LINE-STYLE DASH\n"
             ":VAR deaths\n:SHAPE CIRCLE,4\n\n"
             ":GRAPH marks\n:DOTS\n:NO-LEGEND\n:VAR Population\n:SHAPE SOLID-CIRCLE,4\n:LINE-COLOR 0-0-255\n:VAR births\n\n"
             ":BAR-GRAPH timed\n:BAR-BY-TIME\n:VAR Population\n:Y-MIN 0\n:Y-MAX 2000\n\n"
             ":BAR-GRAPH sides\n:HORIZONTAL\n:OSUBTITLE Out\n:VAR births\n:OVAR deaths\n\n"
             ":TABLE sheet\n:TITLE Pop \\Population@0/\n:PRINT-EVERY 50\n:X-MIN 0\n:X-MAX 100\n"
             ":COMLINE |Flows\t\\births@0/\n:VAR Population\n:FORMAT %.1f\n:VAR births|Births of other\n"
             ":DATASET *2\n:VAR birth rate\n:VAR no such thing\n:DATASET *5\n\n"
             ":TABLE bare\n:NOTIME\n:X-MAX 10\n:PRINT-EVERY 10\n:VAR deaths\n\n"
             ":TABLE lost\n:VAR Population\n:DATASET *5\n\n"
             ":GRAPH follow\n:WIP\n:X-MIN 0\n:VAR Population\n:Y-MAX 5000\n:VAR births\n:DATASET *2\n\n"
             ":GRAPH labelled\n:WIP\n:X-LABEL Years\n:VAR Population|Now\n\n"
             ":GRAPH soft\n:WIP\n:SOFT-BOUNDS\n:X-MAX 200\n:VAR Population\n:Y-MIN 0\n\n"
             ":GRAPH stored\n:WIP\n:VAR Population\n:DATASET " + dir + "/other\n\n"
             ":GRAPH bands\n:VAR Population\n:DATASET " + dir + "/sens\n:CONFIDENCE 90=0|0|255,50=255|0|0\n"
             ":MEAN 0|128|0\n:LINE-WIDTH 2\n\n"
             ":GRAPH lines\n:VAR Population\n:DATASET " + dir + "/sens\n:SENS-LINES 128|128|128\n\n"
             ":GRAPH fixed\n:VAR Population\n:Y-MIN 0\n:Y-MAX 10\n:DATASET " + dir + "/sens\n:CONFIDENCE\n\n"
             ":GRAPH nosens\n:VAR Population\n:CONFIDENCE\n");
    }
    static void TearDownTestSuite() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void SetUp() override {
        st = _read_st(model.c_str(), READ_ST_MODEL);
        ASSERT_NE(st, nullptr);
        GV.model = st;
        for (const char *name : {"base", "other"}) {
            int h = kdf_open((dir + "/" + name + ".kdf").c_str());
            ASSERT_GE(h, 0);
            runs.handles.push_back(h);
            runs.names.push_back(name);
        }
        slot = _read_user_graphs(nullptr, (dir + "/defs.kgd").c_str(), 0, 0);
        ASSERT_GT(slot, 0);
    }
    void TearDown() override {
        _free_user_cntrl(slot);
        close_all_kdf(1);
        GV.model = nullptr;
        _free_st(st);
    }
    float value_at(const char *name, float time, int run = 0) {
        float v = NA, t = time;
        EXPECT_GT(one_val(name, nullptr, runs.handles[(size_t)run], &v, &t, -1), 0);
        return v;
    }
    static std::string dir, model;
    Block_slot st = nullptr;
    Tool_runs runs;
    int slot = 0;
    Message_capture cap;
};
std::string Custom_graphs::dir, Custom_graphs::model;

TEST_F(Custom_graphs, lines_scales_and_runs_follow_the_definition) {
    Graph_part g;
    int w = 0, h = 0;
    const Custom_def *def = find_custom_def(custom_set(slot), "people");
    ASSERT_NE(def, nullptr);
    ASSERT_EQ(custom_graph_part(st, *def, runs, Graph_settings(), &g, &w, &h), 3);
    ASSERT_EQ(g.scales.size(), 2u);
    EXPECT_EQ(g.scales[0].n_lines, 1);
    EXPECT_EQ(g.scales[1].n_lines, 2);
    ASSERT_EQ(g.lines.size(), 3u);
    EXPECT_EQ(g.lines[0].title, "People");
    EXPECT_EQ(g.lines[0].run, runs.handles[0]);
    EXPECT_EQ(g.lines[1].title, "births : other");  // "*2": the second loaded run
    EXPECT_EQ(g.lines[1].run, runs.handles[1]);
    EXPECT_EQ(g.title, std::string("Population at ") + _formatted_num(nullptr, 1, value_at("Population", 0)));
    EXPECT_GT(w, 0);
    EXPECT_GT(h, 0);

    // A run named by its file is opened for the graph and closed after.
    const Custom_def *named = find_custom_def(custom_set(slot), "NAMED");
    ASSERT_NE(named, nullptr);
    ASSERT_EQ(custom_graph_part(st, *named, Tool_runs(), Graph_settings(), &g, &w, &h), 1);
    EXPECT_EQ(g.lines[0].title, "Population : Other");
    // Without loaded runs a variable without a run name has none: 715.
    cap.clear();
    run_with_top_recovery([&] { custom_graph_part(st, *def, Tool_runs(), Graph_settings(), &g, &w, &h); });
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_CUSTOM_GRAPH_NO_RUN}}));
}

// Values the caller gives: each VAR is one line of them on its scale,
// titled by its label, with no run needed, also while a run is under way.
TEST_F(Custom_graphs, given_series_draw_in_place_of_runs) {
    Custom_def def;
    def.title = "check";
    Custom_graph_var a, b;
    a.name = b.name = "c";
    a.label = "\"Population\" >";
    b.label = "1000";
    def.vars = {a, b};
    const std::vector<SuppliedSeries> given = {{{0, 1, 2}, {5, 6, 7}}, {{}, {}}};
    for (bool under_way : {false, true}) {
        Live_run live;
        live.on = under_way;
        Graph_part g;
        int w = 0, h = 0;
        ASSERT_EQ(custom_graph_part(st, def, Tool_runs(), Graph_settings(), &g, &w, &h, live, &given), 1);
        EXPECT_EQ(g.title, "check");
        ASSERT_EQ(g.scales.size(), 1u);
        EXPECT_EQ(g.scales[0].n_lines, 2);
        ASSERT_EQ(g.lines.size(), 2u);
        EXPECT_EQ(g.lines[0].title, "\"Population\" >");
        EXPECT_EQ(g.lines[1].title, "1000");
        EXPECT_EQ(g.lines[0].values, (std::vector<float>{5, 6, 7}));
        EXPECT_EQ(g.lines[0].times, (std::vector<float>{0, 1, 2}));
        EXPECT_TRUE(g.lines[1].values.empty());
        EXPECT_EQ(g.x_min, 0);
        EXPECT_EQ(g.x_max, 2);
        EXPECT_TRUE(cap.numbers().empty());
    }
}

// Made while a run is under way: only graphs marked WIP are made; their
// variables without a run follow the run under way, and the ends the
// definition gives do not grow as it goes.
TEST_F(Custom_graphs, graphs_made_during_a_run_follow_it_where_their_definition_lets_them) {
    struct Case {
        const char *graph;
        int wip_flags;
        std::vector<int> runs;  // per line: 0, 1 the loaded runs, -2 the run under way, 9 a run file
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"people", 0, {}, {}},  // not marked WIP: not made
        {"follow", 15 & ~4 & ~2, {GRAPH_LIVE_RUN, 1}, {"Population : now", "births : other"}},
        {"labelled", 3, {GRAPH_LIVE_RUN}, {"Now"}},
        {"soft", 15 & ~8, {GRAPH_LIVE_RUN}, {"Population : now"}},
        {"stored", 15, {9}, {"Population : other"}},
    };
    Live_run live;
    live.on = true;
    live.name = "now";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.graph);
        const Custom_def *def = find_custom_def(custom_set(slot), c.graph);
        ASSERT_NE(def, nullptr);
        Graph_part g;
        int w = 0, h = 0;
        cap.clear();
        run_with_top_recovery([&] { custom_graph_part(st, *def, runs, Graph_settings(), &g, &w, &h, live); });
        // Nothing to say while the run goes on: lines fill as it saves.
        EXPECT_TRUE(cap.numbers().empty());
        ASSERT_EQ(g.lines.size(), c.runs.size());
        if (c.runs.empty()) continue;
        EXPECT_EQ(g.wip_flags, c.wip_flags);
        for (size_t k = 0; k < g.lines.size(); k++) {
            int want = c.runs[k] >= 0 && c.runs[k] < 2 ? runs.handles[(size_t)c.runs[k]] : c.runs[k];
            if (c.runs[k] == 9) {
                EXPECT_GE(g.lines[k].run, 0) << k;
            } else {
                EXPECT_EQ(g.lines[k].run, want) << k;
            }
            EXPECT_EQ(g.lines[k].title, c.titles[k]) << k;
        }
    }
    // With no run under way the same definition shows the last loaded run.
    Graph_part g;
    int w = 0, h = 0;
    ASSERT_EQ(custom_graph_part(st, *find_custom_def(custom_set(slot), "follow"), runs, Graph_settings(), &g, &w, &h),
              2);
    EXPECT_EQ(g.lines[0].run, runs.handles[1]);
}

std::vector<int> Order_answer;
bool Order_offered = false;
bool answer_order(const char *, const std::vector<std::string> &texts, std::vector<int> *order) {
    Order_offered = true;
    if (Order_answer.empty()) return false;  // cancelled
    *order = Order_answer;
    EXPECT_EQ(order->size(), texts.size());
    return true;
}
int answer_second(const char *, const char *const *, int count, int) { return count > 1 ? 1 : -1; }

// The user picks a graph from the model's list, and puts the list in a new
// order; an order that does not name every graph once moves nothing.
TEST_F(Custom_graphs, graphs_are_chosen_from_the_list_and_put_in_a_new_order) {
    model_header(st)->tool_set_index = (uint8_t)slot;
    Custom_set *set = custom_set(slot);
    Dialog_hooks h{};
    h.choose_from_list = answer_second;
    h.reorder_list = answer_order;
    Dialog_hooks old = set_dialog_hooks(h);
    EXPECT_EQ(_choose_one_user_graph(st, "Pick"), set->defs[1].name);

    std::vector<std::string> names;
    for (const Custom_def &d : set->defs) names.push_back(d.name);
    const size_t n = names.size();
    ASSERT_GT(n, 2u);
    std::vector<int> last_first{(int)n - 1};
    for (int i = 0; i + 1 < (int)n; i++) last_first.push_back(i);
    std::vector<int> twice(n, 0);
    const struct {
        std::vector<int> answer;
        uint8_t changed_before;
        int result;
    } cases[] = {
        {{}, 0, 0},          // cancelled
        {twice, 0, 0},       // not an order of the graphs
        {last_first, 255, 0},  // a set a command read for one use
        {last_first, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.answer.size());
        Order_answer = c.answer;
        set->changed = c.changed_before;
        int result = -1;
        run_with_top_recovery([&] { result = _reorder_user_tools(st); });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(set->defs.front().name, c.result ? names.back() : names.front());
        EXPECT_EQ(set->changed, c.result ? 1 : c.changed_before);
    }
    EXPECT_EQ(set->defs[1].name, names[0]);
    set_dialog_hooks(old);
    model_header(st)->tool_set_index = 0;
}

int Question_answer = 0;  // button id
int answer_question(const char *, const char *, unsigned) { return Question_answer; }

// A model file holding its custom graphs behind its data and a settings
// section behind them, as other tools leave it.
std::string model_with_graphs(const std::string &from, const std::string &path, const std::string &graphs,
                              const std::string &settings) {
    std::string bytes = slurp(from);
    Container_header h;
    memcpy(&h, bytes.data(), sizeof h);
    h.graphs_or_delay_pos = (uint32_t)bytes.size();
    bytes += std::string("///---\\\\\\\n") + graphs;
    h.extra_pos = (uint32_t)bytes.size();
    bytes += settings;
    memcpy(&bytes[0], &h, sizeof h);
    spit(path, bytes);
    return bytes;
}

// Custom graphs held in a model file and put in a new order mark the model
// changed; when it closes the user is asked: No leaves the file alone and
// asks no more, Cancel keeps the model, Yes writes the new order into the
// file, where the settings section follows it unchanged and the model
// reads back with the new order.
TEST_F(Custom_graphs, a_new_order_of_graphs_held_in_a_model_goes_back_into_its_file) {
    const std::string path = dir + "/held.kmf";
    const std::string settings = std::string(":L\x7F<%^E!@\n") + "9:base\n24:20\n";
    const std::string before =
        model_with_graphs(model, path, ":GRAPH a\n:VAR Population\n\n:GRAPH b\n:VAR births\n\n:GRAPH c\n:VAR deaths\n",
                          settings);
    Dialog_hooks h{};
    h.reorder_list = answer_order;
    h.message_box = answer_question;
    Dialog_hooks old = set_dialog_hooks(h);
    const struct {
        int button;  // 6 Yes, 7 No, 2 Cancel
        int result;
        bool written;
    } cases[] = {{7, 1, false}, {2, 0, false}, {6, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        Block_slot held = _read_st(path.c_str(), READ_ST_MODEL);
        ASSERT_NE(held, nullptr);
        Custom_set *set = model_custom_set(held);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->defs.size(), 3u);
        Order_answer = {2, 0, 1};
        ASSERT_EQ(_reorder_user_tools(held), 1);
        EXPECT_EQ(st_extension(held)->unsaved, 1);
        Question_answer = c.button;
        EXPECT_EQ(offer_model_graphs_save(held, true), c.result);
        EXPECT_EQ(slurp(path) == before, !c.written);
        // Answered once, not asked again (Cancel asks again).
        Question_answer = 2;
        EXPECT_EQ(offer_model_graphs_save(held, true), c.button == 2 ? 0 : 1);
        _free_st(held);
    }

    const std::string after = slurp(path);
    Container_header h_before, h_after;
    memcpy(&h_before, before.data(), sizeof h_before);
    memcpy(&h_after, after.data(), sizeof h_after);
    EXPECT_EQ(after.substr(sizeof h_after, h_after.graphs_or_delay_pos - sizeof h_after),
              before.substr(sizeof h_before, h_before.graphs_or_delay_pos - sizeof h_before));
    ASSERT_LE(h_after.extra_pos, after.size());
    EXPECT_EQ(after.substr(h_after.extra_pos), settings);
    Block_slot again = _read_st(path.c_str(), READ_ST_MODEL);
    ASSERT_NE(again, nullptr);
    std::vector<std::string> names;
    for (const Custom_def &d : model_custom_set(again)->defs) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(st_extension(again)->unsaved, 0);

    // A file changed since it was read (its graphs gone) is not written.
    Order_answer = {1, 0, 2};
    ASSERT_EQ(_reorder_user_tools(again), 1);
    const std::string cut = after.substr(0, h_after.graphs_or_delay_pos);
    spit(path, cut);
    Question_answer = 6;
    Message_capture cap;
    EXPECT_EQ(offer_model_graphs_save(again, true), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 1863}}));
    EXPECT_EQ(slurp(path), cut);
    set_dialog_hooks(old);
    _free_st(again);
}

// Lines of a sensitivity run with CONFIDENCE or SENS-LINES carry the
// simulations' spread behind them: bands in ascending widths with their
// colours (the four usual ones without a list), or every simulation as a
// line; the scale widens to hold them unless the definition fixes its end;
// a run without simulations has no spread.
TEST_F(Custom_graphs, sensitivity_runs_draw_their_bands_or_simulations_behind_the_line) {
    struct Case {
        const char *graph;
        bool spread;
        std::vector<int> pct;          // bands; empty: simulation lines
        std::vector<uint32_t> colours;
        bool mean;
        bool top_fixed;
    };
    const Case cases[] = {
        {"bands", true, {500, 900}, {0x0000FF, 0xFF0000}, true, false},
        {"lines", true, {}, {}, false, false},
        {"fixed", true, {500, 750, 950, 1000}, {0x80FFFF, 0xFF00, 0xFF0000, 0x808080}, false, true},
        {"nosens", false, {}, {}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.graph);
        const Custom_def *def = find_custom_def(custom_set(slot), c.graph);
        ASSERT_NE(def, nullptr);
        Graph_part g;
        int w = 0, h = 0;
        ASSERT_EQ(custom_graph_part(st, *def, runs, Graph_settings(), &g, &w, &h), 1);
        const Graph_line &l = g.lines[0];
        ASSERT_EQ(l.spread != nullptr, c.spread);
        if (!c.spread) continue;
        const Graph_spread &sp = *l.spread;
        ASSERT_EQ(sp.sims.size(), 12u);
        EXPECT_EQ(sp.n_bands, (int)c.pct.size());
        EXPECT_EQ(sp.n_rows, c.pct.empty() ? 12 : (int)c.pct.size());
        for (size_t k = 0; k < c.pct.size(); k++) {
            EXPECT_EQ(sp.band_pct[k], c.pct[k]) << k;
            EXPECT_EQ(sp.band_colour[k], c.colours[k]) << k;
        }
        if (c.pct.empty()) {
            EXPECT_EQ(sp.lines_colour, 0x808080u);
        }
        EXPECT_EQ(sp.mean, c.mean);
        if (c.mean) {
            EXPECT_EQ(sp.mean_colour, 0x8000u);
            EXPECT_EQ(sp.mean_width, 2);
        }
        float highest = -INFINITY;
        for (const std::vector<float> &sim : sp.sims)
            for (float v : sim) highest = std::max(highest, v);
        if (c.top_fixed) {
            EXPECT_EQ(g.scales[0].y_max, 10);
        } else {
            EXPECT_GE(g.scales[0].y_max, highest);
        }
        ASSERT_GT(sp.rows.count, 1);

        // Drawn behind the line: a filled area per band, or a line per simulation.
        Display_list out;
        Text_measure m;
        graph_draw(g, m, 600, 400, &out);
        int areas = 0, polylines = 0;
        for (const Draw_item &it : out.items) {
            areas += it.op == DRAW_FILL_AREA;
            polylines += it.op == DRAW_POLYLINE;
        }
        if (!c.top_fixed) {  // a fixed top of 10 leaves every value beyond the plot
            EXPECT_GE(areas, (int)c.pct.size());
            EXPECT_GE(polylines, 1 + (c.pct.empty() ? 12 : 0) + (c.mean ? 1 : 0));
        }
        for (uint32_t colour : c.colours) {
            bool used = false;
            for (const Draw_item &it : out.items)
                used |= it.op == DRAW_FILL_AREA && it.colour >= DRAW_OWN_COLOUR &&
                        out.own_colours[(size_t)(it.colour - DRAW_OWN_COLOUR)] == colour;
            if (!c.top_fixed) {
                EXPECT_TRUE(used) << std::hex << colour;
            }
        }
    }
}

TEST_F(Custom_graphs, bar_groups_carry_their_labels) {
    Bar_part b;
    const Custom_def *def = find_custom_def(custom_set(slot), "flows");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(custom_bar_part(st, *def, runs, Graph_settings(), &b));
    EXPECT_EQ(b.run_names, (std::vector<std::string>{"North base", "North other", "South base", "South other"}));
    EXPECT_EQ(b.n_runs, 4);
    // One bar group: the first variable in the first two bars, the second
    // in the last two.
    EXPECT_EQ(b.n_bars, 1);
    ASSERT_EQ(b.heights.size(), 4u);
    for (int16_t h : b.heights) EXPECT_GT(h, 0);
    cap.clear();
    run_with_top_recovery([&] { custom_bar_part(st, *def, Tool_runs(), Graph_settings(), &b); });
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_CUSTOM_BAR_NO_RUN}}));
}

TEST_F(Custom_graphs, formed_text_inserts_values) {
    Formed_context ctx;
    ctx.runs = runs;
    const std::string at10 = _formatted_num(nullptr, 1, value_at("Population", 10));
    const std::string rate = _formatted_num("%.3f", 1, value_at("birth rate", 0));
    struct Case {
        const char *text;
        std::string expected;
    } cases[] = {
        {"no references", "no references"},
        {"a \\\\ b", "a \\ b"},
        {"open \\ end", "open \\ end"},
        {"P=\\Population@10/.", "P=" + at10 + "."},
        {"\\ birth rate %.3f/", rate},
        {"\\birth rate?0.0401=high?0=zero/", "high"},  // within half a per cent
        {"\\birth rate?0.05=high/", _formatted_num(nullptr, 1, value_at("birth rate", 0))},
        {"\\Population&*3/", "--"},  // no third loaded run
        {"\\Population@10&*2/", at10},
    };
    for (const Case &c : cases) EXPECT_EQ(expand_formed_vars(st, c.text, nullptr, nullptr, ctx), c.expected) << c.text;
    // A run named by its file (from the current folder) is opened for the
    // value; a slash would end the reference.
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EQ(expand_formed_vars(st, "\\Population@10&other/", nullptr, nullptr, ctx), at10);
    ASSERT_EQ(chdir(here), 0);
    // "other" is a loaded run: reading it by name leaves it open under its
    // handle, and a run opened next takes another handle.
    EXPECT_EQ(kdf_type(runs.handles[1]), kdf_type(runs.handles[0]));
    EXPECT_EQ(value_at("Population", 10, 1), value_at("Population", 10, 0));
    const int sens = kdf_open((dir + "/sens.kdf").c_str());
    EXPECT_GE(sens, 0);
    EXPECT_NE(sens, runs.handles[1]);
    // No run loaded: "--", or a blank in the application mode.
    Formed_context none;
    EXPECT_EQ(expand_formed_vars(st, "\\Population/", nullptr, nullptr, none), "--");
    none.app_mode = true;
    EXPECT_EQ(expand_formed_vars(st, "\\Population/", nullptr, nullptr, none), " ");
    // Empty names take the definition's VAR texts in turn; the counter
    // counts every empty name.
    Custom_def report;
    report.var_texts = {"Population", "births"};
    int counter = 0;
    std::string out = expand_formed_vars(st, "\\@10/ \\@10/ \\/", &counter, &report, ctx);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(out.substr(0, at10.size()), at10);
    // A long text whose values are longer than their references is cut at
    // its length plus 49.
    Custom_def many;
    many.var_texts.assign(100, "Population");
    std::string long_text(600, 'x');
    for (int i = 0; i < 100; i++) long_text += "\\/";
    counter = 0;
    EXPECT_EQ(expand_formed_vars(st, long_text.c_str(), &counter, &many, ctx).size(), long_text.size() + 49);
}


// The drawn items of the lines of a graph, from the first line to the
// last (the graph draws them last first).
std::vector<const Draw_item *> line_items(const Display_list &list, Draw_op op) {
    std::vector<const Draw_item *> out;
    for (const Draw_item &it : list.items)
        if (it.op == op) out.insert(out.begin(), &it);
    return out;
}

TEST_F(Custom_graphs, lines_are_drawn_in_their_colours_widths_and_markers) {
    struct Case {
        const char *graph;
        Draw_op op;
        std::vector<int32_t> colours;  // own colour, or -1 the plot colour of the line's index
        std::vector<int> styles;       // pen width, or marker code plus 256 times its size
    } cases[] = {
        // A width, a dash style (drawn with the dashed pen pattern) and a
        // shape that counts only with markers.
        {"looks", DRAW_POLYLINE, {0x0000FF, -1, -1}, {3, -PATTERN_DASH, 1}},
        // Markers: the shape and size, and the default marker.
        {"marks", DRAW_MARKERS, {0xFF0000, -1}, {4 + 4 * 256, 0}},
    };
    Text_measure m;
    for (const Case &c : cases) {
        const Custom_def *def = find_custom_def(custom_set(slot), c.graph);
        ASSERT_NE(def, nullptr) << c.graph;
        Graph_part g;
        int w = 0, h = 0;
        ASSERT_EQ(custom_graph_part(st, *def, runs, Graph_settings(), &g, &w, &h), (int)c.colours.size()) << c.graph;
        Display_list list;
        graph_draw(g, m, 640, 480, &list);
        std::vector<const Draw_item *> items = line_items(list, c.op);
        ASSERT_EQ(items.size(), c.colours.size()) << c.graph;
        for (size_t i = 0; i < items.size(); i++) {
            int expected = c.colours[i] < 0 ? (int)i : DRAW_OWN_COLOUR;
            ASSERT_EQ(items[i]->colour >= DRAW_OWN_COLOUR ? DRAW_OWN_COLOUR : items[i]->colour, expected)
                << c.graph << " line " << i;
            if (c.colours[i] >= 0) {
                EXPECT_EQ(list.own_colours[(size_t)(items[i]->colour - DRAW_OWN_COLOUR)], (uint32_t)c.colours[i]);
            }
            EXPECT_EQ(c.op == DRAW_MARKERS ? items[i]->style : items[i]->width, c.styles[i]) << c.graph << " line " << i;
        }
    }
}

TEST_F(Custom_graphs, bars_over_time_and_a_second_list) {
    Bar_part b;
    const Custom_def *def = find_custom_def(custom_set(slot), "timed");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(custom_bar_part(st, *def, runs, Graph_settings(), &b));
    // A bar group per saved time of the first run, a bar per run, on the
    // definition's value axis.
    EXPECT_EQ(b.n_bars, time_cnt(runs.handles[0]));
    EXPECT_EQ(b.n_runs, 2);
    EXPECT_EQ(b.scale_min, 0);
    EXPECT_EQ(b.scale_max, 2000);
    float p0 = value_at("Population", 0);
    EXPECT_EQ(b.heights[0], (int16_t)(p0 * 10000 / 2000));

    def = find_custom_def(custom_set(slot), "sides");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(custom_bar_part(st, *def, runs, Graph_settings(), &b));
    EXPECT_EQ(b.n_bars, 1);
    EXPECT_EQ(b.n_second_bars, 1);
    ASSERT_EQ(b.second_heights.size(), 2u);
    EXPECT_EQ(b.second_subtitle, "Out");
    // Both lists share the value axis: the larger flow has the longer bar.
    bool births_larger = value_at("births", 200) > value_at("deaths", 200);
    EXPECT_EQ(b.heights[0] > b.second_heights[0], births_larger);
    // Drawn leftward from a second plot beside the first.
    Text_measure m;
    Display_list list;
    bar_draw(b, m, 600, 400, &list);
    int frames = 0;
    for (const Draw_item &it : list.items) frames += it.op == DRAW_RECT;
    EXPECT_EQ(frames, 2);
}

TEST_F(Custom_graphs, a_custom_table_lists_its_rows_on_its_own_times) {
    Formed_context ctx;
    ctx.runs = runs;
    // Number cells in "%g", a row's own format, and single values as the
    // number formatter gives them.
    auto g = [](float v) {
        char buf[64];
        snprintf(buf, sizeof buf, "%g", (double)v);
        return std::string(buf);
    };
    auto one = [](float v) { return std::string(_formatted_num(nullptr, 1, v)); };
    Sheet sheet;
    std::string title;
    const Custom_def *def = find_custom_def(custom_set(slot), "sheet");
    ASSERT_NE(def, nullptr);
    ASSERT_TRUE(custom_table_sheet(st, *def, ctx, &sheet, &title));
    EXPECT_EQ(title, "Pop " + std::string(_formatted_num(nullptr, 1, value_at("Population", 0))));
    std::string expected = "Time\t0\t50\t100\t\n";
    expected += "Flows\t" + std::string(_formatted_num(nullptr, 1, value_at("births", 0))) + "\t\n";
    expected += "Population";
    for (float t : {0.f, 50.f, 100.f}) expected += "\t" + std::string(_formatted_num("%.1f", 2, value_at("Population", t)));
    expected += "\t\nBirths of other";
    for (float t : {0.f, 50.f, 100.f}) expected += "\t" + g(value_at("births", t, 1));
    expected += "\t\nbirth rate\t" + one(value_at("birth rate", 0)) + "\t\n";
    expected += "no such thing\t--\t\n";
    EXPECT_EQ(sheet_tab_text(sheet, false), expected);

    // A model with a calendar heads the columns with dates, as the Table does.
    Formed_context dated = ctx;
    dated.times.dates = true;
    dated.times.calendar = Model_calendar{BASIS_YEAR, 2000, 1, 1};
    dated.times.date_format = "YYYY";
    sheet = Sheet();
    ASSERT_TRUE(custom_table_sheet(st, *def, dated, &sheet, &title));
    EXPECT_EQ(sheet_tab_text(sheet, false).substr(0, sheet_tab_text(sheet, false).find('\n')), "Time\t2000\t2050\t2100\t");

    // Without the time row only the rows are there.
    sheet = Sheet();
    def = find_custom_def(custom_set(slot), "bare");
    ASSERT_TRUE(custom_table_sheet(st, *def, ctx, &sheet, &title));
    EXPECT_EQ(sheet_tab_text(sheet, false), "deaths\t" + g(value_at("deaths", 0)) + "\t" + g(value_at("deaths", 10)) + "\t\n");
    // No row with a run: 1764 and nothing shown.
    cap.clear();
    def = find_custom_def(custom_set(slot), "lost");
    run_with_top_recovery([&] { custom_table_sheet(st, *def, ctx, &sheet, &title); });
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, MSG_CUSTOM_TABLE_NO_RUN}}));
}

TEST_F(Custom_graphs, kesrun_draws_a_custom_graph_and_a_bar_graph) {
    for (const char *name : {"people", "flows"}) {
        std::string png = dir + "/" + name + ".png";
        ASSERT_EQ(run_program("kesrun", {model, "--custom-graph", dir + "/defs.kgd", name, "--png", png, "--load",
                                         dir + "/base.kdf", "--load", dir + "/other.kdf"},
                              dir),
                  0);
        std::string bytes = slurp(png);
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes.substr(1, 3), "PNG");
    }
    // After a run of its own; a table is no picture; an unknown name fails.
    EXPECT_EQ(run_program("kesrun", {model, "--out", dir, "--run", "third", "--custom-graph", dir + "/defs.kgd",
                                     "people", "--pdf", dir + "/people.pdf"},
                          dir),
              0);
    EXPECT_EQ(slurp(dir + "/people.pdf").substr(0, 4), "%PDF");
    EXPECT_EQ(run_program("kesrun", {model, "--custom-graph", dir + "/defs.kgd", "numbers", "--png", dir + "/t.png",
                                     "--load", dir + "/base.kdf"},
                          dir),
              1);
    EXPECT_EQ(run_program("kesrun", {model, "--custom-graph", dir + "/defs.kgd", "nothing", "--png", dir + "/n.png",
                                     "--load", dir + "/base.kdf"},
                          dir),
              1);
}

}  // namespace
