// Every graph tool lays its titles, axis labels and legends out inside its
// drawing: the graph, strip graphs, the sensitivity graph with its bands,
// the bar graph, the Gantt chart and the tree diagram of the bundled
// model's runs, measured with the fonts of their windows and of pictures,
// at the size each window opens at, at the strip window's size a user
// reported (576 x 404) and at a small size.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/resource_file.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/gantt.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/strip_graph.h"
#include "tools/graphic/tree_diagram.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("graph-fits"));

// The texts of a drawing that reach past its edges (a pixel of rounding
// allowed), each with its box.
std::vector<std::string> texts_outside(const Display_list &d, int width, int height) {
    std::vector<std::string> out;
    for (const Draw_item &it : d.items) {
        if (it.op != DRAW_TEXT) continue;
        // An upright text's box runs from x2 across its height, y2 down to y1.
        const int left = it.turned ? it.x2 : it.x1, right = it.turned ? 2 * it.x1 - it.x2 : it.x2;
        const int top = it.y2, bottom = it.turned ? it.y1 : it.bottom;
        if (left < -1 || top < -1 || right > width + 1 || bottom > height + 1)
            out.push_back("\"" + it.text + "\" at " + std::to_string(left) + "," + std::to_string(top) + " - " +
                          std::to_string(right) + "," + std::to_string(bottom));
    }
    return out;
}

struct Tool_drawing {
    std::string name;
    Draw_fn draw;
    int width, height;  // the size its window opens at
    Graph_look window_look;
};

class Graph_fits : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_EQ(vr_get_resource_file(0, nullptr), 1);
        ASSERT_TRUE(load(bundled_model_text()));
        const std::string model = std::string(KES_BUILD_DIR) + "/kesread.kmf";
        spit(dir_ + "/fast.cin", "birth rate = 0.05\n");
        spit(dir_ + "/s.ksc", "30,M,3\nbirth rate = RANDOM_UNIFORM(0.03, 0.05)\n");
        spit(dir_ + "/s.lst", "Population\n");
        const std::vector<std::vector<std::string>> made = {
            {"--run", "base"},
            {"--run", "fast", "--changes", dir_ + "/fast.cin"},
            {"--run", "s", "--sensitivity", dir_ + "/s.ksc", "--save", dir_ + "/s.lst"},
        };
        for (std::vector<std::string> args : made) {
            args.insert(args.begin(), {model, "--out", dir_});
            ASSERT_EQ(run_program("kesrun", args, dir_), 0) << args[4];
        }
        for (const char *name : {"base", "fast"}) {
            runs.handles.push_back(kdf_open(run_path(name).c_str()));
            runs.names.push_back(name);
            ASSERT_GE(runs.handles.back(), 0) << name;
        }
        sens.handles = {kdf_open(run_path("s").c_str())};
        sens.names = {"s"};
        ASSERT_GE(sens.handles[0], 0);
    }
    Tool_runs runs, sens;
};

TEST_F(Graph_fits, EveryGraphToolsTextsStayInsideItsDrawing) {
    const Graph_settings settings;
    Text_measure sizes;  // the sizes windows choose before they have a device
    std::vector<Tool_drawing> tools;

    Graph_part graph;
    ASSERT_GE(graph_of_variable(st_, "Population", runs.handles, runs.names, settings, &graph), 1);
    int w = 0, h = 0;
    set_graph_size(2, 0, 0, false, 96, 96, &w, &h);
    tools.push_back({"graph", graph_drawing(graph), w, h, default_graph_look()});

    Strip_options so;
    so.max_graphs = so.max_windows = 1000;
    std::vector<Strip_window> strips =
        strip_windows(st_, strip_variables(st_, "Population", strip_listing(Strip_options(), 0)), runs, so, settings, nullptr);
    ASSERT_EQ(strips.size(), 1u);
    strip_window_size(strips[0], sizes, 4000, 4000, &w, &h);
    tools.push_back({"strip", strip_drawing(strips[0]), w, h, strip_look_of(nullptr)});

    Sens_options sensitivity;
    sensitivity.max_graphs = sensitivity.max_windows = 1000;
    sensitivity.use_bands = sensitivity.show_mean = true;
    std::vector<Strip_window> bands = sens_windows(st_, {"Population"}, sens, sensitivity, settings, nullptr);
    ASSERT_EQ(bands.size(), 1u);
    strip_window_size(bands[0], sizes, 4000, 4000, &w, &h);
    tools.push_back({"sensitivity", strip_drawing(bands[0]), w, h, sens_look_of(nullptr)});

    Bar_part bar;
    ASSERT_TRUE(bar_of_variable(st_, "Population", runs, Bar_options(), settings, &bar));
    bar_window_size(bar, sizes, 4000, 4000, &w, &h);
    tools.push_back({"bar", bar_drawing(bar), w, h, bar_look_of(nullptr)});

    Gantt_chart gantt;
    Gantt_options go;
    go.threshold = 5000;
    ASSERT_TRUE(gantt_of_variable(st_, "Population", runs, go, settings, &gantt));
    gantt_window_size(gantt, sizes, 4000, 4000, &w, &h);
    tools.push_back({"gantt", gantt_drawing(gantt), w, h, gantt_look_of(nullptr)});

    Tool_input in;
    in.model = st_;
    in.variable = "Population";
    Tree_diagram tree;
    ASSERT_TRUE(build_tree_diagram(in, Tree_diagram_options(), &tree));
    double sx = 1, sy = 1;
    tree_wanted_size(tree, 4000, 4000, &w, &h, &sx, &sy);
    tools.push_back({"tree", tree_drawing(tree), w, h, tree_look()});

    for (const Tool_drawing &t : tools) {
        const struct {
            int width, height;
        } shapes[] = {{t.width, t.height}, {576, 404}, {320, 240}};
        for (const auto &s : shapes)
            for (const Graph_look *look : {&t.window_look, &default_graph_look()}) {
                SCOPED_TRACE(t.name + " at " + std::to_string(s.width) + " x " + std::to_string(s.height) +
                             (look == &t.window_look ? " (window)" : " (picture)"));
                Display_list list;
                ASSERT_TRUE(lay_out_drawing(t.draw, s.width, s.height, 96, *look, &list));
                int texts = 0;
                for (const Draw_item &it : list.items) texts += it.op == DRAW_TEXT;
                EXPECT_GT(texts, 0);
                EXPECT_EQ(texts_outside(list, s.width, s.height), std::vector<std::string>());
            }
    }
}

}  // namespace
