// The graph of a variable: its lines built and filled from runs, and its
// picture written for the headless driver.
#include "tools/graphic/graph_tool.h"

#include <string.h>

#include <algorithm>

#include "model/analysis/units_expr.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "tools/graphic/model_times.h"
#include "tools/text/text_tools.h"

// Builds the graph of one variable over a set of runs and turns it into a drawing or a picture
// file. The variable's units and elements go into the lines, then labels and options are set, and
// the values are filled in last. The drawing function only refers to the graph, so the graph must
// outlive it. For a picture, the run is opened, graphed, exported and closed again in one call.
std::string variable_units(Block_slot st, const char *name) {
    if (!st || !name) return "";
    if (!model_hooks.units_text) units_text_hook_setup();
    // Subscripts are cut off before the lookup: "Stock[north]" is looked up as "Stock".
    std::string plain(name, strcspn(name, "["));
    uint32_t symbol = _hfind(st, &plain[0]);
    const char *units = symbol ? model_hooks.units_text(st, symbol) : nullptr;
    return units ? units : "";
}

// Whatever the graph held before is discarded. The name must not be null, and runs and run_names
// go together by position.
int graph_of_variable(Block_slot st, const char *name, const std::vector<int> &runs,
                      const std::vector<std::string> &run_names, const Graph_settings &settings, Graph_part *g,
                      const Graph_tool_options *o) {
    *g = Graph_part();
    Graph_variable v;
    v.name = name;
    v.units = variable_units(st, name);
    // A name of a whole range stands for each of its elements.
    v.elements = variable_elements(st, name);
    build_graph_lines(g, {v}, 0, runs, run_names);
    g->title = name;
    g->x_label = time_axis_title(st, settings.time_base);
    g->x_var = settings.axis_name();
    g->base_a = settings.base_a;
    g->base_b = settings.base_b;
    if (o) {
        // An empty title keeps the variable's name, whereas the footer and stamp are taken even
        // when empty.
        if (!o->title.empty()) g->title = o->title;
        g->footer = o->footer;
        g->stamp = o->stamp;
        g->line_mode = o->line_mode;
        g->point_style = o->point_style;
        g->layout_flags = o->layout_flags;
        g->labels_between = o->labels_between;
        g->hide_empty = o->hide_empty;
        if (o->fixed_x_div) g->x_div = settings.graph_div[1];
    }
    return fill_graph_vals(g, settings, 1);
}

// The lambda captures the graph by reference, which avoids a copy but ties the result to the
// graph's lifetime. Passing a temporary would leave it dangling.
Draw_fn graph_drawing(const Graph_part &graph) {
    return [&graph](const Text_measure &m, int width, int height, Display_list *out) {
        graph_draw(graph, m, width, height, out);
    };
}

int write_run_graph(Block_slot st, const char *run_file, const char *name, const char *path) {
    int handle = kdf_open(run_file);
    if (handle < 0) return -1;
    std::string shown = _file_from_full(run_file);
    size_t dot = shown.rfind('.');
    // Only the last ending goes: "run.1.kdf" shows as "run.1". A name whose only dot comes first
    // is kept whole, as it would otherwise become empty.
    if (dot != std::string::npos && dot > 0) shown.resize(dot);
    Graph_part g;
    // Times as the model shows them (dates when it asks for them).
    int found = graph_of_variable(st, name, {handle}, {shown}, model_graph_settings(st), &g);
    int width = 0, height = 0;
    set_graph_size(2, 0, 0, false, 96, 96, &width, &height);
    bool written = export_drawing(graph_drawing(g), width, height, 96, path, default_graph_look());
    kdf_close(handle);
    // A negative count from the fill becomes 0, so that -1 keeps meaning that the run or the file
    // failed.
    return written ? std::max(found, 0) : -1;
}
