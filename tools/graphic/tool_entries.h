// The tools a user opens from the tools window on the current model: the
// graph of the workbench variable over the loaded runs, and the runs
// compare listing of the first two runs.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/tool_instance.h"

// Tool type ids of the analysis tools built here.
enum : int {
    TOOL_STRIP_GRAPH = 3, TOOL_SENSITIVITY = 4, TOOL_GRAPH = 5, TOOL_RUNS_COMPARE = 8, TOOL_BAR = 9, TOOL_GANTT = 11,
};
// 2088 (level 5) no workbench variable; 2068 (level 7) no runs loaded
constexpr int MSG_NO_WORKBENCH_VARIABLE = 2088;

// The loaded runs of the model as handles and legend names; their number.
// With none, the user is told so (message 2068), unless quiet or a tool host
// is pending.
int loaded_runs(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names, bool quiet = false);

// The loaded runs and, while a run is under way that tools may follow,
// that run (GRAPH_LIVE_RUN) under the name it will have; their number (0
// after a message). following: the run under way is among them.
int runs_with_one_under_way(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names,
                            bool *following);

// After a live re-run: when one of the runs named (as the runs list names
// them) is the live run, its file is opened again and *handles gets the
// handles of the runs named now (-1 for one no longer listed). False when
// none is the live run, or while a re-run is writing it.
bool live_run_rewritten(Block_slot model, const std::vector<std::string> &names, std::vector<int> *handles);
// While live results stand for model: the handle of the live run in its
// runs list; else -1.
int live_run_handle(Block_slot model);

// Opens the graph window of the model's workbench variable, one line per
// loaded run, with the options of the tool's record and texts (null or a
// record of another size: the defaults); the tool window, or null after a
// message. The window is titled as the other output windows are, with the
// variable and the tool's title ("Population: Graph"), unless the options
// give the graph a title of its own.
HWND graph_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr,
                const std::vector<std::string> *texts = nullptr, const char *tool_title = nullptr);
// A y range dragged on a graph with Ctrl: the first scale of the next graph
// opened takes it (once).
struct Graph_zoom {
    bool pending = false;
    float y_min = 0, y_max = 0;
};
Graph_zoom &graph_zoom();
// The settings of the next graph that builds a scale take a range dragged
// before (once).
void take_graph_zoom(Graph_settings *settings);
// The graph a graph window shows (null for other windows).
const Graph_part *graph_of_window(HWND window);

// The bar graph, Gantt chart, strip graphs and sensitivity graphs of the
// workbench variable over the loaded runs, with the options of the tool's
// record (null or a record of another size: the defaults); the (first)
// tool window, or null after a message. A bar graph opened while a run is
// under way follows the run; bar graphs and graphs of the live run read it
// again after each live re-run.
HWND bar_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr);
// Bars that cannot be laid out legibly shown in a graph window instead,
// titled with the bars' title up to its "@": along the x axis x_name at
// the x values given (null: counted), the value axis in units.
HWND bars_as_graph_window(const Bar_part &bars, const std::string &x_name, const std::vector<double> *x_values,
                          const std::string &units);
// The drawn tree diagram of the workbench variable, titled with the tool's title.
HWND tree_tool(Block_slot model, const char *tool_title, const std::vector<uint8_t> *record = nullptr);
HWND gantt_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr);
HWND strip_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr);
HWND sens_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr);

// Compares the first two loaded runs, the kinds of variables and with the
// tolerances of the tool's record (null or another size: constants and
// lookups, exactly), and when they differ opens a window listing the
// differences; the window, or null (no difference, or fewer than two runs:
// a message).
HWND comprun_tool(Block_slot model, const std::vector<uint8_t> *record = nullptr);
// The text a runs compare window lists ("" for other windows).
std::string comprun_window_text(HWND window);
