/*
 * Hooks the program's state up to the model's query interface by storing function pointers in
 * model_query_sources. Nothing is captured at installation: the model is looked up through
 * GV.model when a question arrives, so answers follow the current one. Without a model, the run
 * list gets no names and the axis and graph questions return false.
 */
#include "shell/plugin_queries.h"

#include <string>
#include <vector>

#include "model/analysis/model_query_sources.h"
#include "rundata/exchange/data_links.h"
#include "runtime/globals.h"
#include "shell/model_calendar.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tools/graphic/custom_defs.h"

namespace {

// The answer is handed out as a pointer: it is kept until the next question.
std::string Bench;

const char *workbench_variable() {
    Bench = _benchvar();
    return Bench.c_str();
}

void loaded_runs(std::vector<std::string> *names) {
    const Model_runs *runs = GV.model ? find_model_runs((Block_slot)GV.model) : nullptr;
    if (!runs) return;
    for (const Run_entry &e : runs->entries) names->push_back(e.name);
}

bool time_axis(double axis[3]) {
    const Model_runs *runs = GV.model ? find_model_runs((Block_slot)GV.model) : nullptr;
    // An end before the start marks an axis not set; equal ends are accepted, and axis is left
    // untouched on false.
    if (!runs || runs->axis_end < runs->axis_start) return false;  // not set yet
    axis[0] = runs->axis_start;
    axis[1] = runs->axis_end;
    axis[2] = runs->axis_special;
    return true;
}

bool custom_graphs(std::string *file, std::vector<std::string> *graphs) {
    Block_slot st = (Block_slot)GV.model;
    // Both the slot and the block it points to are checked before the header is read. Graph names
    // are appended, so the caller's vector keeps what it held.
    const Custom_set *set = st && *st ? custom_set(model_header(st)->tool_set_index) : nullptr;
    if (!set) return false;
    *file = set->file;
    for (const Custom_def &d : set->defs) graphs->push_back(d.name);
    return true;
}

void spreadsheet_aliases(std::vector<std::string> *texts) { *texts = xls_redirects(); }

}  // namespace

void install_plugin_queries() {
    model_query_sources.workbench_variable = workbench_variable;
    model_query_sources.loaded_runs = loaded_runs;
    model_query_sources.time_axis = time_axis;
    model_query_sources.custom_graphs = custom_graphs;
    model_query_sources.spreadsheet_aliases = spreadsheet_aliases;
    install_model_calendar();
}
