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

// The graph of the variable (a name, subscripts allowed) over the runs
// (handles and the names the legend shows): titled with the variable, the
// x axis labelled with Time and its units, one scale. The number of lines
// that found values (fill_graph_vals).
int graph_of_variable(Block_slot st, const char *name, const std::vector<int> &runs,
                      const std::vector<std::string> &run_names, const Graph_settings &settings, Graph_part *out);

// The drawing of a filled graph, for pictures, printouts and the window.
Draw_fn graph_drawing(const Graph_part &graph);

// The picture of the variable in one run file, at the graph's medium size,
// into path (png, pdf or gtx by its ending). The number of lines that
// found values (the picture is written all the same), -1 when the run
// cannot be opened or the file not written (reported).
int write_run_graph(Block_slot st, const char *run_file, const char *name, const char *path);
