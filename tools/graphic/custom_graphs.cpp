// Custom graphs and custom bar graphs: a definition's variables resolved
// into their elements, each read from the run its reference names (a run
// file opened for the graph and closed again, or a loaded run by
// position), grouped into the definition's scales or bar groups, and drawn
// by the graph and bar graph tools.
#include "tools/graphic/custom_graphs.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/formed_text.h"

namespace {

// Closes the runs a graph opened, whichever way it is left.
struct Opened_runs {
    std::vector<int> handles;
    ~Opened_runs() {
        for (int h : handles) kdf_close(h);
    }
};

std::string without_ending(const std::string &file) {
    std::string shown = _file_from_full(file.c_str());
    size_t dot = shown.rfind('.');
    if (dot != std::string::npos && dot > 0) shown.resize(dot);
    return shown;
}

// True when the name is a time base of the model (Time itself included).
bool is_time_base(Block_slot st, const std::string &name) {
    if (!st) return name == "Time";
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    uint32_t index = _hfind(st, text.data());
    return index && symbol_at(st, index)->type == SYM_TIME_BASE;
}

}  // namespace

int custom_run_handle(const std::string &run, uint8_t position, const Tool_runs &loaded, std::vector<int> *opened) {
    if (!run.empty()) {
        const char *full = _set_name_ending(run.c_str(), 0, 1);
        int h = kdf_open(full ? full : run.c_str());
        if (h >= 0 && opened) opened->push_back(h);
        return h;
    }
    if (loaded.handles.empty()) return -1;
    // The base run and the run being simulated: the last loaded run here.
    if (position == RUN_POS_BASE || position == RUN_POS_LIVE) return loaded.handles.back();
    return position < loaded.handles.size() ? loaded.handles[position] : -1;
}

std::string custom_run_name(const std::string &run, const std::string &label, uint8_t position,
                            const Tool_runs &loaded) {
    if (!label.empty()) return label;
    if (!run.empty()) return without_ending(run);
    if (loaded.names.empty()) return std::string();
    if (position == RUN_POS_BASE || position == RUN_POS_LIVE) return loaded.names.back();
    return position < loaded.names.size() ? loaded.names[position] : std::string();
}

int custom_graph_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                      Graph_part *g, int *width, int *height) {
    *g = Graph_part();
    Opened_runs opened;
    int counter = 0;
    g->title = expand_formed_text(st, def.title.c_str(), &counter, &def, loaded);
    // The x axis: a time base keeps a time graph; any other variable makes
    // an x-y graph of its values.
    std::string x_var = def.x_axis.empty() ? std::string("Time") : def.x_axis;
    bool xy = !is_time_base(st, x_var);
    g->x_var = xy ? std::string("Time") : x_var;
    if (def.x_min != CUSTOM_UNSET_LOW) g->x_min = def.x_min;
    if (def.x_max != CUSTOM_UNSET_HIGH) g->x_max = def.x_max;
    if (!def.x_label.empty()) {
        g->x_label = def.x_label;
    } else if (xy) {
        g->x_label = x_var;
    } else {
        std::string units = variable_units(st, x_var.c_str());
        g->x_label = units.empty() ? x_var : x_var + " (" + units + ")";
    }
    g->x_div = def.x_div < 0 ? settings.graph_div[1] : def.x_div == 0 ? -1 : def.x_div;
    g->y_div = def.y_div ? def.y_div : settings.graph_div[0];
    g->point_style = def.point_style == 255 ? -1 : def.point_style;
    g->layout_flags = def.no_legend;
    g->labels_between = def.label_intervals != 0;
    g->line_mode = def.cumulative ? 1 : def.stack ? 2 : 0;
    if (def.stack > 1) g->stack_limit = def.stack - 1;
    g->live_capacity = 2 * std::max(0, (int)def.max_points);

    // Lines, scale by scale in the order the scales were numbered.
    bool any_without_run = false;
    std::vector<uint8_t> scales;
    for (const Custom_graph_var &v : def.vars)
        if (std::find(scales.begin(), scales.end(), v.scale) == scales.end()) scales.push_back(v.scale);
    std::sort(scales.begin(), scales.end());
    for (uint8_t scale : scales) {
        Graph_scale s;
        for (const Custom_graph_var &v : def.vars) {
            if (v.scale != scale) continue;
            if (v.run.empty() && loaded.handles.empty()) {
                v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_NO_RUN));
                return 0;
            }
            int run = custom_run_handle(v.run, v.run_pos, loaded, &opened.handles);
            if (run < 0) {
                any_without_run = true;
                continue;
            }
            std::string run_name = custom_run_name(v.run, v.run_label, v.run_pos, loaded);
            std::vector<std::string> elements = variable_elements(st, v.name.c_str(), nullptr);
            if (v.y_min != CUSTOM_UNSET_LOW) s.y_min = v.y_min;
            if (v.y_max != CUSTOM_UNSET_HIGH) s.y_max = v.y_max;
            std::string units = v.units.empty() ? variable_units(st, v.name.substr(0, v.name.find('[')).c_str())
                                                : v.units;
            if (s.units.empty() || !v.units.empty()) s.units = units;
            for (const std::string &e : elements) {
                Graph_line line;
                line.var = e;
                line.run = run;
                line.title = !v.label.empty() ? expand_formed_text(st, v.label.c_str(), &counter, &def, loaded)
                                              : e + " : " + run_name;
                if (xy) {
                    int n = std::max(1, time_cnt(run));
                    std::vector<float> xs((size_t)n), ys((size_t)n);
                    int k = xy_vals(x_var.c_str(), run, xs.data(), e.c_str(), run, ys.data(), nullptr, nullptr);
                    if (k <= 0) continue;
                    xs.resize((size_t)k);
                    ys.resize((size_t)k);
                    line.given = true;
                    line.times = xs;
                    line.values = ys;
                }
                g->lines.push_back(line);
                s.n_lines++;
            }
        }
        if (s.n_lines) g->scales.push_back(s);
    }
    (void)any_without_run;
    if (!def.y_label.empty()) read_cust_xy_labels(g, def.y_label.c_str(), 0);
    if (!def.x_div_label.empty()) read_cust_xy_labels(g, def.x_div_label.c_str(), 1);
    if (g->lines.empty()) {
        v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_NO_LINE));
        return 0;
    }
    int found = fill_graph_vals(g, settings, 0);
    // The values are copied into the graph: the runs opened for it close.
    if (def.width > 0 && def.height > 0) set_graph_size(0, def.width, def.height, false, 96, 96, width, height);
    else set_graph_size(2, 0, 0, false, 96, 96, width, height);
    if (found == 0) v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_FAILED));
    return found;
}

bool custom_bar_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                     Bar_part *b) {
    *b = Bar_part();
    Opened_runs opened;
    // The runs: those named, else every loaded run.
    Tool_runs runs;
    if (!def.bar_runs.empty()) {
        for (const Custom_bar_item &r : def.bar_runs) {
            int h = custom_run_handle(r.run, r.run_pos == RUN_POS_BASE ? RUN_POS_BASE : r.run_pos, loaded,
                                      &opened.handles);
            if (h < 0 && r.run.empty()) continue;  // no such loaded run: the item is dropped
            runs.handles.push_back(h);
            runs.names.push_back(custom_run_name(r.run, r.run_label, r.run_pos, loaded));
        }
    } else {
        runs = loaded;
    }
    if (runs.handles.empty()) {
        v_error(8, "%s", fsid2str(MSG_CUSTOM_BAR_NO_RUN));
        return false;
    }
    // Groups: a change of the AS-RUN count starts one; each group shows
    // its label before the run's name.
    std::vector<int> group_of;
    std::vector<std::string> group_label;
    for (const Custom_bar_item &v : def.bar_vars) {
        if (group_label.empty() || v.group != def.bar_vars[(size_t)group_of.back()].group) {
            group_label.push_back(v.as_run);
        }
        group_of.push_back((int)(&v - &def.bar_vars[0]));
    }
    size_t n_groups = group_label.size();
    // One variable: its elements are the bars; several: one bar each.
    std::vector<std::string> names, labels;
    std::vector<size_t> var_group;
    size_t group = 0;
    for (size_t i = 0; i < def.bar_vars.size(); i++) {
        const Custom_bar_item &v = def.bar_vars[i];
        if (i > 0 && v.group != def.bar_vars[i - 1].group) group++;
        if (def.bar_vars.size() == 1) {
            std::vector<std::string> element_labels;
            std::vector<std::string> elements = variable_elements(st, v.name.c_str(), &element_labels);
            for (size_t k = 0; k < elements.size(); k++) {
                names.push_back(elements[k]);
                labels.push_back(k < element_labels.size() && !element_labels[k].empty() ? element_labels[k]
                                                                                          : elements[k]);
                var_group.push_back(group);
            }
        } else {
            int counter = 0;
            names.push_back(v.name);
            labels.push_back(v.label.empty() ? v.name : expand_formed_text(st, v.label.c_str(), &counter, &def, loaded));
            var_group.push_back(group);
        }
    }
    // The time: the definition's, else the selected time of the axis, else
    // the end of the first run.
    double t0 = 0, t1 = 100;
    tool_time_range(settings, runs, names.empty() ? "Time" : names[0].c_str(), &t0, &t1);
    auto is_na = [](float x) { return __builtin_bit_cast(uint32_t, x) == __builtin_bit_cast(uint32_t, NA); };
    float time = !is_na(def.bar_time) ? def.bar_time
                 : settings.has_axis && settings.axis_current >= t0 && settings.axis_current <= t1
                     ? (float)settings.axis_current
                     : (float)t1;
    // Bars: a group per variable (per group of variables, each run once per
    // AS-RUN group), a bar per run.
    size_t n_runs = runs.handles.size();
    b->n_runs = (int)(n_runs * std::max<size_t>(1, n_groups));
    for (size_t g = 0; g < std::max<size_t>(1, n_groups); g++)
        for (size_t r = 0; r < n_runs; r++) {
            std::string label = n_groups > 1 || !group_label[0].empty() ? group_label[g] : std::string();
            if (!runs.names[r].empty()) label += (label.empty() ? "" : " ") + runs.names[r];
            b->run_names.push_back(label);
        }
    std::vector<std::vector<float>> values;
    std::vector<std::string> bar_labels;
    bool any = false;
    for (size_t i = 0; i < names.size(); i++) {
        std::vector<float> row((size_t)b->n_runs, NA);
        for (size_t r = 0; r < n_runs; r++) {
            float v = NA, t = time;
            const Custom_bar_item *item = def.bar_vars.size() > 1 ? &def.bar_vars[i] : nullptr;
            if (item && !is_na(item->time)) t = item->time;
            if (runs.handles[r] < 0 || one_val(names[i].c_str(), nullptr, runs.handles[r], &v, &t, -1) <= 0) v = NA;
            any |= usable_value(v);
            row[var_group[i] * n_runs + r] = v;
        }
        values.push_back(row);
        bar_labels.push_back(labels[i]);
    }
    b->horizontal = def.horizontal != 0;
    b->widen = def.soft_bounds != 0;
    b->value_div = settings.graph_div[0];
    if (def.y_min != CUSTOM_UNSET_LOW) b->scale_min = def.y_min;
    if (def.y_max != CUSTOM_UNSET_HIGH) b->scale_max = def.y_max;
    int sort = def.order >= 2 ? def.order - 1 : def.order <= -2 ? def.order + 1 : 0;
    bar_single_time(b, values, bar_labels, sort);
    int counter = 0;
    b->title = expand_formed_text(st, def.title.c_str(), &counter, &def, loaded);
    if (!def.subtitle.empty()) b->title += " " + def.subtitle;
    return any;
}

bool write_custom_picture(Block_slot st, const Custom_def &def, const Tool_runs &loaded,
                          const Graph_settings &settings, const char *path, std::string *error) {
    if (def.kind == CUSTOM_GRAPH) {
        Graph_part g;
        int width = 0, height = 0;
        if (custom_graph_part(st, def, loaded, settings, &g, &width, &height) <= 0) {
            *error = "the custom graph " + def.name + " has no values";
            return false;
        }
        if (export_drawing(graph_drawing(g), width, height, 96, path, default_graph_look())) return true;
    } else if (def.kind == CUSTOM_BAR) {
        Bar_part b;
        if (!custom_bar_part(st, def, loaded, settings, &b)) {
            *error = "the custom bar graph " + def.name + " has no values";
            return false;
        }
        Text_measure m;
        int width = 0, height = 0;
        bar_wanted_size(b, m, &width, &height);
        if (export_drawing(bar_drawing(b), width, height, 96, path, default_graph_look())) return true;
    } else {
        *error = def.name + " is a table or report, not a graph";
        return false;
    }
    *error = std::string("the picture was not written to ") + path;
    return false;
}
