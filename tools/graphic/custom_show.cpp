// Custom graph definitions shown in windows: the graph or bar graph filled
// from the current model's loaded runs in a graphics window, a report's
// lines expanded with their values in a text window.
#include "tools/graphic/custom_show.h"

#include <string.h>

#include <memory>

#include "dialogs/common/dialog_hooks.h"
#include "dialogs/control_panel.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_wip.h"
#include "tools/graphic/graphics_window.h"
#include "tools/graphic/part_window.h"
#include "tools/graphic/text_window.h"
#include "tools/graphic/tool_entries.h"
#include "tools/graphic/custom_graphs.h"
#include "tools/graphic/custom_table.h"
#include "tools/graphic/sheet_window.h"
#include "tools/graphic/formed_text.h"
#include "tools/graphic/text_tool_entries.h"
#include "tools/text/var_names.h"

namespace {

template <class T>
HWND open_part(int type, const Custom_def &def, std::unique_ptr<T> part, Draw_fn (*drawing)(const T &), int width,
               int height) {
    // A place of its own, or the tool windows' default place.
    int x = def.x || def.y ? def.x : -1, y = def.x || def.y ? def.y : -1;
    if (def.width_px > 0 && def.height_px > 0) width = def.width_px, height = def.height_px;
    return open_part_window(type, def.title.empty() ? def.name : def.title, std::move(part), drawing, x, y, width,
                            height);
}

Live_run live_run_now() {
    Live_run live;
    live.on = run_being_followed();
    if (live.on) live.name = effective_run_name();
    return live;
}

bool has_live_line(const Graph_part &g) {
    for (const Graph_line &l : g.lines)
        if (l.run == GRAPH_LIVE_RUN) return true;
    return false;
}

// A custom bar graph's window keeps what it was made from, so that it can
// be made again as the run under way goes on.
struct Custom_bar_window {
    Bar_part bar;
    Block_slot model = nullptr;
    Custom_def def;
    Tool_runs runs;
    Graph_settings settings;
    Live_run live;
};
Draw_fn custom_bar_drawing(const Custom_bar_window &w) { return bar_drawing(w.bar); }

int follow_custom_graph(Tool_instance *t, int final, int final_run) {
    return graph_wip_update((Graph_part *)t->part, final, final_run);
}

// The bars of the run under way show its values at the last saved time;
// the finished run keeps the last bars.
int follow_custom_bar(Tool_instance *t, int final, int) {
    auto *w = (Custom_bar_window *)t->part;
    if (final) return 0;
    Bar_part again;
    if (!custom_bar_part(w->model, w->def, w->runs, w->settings, &again, w->live)) return 0;
    w->bar = std::move(again);
    return 1;
}

// A custom bar graph shown as a graph: one variable's elements along
// their range, other bars counted.
HWND custom_bars_as_graph(Block_slot model, const Custom_def &def, const Bar_part &bars) {
    Sub_strings sub;
    bool along_range = false;
    if (def.bar_vars.size() == 1 && def.bar_ovars.empty()) {
        std::string base = def.bar_vars[0].name.substr(0, def.bar_vars[0].name.find('['));
        along_range = _hfind(model, &base[0]) && _bld_sub_str(model, def.bar_vars[0].name, &sub) &&
                      sub.varying_range && (int)sub.values.size() == bars.n_bars;
    }
    const std::string units = def.bar_vars.empty() ? std::string() : variable_units(model, def.bar_vars[0].name.c_str());
    return bars_as_graph_window(bars, along_range ? sub.generic : std::string(), along_range ? &sub.values : nullptr,
                                units);
}

HWND graph_window(Block_slot model, const Custom_def &def, const Tool_runs &runs, const Live_run &live,
                  const std::vector<SuppliedSeries> *given) {
    auto part = std::make_unique<Graph_part>();
    int width = 0, height = 0;
    if (custom_graph_part(model, def, runs, model_graph_settings(model), part.get(), &width, &height, live, given) <= 0)
        return nullptr;
    const bool follows = has_live_line(*part);
    HWND window = open_part(TOOL_GRAPH, def, std::move(part), graph_drawing, width, height);
    if (window && follows) follow_run(tool_of_window(window), follow_custom_graph);
    return window;
}

HWND show_one(Block_slot model, Custom_def *def) {
    const Live_run live = live_run_now();
    Tool_runs runs;
    // While a run is under way no loaded run is needed (nor asked for).
    if (!live.on || !model_runs(model)->entries.empty()) loaded_runs(model, &runs.handles, &runs.names);
    switch (def->kind) {
    case CUSTOM_GRAPH: return graph_window(model, *def, runs, live, nullptr);
    case CUSTOM_BAR: {
        auto part = std::make_unique<Custom_bar_window>();
        part->model = model;
        part->def = *def;
        part->runs = runs;
        part->settings = model_graph_settings(model);
        part->live = live;
        if (!custom_bar_part(model, *def, runs, part->settings, &part->bar, live)) return nullptr;
        Text_measure m;
        int width = 0, height = 0;
        bar_wanted_size(part->bar, m, &width, &height);
        const bool follows = live.on && custom_bar_follows(*def);
        // Bars too many to lay out legibly show as a graph, unless the
        // definition forces bars (FORCE, SORT), they stand for times or
        // follow a run.
        const bool sized = def->width_px > 0 && def->height_px > 0;
        if (!follows && def->order == 0 && !def->by_time &&
            !bar_fits(part->bar, m, sized ? def->width_px : width, sized ? def->height_px : height))
            return custom_bars_as_graph(model, *def, part->bar);
        HWND window = open_part(TOOL_BAR, *def, std::move(part), custom_bar_drawing, width, height);
        if (window && follows) follow_run(tool_of_window(window), follow_custom_bar);
        return window;
    }
    case CUSTOM_REPORT: {
        int used = 0;
        std::vector<std::string> lines = report_lines(model, *def, runs, &used);
        Tool_instance *t = _text_window(lines[0].c_str(), def->x || def->y ? def->x : -1,
                                        def->x || def->y ? def->y : -1, def->width_px, def->height_px);
        if (!t) return nullptr;
        for (size_t i = 1; i < lines.size(); i++) disp_text(t, 0, lines[i] + "\n");
        // The window stays: the message says that the values do not match.
        if (used != (int)def->var_texts.size() && used > 0)
            v_error(8, fsid2str(MSG_CUSTOM_REPORT_COUNT), used, (int)def->var_texts.size());
        return t->window;
    }
    case CUSTOM_TABLE: {
        Sheet sheet;
        std::string title;
        if (!custom_table_sheet(model, *def, formed_context(model, runs), &sheet, &title)) return nullptr;
        // Sizes in inches (at 96 dots), column widths in widths of "0".
        constexpr int DOTS = 96, ZERO_WIDTH = 7;
        int width = def->width_px > 0 ? def->width_px : def->width > 0 ? (int)def->width * DOTS : 0;
        int height = def->height_px > 0 ? def->height_px : def->height > 0 ? (int)def->height * DOTS : 0;
        int label = (def->first_cellwidth > 0 ? def->first_cellwidth : 30) * ZERO_WIDTH;
        int value = (def->cellwidth > 0 ? def->cellwidth : 14) * ZERO_WIDTH;
        Tool_instance *t = _spreadsheet_window(title.c_str(), def->x || def->y ? def->x : -1,
                                               def->x || def->y ? def->y : -1, width, height, label, value,
                                               def->time_down != 0);
        if (!t) return nullptr;
        add_sheet_rows(t, sheet);
        return t->window;
    }
    default: return nullptr;
    }
}

}  // namespace

HWND create_user_graph(Block_slot model, const Custom_def &def, const std::vector<SuppliedSeries> &given) {
    return graph_window(model, def, Tool_runs(), Live_run(), &given);
}

Custom_set *model_custom_set(Block_slot model) {
    return model ? custom_set(model_header(model)->tool_set_index) : nullptr;
}

Formed_context formed_context(Block_slot model, const Tool_runs &runs) {
    Formed_context ctx;
    ctx.runs = runs;
    // The time axis in TIME: references and tables convert it themselves.
    const Model_runs *axis = model_runs(model);
    ctx.has_axis = axis->axis_end > axis->axis_start;
    ctx.axis_start = axis->axis_start;
    ctx.axis_end = axis->axis_end;
    ctx.axis_current = axis->axis_special;
    ctx.app_mode = EV.app_mode != 0;
    ctx.times = model_tool_times(model);
    return ctx;
}

std::vector<std::string> report_lines(Block_slot model, const Custom_def &def, const Tool_runs &runs, int *used) {
    Formed_context ctx = formed_context(model, runs);
    int counter = 0;
    std::vector<std::string> out;
    out.push_back(expand_formed_vars(model, (def.title.empty() ? def.name : def.title).c_str(), &counter, &def, ctx));
    for (const std::string &line : def.lines) out.push_back(expand_formed_vars(model, line.c_str(), &counter, &def, ctx));
    if (used) *used = counter;
    return out;
}

namespace {

// Shows one definition, in place of a window of its own that still shows
// it (a graph made again for a new run replaces the one of the last run).
int show_def(Block_slot model, Custom_def *def) {
    auto old = (HWND)def->instance;
    // (A window the new one is to take the place of closes as it opens.)
    if (old && old != tool_replacement() && KestroIsWindow(old) && tool_of_window(old) && tool_window_wrapped(old)) {
        Tool_instance *t = tool_of_window(old);
        if (!t->keep) destroy_tool_window(old);
    }
    def->instance = nullptr;
    HWND shown = show_one(model, def);
    if (shown) def->instance = shown;
    return shown ? 1 : 0;
}

}  // namespace

int _do_user_tool(Block_slot model, const char *name, int mode) {
    if (name && strcmp(name, "**NEW**") == 0) return 0;
    Custom_set *set = model_custom_set(model);
    if (!set || set->defs.empty()) {
        if (name) v_error(8, "%s", fsid2str(MSG_CUSTOM_NONE));
        return 0;
    }
    if (!name) {
        // Every definition marked WIP, in order; a set with none is not
        // searched again.
        if (!set->has_wip) return 0;
        int shown = 0;
        for (Custom_def &def : set->defs)
            if (def.wip) shown += show_def(model, &def);
        if (!shown) set->has_wip = 0;
        return shown;
    }
    Custom_def *def = find_custom_def(set, name);
    if (!def) {
        if (mode == 0) v_error(8, fsid2str(MSG_CUSTOM_NOT_FOUND), name);
        return 0;
    }
    if (mode == 1 && !def->wip) return 0;
    return show_def(model, def);
}

std::string _choose_one_user_graph(Block_slot model, const char *title) {
    Custom_set *set = model_custom_set(model);
    if (!set || set->defs.empty()) return std::string();
    std::vector<const char *> names;
    for (const Custom_def &d : set->defs) names.push_back(d.name.c_str());
    int chosen = _get_one_from_list(title ? title : "", names.data(), (int)names.size(), -1);
    return chosen >= 0 && chosen < (int)names.size() ? set->defs[(size_t)chosen].name : std::string();
}

int _reorder_user_tools(Block_slot model) {
    const int index = model ? model_header(model)->tool_set_index : 0;
    Custom_set *set = custom_set(index);
    if (!set) {
        v_error(10, "Bad graphs");
        return 0;
    }
    if (set->changed == 255) {
        v_error(8, "Bad incorrectly loaded user tools");
        return 0;
    }
    if (set->defs.empty()) {
        v_error(8, "%s", fsid2str(MSG_CUSTOM_NOTHING_TO_ORDER));
        return 0;
    }
    std::vector<std::string> names;
    for (const Custom_def &d : set->defs) names.push_back(d.name);
    std::vector<int> order = _user_reorder_list(fsid2str(MSG_CUSTOM_ORDER_TITLE), names);
    bool moved = false;
    for (size_t i = 0; i < order.size(); i++) moved |= order[i] != (int)i;
    if (!moved || !reorder_custom_defs(set, order)) return 0;
    if (!set->changed) {
        set->changed = 1;
        // A set held in the model's file changes the model.
        if (!set->model_file.empty())
            if (Model_extension *ext = st_extension(model)) ext->unsaved = 1;
    }
    return 1;
}

int _manage_custom_graph_pos(Block_slot model) {
    Custom_set *set = model_custom_set(model);
    if (!set) return 0;
    int shown = 0;
    for (Custom_def &def : set->defs) {
        auto window = (HWND)def.instance;
        if (!window || !KestroIsWindow(window) || !tool_of_window(window)) {
            def.instance = nullptr;  // closed since
            continue;
        }
        // Only windows of their own (not those over diagram words).
        if (!tool_window_wrapped(window)) continue;
        def.instance = nullptr;
        destroy_tool_window(window);
        if (HWND again = show_one(model, &def)) {
            def.instance = again;
            shown++;
        }
    }
    return shown;
}

void install_user_tools() {
    g_user_tools.names = [] {
        std::vector<std::string> names;
        if (const Custom_set *set = model_custom_set((Block_slot)GV.model))
            for (const Custom_def &d : set->defs) names.push_back(d.name);
        return names;
    };
    g_user_tools.run = [](const char *name) { return _do_user_tool((Block_slot)GV.model, name, 0); };
    g_user_tools.reorder = [] { return _reorder_user_tools((Block_slot)GV.model); };
    show_run_followers = [] { _do_user_tool((Block_slot)GV.model, nullptr, 1); };
}
