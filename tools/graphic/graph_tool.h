// The graph tool: the graph of one variable over the loaded runs, filled
// from the runs and drawn through the graph's layout, for its window, for
// pictures and printouts, and for the headless driver.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_picture.h"

// The units text of a variable of the model ("" without one).
std::string variable_units(Block_slot st, const char *name);

// What a graph tool's options set in its graph.
struct Graph_tool_options {
    int size_code = 2;            // 0 custom, 1 small, 2 medium, 3 large, 4 poster
    float width = 16, height = 12;  // the custom size
    int line_mode = 0;            // 0 plain, 1 cumulative, 2 stacked
    int point_style = 0;          // 0 lines, 1..127 markers, -1 filled areas
    int layout_flags = 0;         // 1 no legend, 2 no title, 4 no x-axis label
    bool labels_between = false, fixed_x_div = false, hide_empty = false;
    std::string title, footer, stamp;  // empty: none (the title is then built)
};
// The graph of the variable (a name, subscripts allowed) over the runs
// (handles and the names the legend shows): titled with the variable (or
// the options' title), the x axis labelled with Time and its units, one
// scale, lines and layout as the options say (none: plain lines). The
// number of lines that found values (fill_graph_vals).
int graph_of_variable(Block_slot st, const char *name, const std::vector<int> &runs,
                      const std::vector<std::string> &run_names, const Graph_settings &settings, Graph_part *out,
                      const Graph_tool_options *options = nullptr);

// The drawing of a filled graph, for pictures, printouts and the window.
Draw_fn graph_drawing(const Graph_part &graph);

// The picture of the variable in one run file, at the graph's medium size,
// into path (png, pdf or gtx by its ending). The number of lines that
// found values (the picture is written all the same), -1 when the run
// cannot be opened or the file not written (reported).
int write_run_graph(Block_slot st, const char *run_file, const char *name, const char *path);
