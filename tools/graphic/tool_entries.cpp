// The graph and runs compare tools opened on the current model.
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/tool_entries.h"

#include <algorithm>
#include <sstream>

#include "rundata/live_cache.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/sim_dispatch.h"
#include "shell/live_sim.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/runs_compare.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_instance.h"

namespace {

struct Comprun_part {
    std::string text;
};

int free_comprun(Tool_instance *t) {
    delete (Comprun_part *)t->part;
    t->part = nullptr;
    return 1;
}

// The listing drawn line under line in the axis font.
void draw_text_lines(const std::string &text, const Text_measure &m, int width, int height, Display_list *out) {
    out->width = width;
    out->height = height;
    std::istringstream lines(text);
    std::string line;
    int pitch = m.text_height(GRAPH_FONT_AXIS), y = pitch / 2, left = m.char_width2(GRAPH_FONT_AXIS);
    while (std::getline(lines, line)) {
        if (!line.empty()) out->text(m, GRAPH_FONT_AXIS, left, y, 'L', 'T', line.c_str());
        y += pitch;
    }
}

struct Graph_tool_part {
    Graph_part graph;
    Block_slot model;
    // What the graph was made of, to make it again after a live re-run.
    std::string name;
    std::vector<std::string> run_names;
    Graph_settings settings;
    Graph_tool_options options;
};

// The ends of a graph's ranges that widen with the live run's values: all
// but a time axis the user set and a y range taken from a zoom.
int live_growing_ends(const Graph_settings &settings) {
    return (settings.has_axis ? 0 : 12) | (settings.zoom_pending ? 0 : 3);
}

// After a live re-run: the lines of the live run from the live value
// cache; a graph without such lines yet is made again from the runs' files
// first.
int refresh_graph_tool(Tool_instance *t) {
    auto *p = (Graph_tool_part *)t->part;
    if (!p) return 0;
    if (!GV.running) return 1;
    const int run = livetune_cache_live_run();
    // An x-y graph's x values are those of its x variable.
    const char *x_name = p->graph.x_var.empty() ? nullptr : p->graph.x_var.c_str();
    if (graph_live_refresh(&p->graph, [run, x_name](int slot, std::vector<float> *times, std::vector<float> *values) {
            return get_snaptune_vals((uint32_t)slot, times, values, run, x_name);
        }))
        return 1;
    std::vector<int> handles;
    if (!live_run_rewritten(p->model, p->run_names, &handles)) return 0;
    Graph_part fresh;
    graph_of_variable(p->model, p->name.c_str(), handles, p->run_names, p->settings, &fresh, &p->options);
    graph_mark_live(p->model, &fresh, live_run_handle(p->model), live_growing_ends(p->settings));
    p->graph = std::move(fresh);
    return 1;
}

int free_graph_tool(Tool_instance *t) {
    delete (Graph_tool_part *)t->part;
    t->part = nullptr;
    return 1;
}

}  // namespace

int loaded_runs(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names, bool quiet) {
    // A tool made into a host's box (a windowed word of a diagram, a box of
    // a custom screen) asks nothing: the box stays empty until a run exists.
    return listed_run_handles(model, handles, names, quiet || tool_host_pending());
}

bool live_run_rewritten(Block_slot model, const std::vector<std::string> &names, std::vector<int> *handles) {
    // A re-run under way may be writing the file: the refresh after it comes.
    if (!model || model != (Block_slot)GV.model || !live_wait_idle(0)) return false;
    const int place = live_run_place();
    Model_runs *runs = model_runs(model);
    if (place < 0 || place >= (int)runs->entries.size()) return false;
    if (std::find(names.begin(), names.end(), runs->entries[(size_t)place].name) == names.end()) return false;
    if (reopen_listed_run(model, place) < 0) return false;
    handles->clear();
    for (const std::string &name : names) {
        auto e = std::find_if(runs->entries.begin(), runs->entries.end(),
                              [&](const Run_entry &entry) { return entry.name == name; });
        handles->push_back(e == runs->entries.end() ? -1 : e->handle);
    }
    return true;
}

int live_run_handle(Block_slot model) {
    if (GV.running != 2 || !model || model != (Block_slot)GV.model) return -1;
    const int place = live_run_place();
    const Model_runs *runs = find_model_runs(model);
    if (!runs || place < 0 || place >= (int)runs->entries.size()) return -1;
    return runs->entries[(size_t)place].handle;
}

int runs_with_one_under_way(Block_slot model, std::vector<int> *handles, std::vector<std::string> *names,
                            bool *following) {
    // A run under way is shown as it goes, beside the loaded runs.
    *following = run_being_followed();
    // While a run is under way no loaded run is needed (nor asked for).
    if (*following ? !model_runs(model)->entries.empty() && !loaded_runs(model, handles, names)
                   : !loaded_runs(model, handles, names))
        return 0;
    if (*following) {
        handles->push_back(GRAPH_LIVE_RUN);
        names->push_back(effective_run_name());
    }
    return (int)handles->size();
}

Graph_zoom &graph_zoom() {
    static Graph_zoom zoom;
    return zoom;
}

void take_graph_zoom(Graph_settings *settings) {
    if (!graph_zoom().pending) return;
    settings->zoom_pending = true;
    settings->zoom_y_min = graph_zoom().y_min;
    settings->zoom_y_max = graph_zoom().y_max;
    graph_zoom().pending = false;
}

HWND graph_tool(Block_slot model, const std::vector<uint8_t> *record, const std::vector<std::string> *texts,
                const char *tool_title) {
    std::string name = _benchvar();
    if (name.empty()) {
        v_error(5, "%s", fsid2str(MSG_NO_WORKBENCH_VARIABLE));
        return nullptr;
    }
    std::vector<int> handles;
    std::vector<std::string> names;
    bool following = false;
    if (!runs_with_one_under_way(model, &handles, &names, &following)) return nullptr;
    Tool_instance *t = _add_tool_inst(TOOL_GRAPH);
    auto *part = new Graph_tool_part{Graph_part(), model, name, names, Graph_settings(),
                                     graph_tool_options_of(record, texts)};
    Graph_part *g = &part->graph;
    t->part = part;
    t->close_fn = free_graph_tool;
    // An entry's own fonts; without an entry the graphs' own look.
    if (record) give_look(t, graph_look_of(record));
    // Times in the time base chosen on the time axis.
    Graph_settings settings = model_graph_settings(model);
    take_graph_zoom(&settings);
    graph_of_variable(model, name.c_str(), handles, names, settings, g, &part->options);
    graph_mark_live(model, g, live_run_handle(model), live_growing_ends(settings));
    part->settings = settings;
    t->title = part->options.title.empty() ? output_window_title(name, tool_title ? tool_title : "Graph") : g->title;
    t->draw = graph_drawing(*g);
    if (following) g->wip_flags = 15;
    int width = 0, height = 0;
    const Graph_tool_options &o = part->options;
    set_graph_size(o.size_code, o.width, o.height, EV.size_centimeter[0] != 0, 96, 96, &width, &height);
    if (!_graphics_window(t, -1, -1, width, height)) {
        _free_tool_inst(t);
        return nullptr;
    }
    t->lock_on = 1;
    if (following)
        follow_run(t, [](Tool_instance *i, int final, int final_run) {
            return graph_wip_update(&((Graph_tool_part *)i->part)->graph, final, final_run);
        });
    follow_live_runs(t, refresh_graph_tool);
    return t->window;
}

const Graph_part *graph_of_window(HWND window) {
    Tool_instance *t = tool_of_window(window);
    return t && t->type == TOOL_GRAPH && t->part ? &((Graph_tool_part *)t->part)->graph : nullptr;
}

HWND comprun_tool(Block_slot model, const std::vector<uint8_t> *record) {
    std::vector<int> handles;
    std::vector<std::string> names;
    loaded_runs(model, &handles, &names);
    std::vector<const char *> name_texts;
    for (const std::string &n : names) name_texts.push_back(n.c_str());
    std::string text;
    if (comprun_text(comprun_options_of(record), handles.data(), name_texts.data(), (int)handles.size(), &text) <= 0)
        return nullptr;
    Tool_instance *t = _add_tool_inst(TOOL_RUNS_COMPARE);
    auto *part = new Comprun_part{text};
    t->part = part;
    t->close_fn = free_comprun;
    t->title = text.substr(0, text.find('\n'));
    t->draw = [part](const Text_measure &m, int width, int height, Display_list *out) {
        draw_text_lines(part->text, m, width, height, out);
    };
    if (!_graphics_window(t, -1, -1, 520, 300)) {
        _free_tool_inst(t);
        return nullptr;
    }
    t->lock_on = 1;
    return t->window;
}

std::string comprun_window_text(HWND window) {
    Tool_instance *t = tool_of_window(window);
    return t && t->type == TOOL_RUNS_COMPARE && t->part ? ((Comprun_part *)t->part)->text : std::string();
}
