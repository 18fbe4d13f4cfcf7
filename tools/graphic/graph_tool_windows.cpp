// The bar, Gantt, strip and sensitivity tools opened on the current model:
// filled from the loaded runs for the workbench variable and shown in
// graphics windows, which paint, print, copy and export their drawing.
#include <stdio.h>

#include <algorithm>
#include <memory>

#include "rundata/live_cache.h"
#include "runtime/errors.h"
#include "runtime/vfile.h"
#include "shell/runs_list.h"
#include "shell/workbench.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tool_options.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/part_window.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/tree_diagram.h"
#include "tools/text/var_names.h"

namespace {

constexpr int SCREEN_MAX_W = 1000, SCREEN_MAX_H = 700;

// The workbench variable and the loaded runs (with the run under way when
// following is asked for and a run is under way); false after a message.
bool tool_inputs(Block_slot model, std::string *name, Tool_runs *runs, bool *following = nullptr) {
    *name = _benchvar();
    if (name->empty()) {
        v_error(5, "%s", fsid2str(MSG_NO_WORKBENCH_VARIABLE));
        return false;
    }
    if (following) return runs_with_one_under_way(model, &runs->handles, &runs->names, following) > 0;
    return loaded_runs(model, &runs->handles, &runs->names) > 0;
}

// A window showing a part of type T, drawn by its drawing function.
template <class T>
HWND open_window(int type, const std::string &title, std::unique_ptr<T> part, Draw_fn (*drawing)(const T &),
                 int width, int height, const Graph_look &look) {
    // Within the main window's work area.
    int room_w = 0, room_h = 0;
    tool_room(&room_w, &room_h);
    if (room_w > 0) width = std::min(width, room_w);
    if (room_h > 0) height = std::min(height, room_h);
    return open_part_window(type, title, std::move(part), drawing, -1, -1, width, height, &look);
}

// The question of too many windows: Yes all, No one of each kind, Cancel none.
Plan_answer ask_windows(int message, int count) {
    char question[512];
    snprintf(question, sizeof question, fsid2str(message), count);
    int answer = vfile_ui_hooks.ask_yes_or_no_cancel ? vfile_ui_hooks.ask_yes_or_no_cancel(question) : 1;
    return answer < 0 ? PLAN_CANCEL : answer == 1 ? PLAN_YES : PLAN_NO;
}

// Bars of the live run follow its re-runs through the live value cache.
// Bars made before their run became the live one are made again from its
// file first, which gives them their live slots.
int bar_refresh(Tool_instance *i) {
    auto *tool = (Bar_tool *)i->part;
    Bar_part &b = tool->bars;
    if (!GV.running) return 1;
    if (std::none_of(b.live_slots.begin(), b.live_slots.end(), [](int32_t s) { return s != 0; })) {
        std::vector<int> handles;
        if (!live_run_rewritten(tool->model, tool->runs.names, &handles)) return 0;
        tool->runs.handles = handles;
        Bar_part made;
        bar_of_variable(tool->model, tool->name.c_str(), tool->runs, tool->options, tool->settings, &made,
                        live_run_handle(tool->model));
        b = std::move(made);
        return 1;
    }
    const int run = livetune_cache_live_run();
    const char *base = tool->settings.time_name();
    bar_live_refresh(&b, [run, base](int slot, std::vector<float> *times, std::vector<float> *values) {
        return get_snaptune_vals((uint32_t)slot, times, values, run, base);
    });
    return 1;
}

}  // namespace

Draw_fn bar_tool_drawing(const Bar_tool &tool) { return bar_drawing(tool.bars); }

HWND bars_as_graph_window(const Bar_part &bars, const std::string &x_name, const std::vector<double> *x_values,
                          const std::string &units) {
    // Titled with what the bars show, without their time.
    std::string title = bars.title.substr(0, bars.title.find('@'));
    while (!title.empty() && title.back() == ' ') title.pop_back();
    auto graph = std::make_unique<Graph_part>();
    bar_as_graph(bars, title, x_name, x_values, units, bars.value_div, graph.get());
    int width = 0, height = 0;
    set_graph_size(-1, 0, 0, false, 96, 96, &width, &height);
    return open_window(TOOL_GRAPH, title, std::move(graph), graph_drawing, width, height, default_graph_look());
}

HWND bar_tool(Block_slot model, const std::vector<uint8_t> *record) {
    auto part = std::make_unique<Bar_tool>();
    part->options = bar_options_of(record);
    bool following = false;
    if (!tool_inputs(model, &part->name, &part->runs, &following)) return nullptr;
    // A variable with no element to show (a message said why) makes no window.
    Sub_strings sub;
    if (!_bld_sub_str(model, part->name, &sub)) return nullptr;
    part->shown = sub.title();
    part->model = model;
    part->settings = model_graph_settings(model);
    bar_of_variable(model, part->name.c_str(), part->runs, part->options, part->settings, &part->bars,
                    live_run_handle(model));
    Text_measure m;
    int width = 0, height = 0, room_w = 0, room_h = 0;
    tool_room(&room_w, &room_h);
    bar_window_size(part->bars, m, room_w, room_h, &width, &height);
    // Bars too many to lay out legibly show as a graph (not bars over time,
    // nor bars that follow a run): the elements of a single time along
    // their range, so that a range dragged there selects elements.
    const Bar_options &o = part->options;
    if (!following && !(o.time_choice == 5 && o.histogram == 0) && !bar_fits(part->bars, m, width, height)) {
        const bool elements = o.histogram == BAR_NO_HISTOGRAM && o.sort == 0;
        return bars_as_graph_window(part->bars, o.histogram ? std::string(fsid2str(MSG_BAR_GRAPH_VALUES)) : sub.generic,
                                    elements && sub.varying_range ? &sub.values : nullptr,
                                    variable_units(model, part->name.c_str()));
    }
    const std::string title = output_window_title(sub.title(), "Bar Graph");
    HWND window = open_window(TOOL_BAR, title, std::move(part), bar_tool_drawing, width, height, bar_look_of(record));
    // Bars of the run under way grow with it, and are made from its file at its end.
    Tool_instance *t = tool_of_window(window);
    if (t && following) {
        t->wip = [](Tool_instance *i, int final, int final_run) {
            return bar_wip_update((Bar_tool *)i->part, final, final_run);
        };
        wip_graph_add(t);
    }
    follow_live_runs(t, bar_refresh);
    return window;
}

HWND gantt_tool(Block_slot model, const std::vector<uint8_t> *record) {
    std::string name;
    Tool_runs runs;
    if (!tool_inputs(model, &name, &runs)) return nullptr;
    auto part = std::make_unique<Gantt_chart>();
    if (!gantt_of_variable(model, name.c_str(), runs, gantt_options_of(record), model_graph_settings(model), part.get()))
        return nullptr;
    Text_measure m;
    int width = 0, height = 0, room_w = 0, room_h = 0;
    tool_room(&room_w, &room_h);
    gantt_window_size(*part, m, room_w > 0 ? room_w : SCREEN_MAX_W, room_h > 0 ? room_h : SCREEN_MAX_H, &width,
                      &height);
    Gantt_layout layout;
    gantt_layout(*part, m, width, height, &layout);
    if (!layout.fits) {
        v_error(8, "%s", fsid2str(MSG_GANTT_NO_FIT));
        return nullptr;
    }
    const std::string title = output_window_title(part->var_label, "Gantt");
    return open_window(TOOL_GANTT, title, std::move(part), gantt_drawing, width, height,
                       gantt_look_of(record));
}

namespace {

// A strip window keeps what it was made of: its strips of the live run are
// made again after each live re-run.
struct Strip_tool {
    Strip_window window;
    Block_slot model = nullptr;
    Tool_runs runs;
    Strip_options options;
    Graph_settings settings;
};

Draw_fn strip_tool_drawing(const Strip_tool &tool) { return strip_drawing(tool.window); }

// The strips of the live run follow its re-runs (spectrum and
// autocorrelation windows have none).
void mark_live_strips(Strip_tool *tool) {
    if (tool->options.x_kind != STRIP_X_TIME) return;
    const int live = live_run_handle(tool->model);
    const auto at = std::find(tool->runs.handles.begin(), tool->runs.handles.end(), live);
    if (live >= 0 && at != tool->runs.handles.end())
        strip_mark_live(tool->model, &tool->window, (size_t)(at - tool->runs.handles.begin()));
}

// After a live re-run: the live strips from the live value cache; a window
// without them yet is made again from the runs' files first.
int refresh_strips(Tool_instance *t) {
    auto *tool = (Strip_tool *)t->part;
    if (!GV.running) return 1;
    const int run = livetune_cache_live_run();
    const std::string x_name = tool->window.x_name;
    if (strip_live_refresh(&tool->window, [run, &x_name](int slot, std::vector<float> *times, std::vector<float> *values) {
            return get_snaptune_vals((uint32_t)slot, times, values, run, x_name.c_str());
        }))
        return 1;
    std::vector<int> handles;
    if (!live_run_rewritten(tool->model, tool->runs.names, &handles)) return 0;
    tool->runs.handles = handles;
    // The window's own variables, planned again into one window.
    std::vector<std::string> variables;
    for (const Strip_graph &g : tool->window.graphs) variables.push_back(g.name);
    for (const Strip_constant &c : tool->window.consts) variables.push_back(c.name);
    std::vector<Strip_window> again = strip_windows(tool->model, variables, tool->runs, tool->options, tool->settings,
                                                    [](int) { return PLAN_YES; });
    if (again.size() != 1 || again[0].graphs.size() != tool->window.graphs.size()) return 0;
    tool->window = std::move(again[0]);
    mark_live_strips(tool);
    return 1;
}

// Opens the windows; strip windows (given what they were made of) follow
// the live runs, sensitivity windows (source null) keep what they show.
HWND open_strip_windows(int type, const std::string &title, std::vector<Strip_window> windows, const Graph_look &look,
                        const Strip_tool *source) {
    HWND first = nullptr;
    Text_measure m;
    int room_w = 0, room_h = 0;
    tool_room(&room_w, &room_h);
    for (Strip_window &w : windows) {
        int width = 0, height = 0;
        strip_window_size(w, m, room_w > 0 ? room_w : SCREEN_MAX_W, room_h > 0 ? room_h : SCREEN_MAX_H, &width,
                          &height);
        HWND made = nullptr;
        if (source) {
            auto tool = std::make_unique<Strip_tool>(*source);
            // A dragged y range belongs to the first window's first strip.
            if (first) tool->settings.zoom_pending = false;
            tool->window = std::move(w);
            mark_live_strips(tool.get());
            made = open_window(type, title, std::move(tool), strip_tool_drawing, width, height, look);
            follow_live_runs(tool_of_window(made), refresh_strips);
        } else {
            made = open_window(type, title, std::make_unique<Strip_window>(std::move(w)), strip_drawing, width, height,
                               look);
        }
        if (!first) first = made;
    }
    return first;
}

}  // namespace

HWND strip_tool(Block_slot model, const std::vector<uint8_t> *record) {
    Strip_tool source;
    std::string name;
    if (!tool_inputs(model, &name, &source.runs)) return nullptr;
    source.model = model;
    source.options = strip_options_of(record);
    source.settings = model_graph_settings(model);
    take_graph_zoom(&source.settings);
    std::vector<std::string> variables =
        strip_variables(model, name.c_str(), strip_listing(source.options, source.options.var_choice));
    auto ask = [](int n) { return ask_windows(MSG_STRIP_ASK_WINDOWS, n); };
    return open_strip_windows(TOOL_STRIP_GRAPH, name + ": Strip Graph",
                              strip_windows(model, variables, source.runs, source.options, source.settings, ask),
                              strip_look_of(record), &source);
}

HWND sens_tool(Block_slot model, const std::vector<uint8_t> *record) {
    std::string name;
    Tool_runs runs;
    if (!tool_inputs(model, &name, &runs)) return nullptr;
    Sens_options o = sens_options_of(record);
    // Causes or uses, else the variable alone.
    std::vector<std::string> variables =
        strip_variables(model, name.c_str(), strip_listing(o, o.var_choice == 0 || o.var_choice == 1 ? o.var_choice : 2));
    auto ask = [](int n) { return ask_windows(MSG_SENS_ASK_WINDOWS, n); };
    Graph_settings settings = model_graph_settings(model);
    take_graph_zoom(&settings);
    return open_strip_windows(TOOL_SENSITIVITY, name + ": Sensitivity Graph",
                              sens_windows(model, variables, runs, o, settings, ask),
                              sens_look_of(record), nullptr);
}

HWND tree_tool(Block_slot model, const char *tool_title, const std::vector<uint8_t> *record) {
    Tool_input in;
    in.model = model;
    in.variable = _benchvar();
    if (in.variable.empty()) {
        v_error(5, "%s", fsid2str(MSG_NO_WORKBENCH_VARIABLE));
        return nullptr;
    }
    auto part = std::make_unique<Tree_diagram>();
    if (!build_tree_diagram(in, tree_options_of(record), part.get())) return nullptr;
    // The layout picks among the fonts of the options.
    const Graph_look look = tree_look_of(record, part->font_points);
    int width = 0, height = 0;
    double sx = 1, sy = 1;
    tree_wanted_size(*part, SCREEN_MAX_W, SCREEN_MAX_H, &width, &height, &sx, &sy);
    // A diagram that would show at less than half size is shown only when the user wants it.
    if ((sx < 0.5 || sy < 0.5) && vfile_ui_hooks.ask_yes_or_no_cancel &&
        vfile_ui_hooks.ask_yes_or_no_cancel(fsid2str(MSG_TREE_TOO_SMALL)) != 1)
        return nullptr;
    const std::string title = output_window_title(in.variable, tool_title ? tool_title : "Tree Diagram");
    return open_window(TOOL_TREE_DIAGRAM, title, std::move(part), tree_drawing, width, height, look);
}
