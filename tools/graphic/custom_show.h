// Showing custom graph definitions of the current model by name: graphs
// and bar graphs in graphics windows, reports in text windows whose lines
// carry values from the runs.
//
// Messages: 1860 (8, "%d %d") a report used another number of values than
// it names; 1883 (8) the model has no custom graphs; 1884 (8, "%s") no
// definition of that name.
#pragma once

#include "model/model.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/formed_text.h"

constexpr int MSG_CUSTOM_REPORT_COUNT = 1860;
constexpr int MSG_CUSTOM_NONE = 1883;
constexpr int MSG_CUSTOM_NOT_FOUND = 1884;

// The model's set of custom graphs, or null.
Custom_set *model_custom_set(Block_slot model);
// Shows the definition of that name (compared without regard to case) of
// the model's set; mode 0 reports a name not found. The number shown.
int _do_user_tool(Block_slot model, const char *name, int mode);
// The runs and the model's time axis for texts with values.
Formed_context formed_context(Block_slot model, const Tool_runs &runs);
// Shows the model's custom graphs, tables and reports that have windows of
// their own again, each at its definition's place and size (cascaded when
// it has none) and with the values of the runs now loaded; how many.
int _manage_custom_graph_pos(Block_slot model);
// The lines of a report definition with their values, the title first;
// *used gets the number of references that took a VAR text.
std::vector<std::string> report_lines(Block_slot model, const Custom_def &def, const Tool_runs &runs, int *used);
// The control panel's user-tools page lists and runs the current model's
// custom graphs through these.
void install_user_tools();
