// Showing custom graph definitions of the current model by name: graphs
// and bar graphs in graphics windows, reports in text windows whose lines
// carry values from the runs.
//
// Messages: 1860 (8, "%d %d") a report used another number of values than
// it names; 1881 the title of the order dialog; 1882 (8) no custom graphs
// to order; 1883 (8) the model has no custom graphs; 1884 (8, "%s") no
// definition of that name.
#pragma once

#include "model/model.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/formed_text.h"

constexpr int MSG_CUSTOM_REPORT_COUNT = 1860;
constexpr int MSG_CUSTOM_ORDER_TITLE = 1881;
constexpr int MSG_CUSTOM_NOTHING_TO_ORDER = 1882;
constexpr int MSG_CUSTOM_NONE = 1883;
constexpr int MSG_CUSTOM_NOT_FOUND = 1884;

// The model's set of custom graphs, or null.
Custom_set *model_custom_set(Block_slot model);
// Shows the definition of that name (compared without regard to case) of
// the model's set; mode 0 reports a name not found, mode 1 shows it only
// when it is marked WIP. Without a name every definition marked WIP is
// shown (at the start of a run). A definition's window of its own that
// still shows it gives way to the new one unless it is kept. The number
// shown.
int _do_user_tool(Block_slot model, const char *name, int mode);
// The graph of a GRAPH definition whose line k draws the k-th given
// series, in a window of its own; null when nothing was shown.
HWND create_user_graph(Block_slot model, const Custom_def &def, const std::vector<SuppliedSeries> &given);
// The user picks one of the model's custom graphs from a list titled
// title; its name, or "" when the model has none or the user cancelled.
std::string _choose_one_user_graph(Block_slot model, const char *title);
// The user puts the model's custom graphs in a new order in the order
// dialog; 1 when the order changed (the set is then marked changed, to be
// written), 0 otherwise (a set read by a command for one use is not
// reordered).
int _reorder_user_tools(Block_slot model);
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
