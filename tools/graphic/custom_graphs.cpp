// Custom graphs and custom bar graphs: a definition's variables resolved
// into their elements, each read from the run its reference names (a run
// file opened for the graph and closed again, or a loaded run by
// position), grouped into the definition's scales or bar groups, and drawn
// by the graph and bar graph tools.
#include "tools/graphic/custom_graphs.h"

#include <math.h>
#include <string.h>

#include <stdio.h>

#include <algorithm>
#include <memory>

#include "dialogs/time_axis.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "shell/text_forms.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/draw_styles.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/tool_instance.h"
#include "tools/graphic/formed_text.h"

namespace {

std::string without_ending(const std::string &file) {
    std::string shown = _file_from_full(file.c_str());
    size_t dot = shown.rfind('.');
    if (dot != std::string::npos && dot > 0) shown.resize(dot);
    return shown;
}

// The symbol of the name when it is a time base of the model (Time itself
// included), else 0; without a model Time stands for itself.
uint32_t time_base_symbol(Block_slot st, const std::string &name, bool *is_base) {
    *is_base = !st && name == "Time";
    if (!st) return 0;
    std::vector<char> text(name.begin(), name.end());
    text.push_back(0);
    uint32_t index = _hfind(st, text.data());
    *is_base = index && symbol_at(st, index)->type == SYM_TIME_BASE;
    return *is_base ? index : 0;
}


// A VAR or OVAR list of a bar graph: one variable gives its elements; several
// give one entry each, labelled by their formed titles. Each entry's AS-RUN
// group, its bar slot within the group and its own time (NA none).
struct Bar_list {
    std::vector<std::string> names, labels;
    std::vector<size_t> group, slot;
    std::vector<float> times;
    std::vector<std::string> group_labels;
    size_t slots = 0;  // the largest number of entries in one group
};

Bar_list bar_list(Block_slot st, const Custom_def &def, const std::vector<Custom_bar_item> &items,
                  const Tool_runs &loaded) {
    Bar_list out;
    size_t in_group = 0;
    for (size_t i = 0; i < items.size(); i++) {
        const Custom_bar_item &v = items[i];
        if (i == 0 || v.group != items[i - 1].group) {
            out.group_labels.push_back(v.as_run);
            in_group = 0;
        }
        size_t g = out.group_labels.size() - 1;
        auto add = [&](const std::string &name, const std::string &label, float t) {
            out.names.push_back(name);
            out.labels.push_back(label);
            out.group.push_back(g);
            out.slot.push_back(in_group++);
            out.times.push_back(t);
            out.slots = std::max(out.slots, in_group);
        };
        if (items.size() == 1) {
            std::vector<std::string> element_labels;
            std::vector<std::string> elements = variable_elements(st, v.name.c_str(), &element_labels);
            for (size_t k = 0; k < elements.size(); k++)
                add(elements[k], k < element_labels.size() && !element_labels[k].empty() ? element_labels[k] : elements[k],
                    NA);
        } else {
            int counter = 0;
            add(v.name, v.label.empty() ? v.name : expand_formed_text(st, v.label.c_str(), &counter, &def, loaded),
                v.time);
        }
    }
    return out;
}

// A colour of a definition: "red|green|blue" (each 0..255), or any colour
// text; fallback when it is neither.
uint32_t custom_colour(const std::string &text, uint32_t fallback) {
    int r, g, b;
    if (sscanf(text.c_str(), "%d|%d|%d", &r, &g, &b) == 3 && r >= 0 && r < 256 && g >= 0 && g < 256 && b >= 0 &&
        b < 256)
        return (uint32_t)(r + g * 256 + b * 65536);
    int32_t c = text.empty() ? -1 : _str2color(text.c_str(), nullptr);
    return c >= 0 ? (uint32_t)c : fallback;
}

// The bands of a CONFIDENCE list ("percent=red|green|blue" items between
// commas) in tenths of a percent, ascending, with their colours; without a
// usable item the 50, 75, 95 and 100 per cent bands. The number of bands.
int custom_bands(const std::string &list, int *pct, uint32_t *colour) {
    int given[STRIP_MAX_BANDS] = {};
    uint32_t given_colour[STRIP_MAX_BANDS] = {};
    int n = 0;
    size_t at = 0;
    while (at <= list.size() && n < STRIP_MAX_BANDS) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        std::string item = list.substr(at, end - at);
        at = end + 1;
        float percent = 0;
        size_t eq = item.find('=');
        if (eq == std::string::npos || sscanf(item.c_str(), "%g", &percent) != 1 || !(percent > 0)) continue;
        given[n] = std::min(1000, (int)(percent * 10 + 0.5f));
        given_colour[n] = custom_colour(item.substr(eq + 1), 0x808080);
        n++;
    }
    if (n == 0) {
        static const int pcts[] = {500, 750, 950, 1000};
        static const uint32_t colours[] = {0x80FFFF, 0xFF00, 0xFF0000, 0x808080};
        std::copy(pcts, pcts + 4, given);
        std::copy(colours, colours + 4, given_colour);
    }
    return sens_sort_bands(given, given_colour, STRIP_MAX_BANDS, pct, colour);
}

// The spread of a VAR with CONFIDENCE or SENS-LINES over a sensitivity
// run: every simulation's values of the element (none for a run without
// simulations, one too large to hold, or a constant).
std::shared_ptr<Graph_spread> custom_spread(const Custom_graph_var &v, const std::string &element, int run) {
    uint32_t head[9];
    if (!get_sens_head(run, head) || head[0] == 0) return nullptr;
    const uint32_t per_time = std::max<uint32_t>(head[1], 2);
    if ((uint64_t)head[0] * per_time > SENS_VALUES_LIMIT) return nullptr;
    auto s = std::make_shared<Graph_spread>();
    s->sims.assign(head[0], std::vector<float>(per_time, NA));
    std::vector<float *> columns;
    for (std::vector<float> &sim : s->sims) columns.push_back(sim.data());
    const int per_sim = sens_vals(element.c_str(), run, columns.data());
    if (per_sim < 2 || (uint32_t)per_sim > per_time) return nullptr;
    for (std::vector<float> &sim : s->sims) sim.resize((size_t)per_sim);
    if (v.line_kind == LINE_KIND_CONFIDENCE) s->n_bands = custom_bands(v.band_text, s->band_pct, s->band_colour);
    else s->lines_colour = custom_colour(v.band_text, 0x808080);
    if (v.mean) {
        s->mean = true;
        s->mean_colour = custom_colour(v.mean_text, 0);
        s->mean_width = v.line > 0 ? v.line : 1;
    }
    return s;
}

// The last value saved so far of an element by the run under way (NA none).
float live_value(const std::string &name) {
    Graph_line line;
    line.var = name;
    line.run = GRAPH_LIVE_RUN;
    if (!read_live_line(&line, 0) || line.values.empty()) return NA;
    return line.values.back();
}


// A line of values the caller gives: one line of the VAR's name, titled by
// its own label; its bounds and units go to its scale as a run's would.
void given_line(Block_slot st, const Custom_def &def, const Custom_graph_var &v, const SuppliedSeries *series,
                const Tool_runs &loaded, int *counter, Graph_part *g, Graph_scale *s) {
    Graph_line line;
    line.var = v.name;
    line.given = true;
    if (series) {
        line.times = series->times;
        line.values = series->values;
    }
    line.title = v.label.empty() ? v.name : expand_formed_text(st, v.label.c_str(), counter, &def, loaded);
    line_look(v, g->point_style, &line);
    if (v.y_min != CUSTOM_UNSET_LOW) s->y_min = v.y_min;
    if (v.y_max != CUSTOM_UNSET_HIGH) s->y_max = v.y_max;
    if (s->units.empty() || !v.units.empty()) s->units = v.units;
    g->lines.push_back(line);
    s->n_lines++;
}

}  // namespace

Opened_runs::~Opened_runs() {
    for (int h : handles) kdf_close(h);
}

void line_look(const Custom_graph_var &v, int point_style, Graph_line *line) {
    line->colour = v.line_kind == LINE_KIND_COLOUR ? v.colour : -1;
    // A LINE-STYLE name's code is not its pen pattern's number (DASH is
    // style 1 but pattern 2): drawn by the pattern the name says.
    static const int pattern_of_style[] = {PATTERN_SOLID, PATTERN_DASH, PATTERN_DOT, PATTERN_DASH_DOT,
                                           PATTERN_DASH_DOT_DOT};
    line->width = v.line > 0 ? v.line : v.line < 0 && v.line >= -4 ? -pattern_of_style[-v.line] : 1;
    // A shape counts only where the graph draws markers.
    line->marker = point_style > 0 ? v.shape : 0;
    line->marker_size = point_style > 0 && v.shape ? v.shape_size : 0;
}

namespace {

// The index among count loaded runs of a graph's run position: "*B" the
// last loaded run; the run being simulated, when none is, the run where
// new runs go (the second value of raw_scaling_flag, 1-based) or else the
// last; a number the run at that place.
size_t run_at_position(uint8_t position, size_t count) {
    if (position == RUN_POS_BASE) return count - 1;
    if (position == RUN_POS_LIVE) {
        const size_t v = EV.raw_scaling_flag[1];
        return v >= 1 && v <= count ? v - 1 : count - 1;
    }
    return position;
}

}  // namespace

int custom_run_handle(const std::string &run, uint8_t position, const Tool_runs &loaded, std::vector<int> *opened) {
    if (!run.empty()) {
        const char *full = _set_name_ending(run.c_str(), 0, 1);
        const std::string path = full ? full : run;
        // A run open before (a loaded run) stays open after the graph.
        const bool open_before = kdf_fid(path.c_str()) >= 0;
        int h = kdf_open(path.c_str());
        if (h >= 0 && opened && !open_before) opened->push_back(h);
        return h;
    }
    if (loaded.handles.empty()) return -1;
    const size_t at = run_at_position(position, loaded.handles.size());
    return at < loaded.handles.size() ? loaded.handles[at] : -1;
}

std::string custom_run_name(const std::string &run, const std::string &label, uint8_t position,
                            const Tool_runs &loaded) {
    if (!label.empty()) return label;
    if (!run.empty()) return without_ending(run);
    if (loaded.names.empty()) return std::string();
    const size_t at = run_at_position(position, loaded.names.size());
    return at < loaded.names.size() ? loaded.names[at] : std::string();
}

int custom_graph_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                      Graph_part *g, int *width, int *height, const Live_run &live,
                      const std::vector<SuppliedSeries> *given) {
    *g = Graph_part();
    // While a run is under way only the graphs made to follow it, or
    // given their values, are shown.
    if (live.on && !def.wip && !given) return 0;
    Opened_runs opened;
    int counter = 0;
    g->title = expand_formed_text(st, def.title.c_str(), &counter, &def, loaded);
    // The x axis: a time base keeps a time graph; any other variable makes
    // an x-y graph of its values.
    std::string x_var = def.x_axis.empty() ? std::string("Time") : def.x_axis;
    bool time_graph = false;
    const uint32_t base = time_base_symbol(st, x_var, &time_graph);
    const bool xy = !time_graph;
    g->xy = xy;
    g->x_var = xy ? std::string("Time") : x_var;
    // A time graph over a time base spans the time axis in that base's units.
    const Time_basis basis = time_basis_of(st, base);
    g->base_a = basis.value_a;
    g->base_b = basis.value_b;
    const Graph_settings over = xy || !st ? settings : settings.in_base(x_var, basis.value_a, basis.value_b);
    // Ends the definition gives do not grow while a run is followed; with
    // an x label the x range never does.
    g->wip_flags = 15;
    if (def.x_min != CUSTOM_UNSET_LOW) g->x_min = def.x_min, g->wip_flags &= ~4;
    if (def.x_max != CUSTOM_UNSET_HIGH) g->x_max = def.x_max, g->wip_flags &= ~8;
    if (!def.x_label.empty()) g->wip_flags = 3;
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
    std::vector<bool> fixed_low, fixed_high;  // per scale: an end a VAR gives
    bool spreads = false;
    for (uint8_t scale : scales) {
        Graph_scale s;
        bool low_given = false, high_given = false;
        for (size_t k = 0; k < def.vars.size(); k++) {
            const Custom_graph_var &v = def.vars[k];
            if (v.scale != scale) continue;
            if (given) {
                given_line(st, def, v, k < given->size() ? &(*given)[k] : nullptr, loaded, &counter, g, &s);
                continue;
            }
            // The run under way, for a variable without a run of its own
            // (an x-y graph reads its pairs from stored runs only).
            const bool follows = live.on && !xy && v.run.empty() && v.run_pos == RUN_POS_LIVE;
            if (v.run.empty() && loaded.handles.empty() && !live.on) {
                if (!tool_host_pending()) v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_NO_RUN));
                return 0;
            }
            int run = follows ? GRAPH_LIVE_RUN : custom_run_handle(v.run, v.run_pos, loaded, &opened.handles);
            if (run < 0 && run != GRAPH_LIVE_RUN) {
                any_without_run = true;
                continue;
            }
            std::string run_name = follows ? (v.run_label.empty() ? live.name : v.run_label)
                                           : custom_run_name(v.run, v.run_label, v.run_pos, loaded);
            std::vector<std::string> elements = variable_elements(st, v.name.c_str(), nullptr);
            const bool fixed = def.soft_bounds || def.graph_style;
            if (v.y_min != CUSTOM_UNSET_LOW) {
                s.y_min = v.y_min;
                low_given = true;
                if (!fixed) g->wip_flags &= ~1;
            }
            if (v.y_max != CUSTOM_UNSET_HIGH) {
                s.y_max = v.y_max;
                high_given = true;
                if (!fixed) g->wip_flags &= ~2;
            }
            std::string units = v.units.empty() ? variable_units(st, v.name.substr(0, v.name.find('[')).c_str())
                                                : v.units;
            if (s.units.empty() || !v.units.empty()) s.units = units;
            for (const std::string &e : elements) {
                Graph_line line;
                line.var = e;
                line.run = run;
                line.title = !v.label.empty() ? expand_formed_text(st, v.label.c_str(), &counter, &def, loaded)
                                              : e + " : " + run_name;
                line_look(v, g->point_style, &line);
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
                if (!xy && run >= 0 && (v.line_kind == LINE_KIND_CONFIDENCE || v.line_kind == LINE_KIND_SENS)) {
                    line.spread = custom_spread(v, e, run);
                    spreads |= line.spread != nullptr;
                }
                g->lines.push_back(line);
                s.n_lines++;
            }
        }
        if (s.n_lines) {
            g->scales.push_back(s);
            fixed_low.push_back(low_given);
            fixed_high.push_back(high_given);
        }
    }
    // Variables left out while a run is followed are worth a note.
    if (any_without_run && live.on && !EV.app_mode && !g->lines.empty())
        v_error(6, "%s", fsid2str(MSG_CUSTOM_GRAPH_SOME_WITHOUT_RUN));
    if (!def.y_label.empty()) read_cust_xy_labels(g, def.y_label.c_str(), 0);
    if (!def.x_div_label.empty()) read_cust_xy_labels(g, def.x_div_label.c_str(), 1);
    if (g->lines.empty()) {
        if (!tool_host_pending() && !live.on) v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_NO_LINE));
        return 0;
    }
    int found = fill_graph_vals(g, over, 0);
    if (found > 0 && spreads) fit_graph_spreads(g, fixed_low, fixed_high);
    // The values are copied into the graph: the runs opened for it close.
    if (def.width > 0 && def.height > 0) set_graph_size(0, def.width, def.height, false, 96, 96, width, height);
    else set_graph_size(2, 0, 0, false, 96, 96, width, height);
    if (found == 0 && !tool_host_pending() && !live.on) v_error(8, "%s", fsid2str(MSG_CUSTOM_GRAPH_FAILED));
    return found;
}

bool custom_bar_follows(const Custom_def &def) {
    if (def.kind != CUSTOM_BAR || def.by_time) return false;
    if (def.bar_runs.empty()) return true;
    for (const Custom_bar_item &r : def.bar_runs)
        if (r.run.empty() && r.run_pos == 0) return true;
    return false;
}

bool custom_bar_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                     Bar_part *b, const Live_run &live) {
    *b = Bar_part();
    Opened_runs opened;
    // The runs: those named, else every loaded run; while a run is under
    // way the first loaded run's place (or the whole list) is the run
    // under way. Bars over time take stored runs only.
    const bool follows = live.on && custom_bar_follows(def);
    Tool_runs runs;
    if (!def.bar_runs.empty()) {
        for (const Custom_bar_item &r : def.bar_runs) {
            if (follows && r.run.empty() && r.run_pos == 0) {
                runs.handles.push_back(GRAPH_LIVE_RUN);
                runs.names.push_back(r.run_label.empty() ? live.name : r.run_label);
                continue;
            }
            int h = custom_run_handle(r.run, r.run_pos == RUN_POS_BASE ? RUN_POS_BASE : r.run_pos, loaded,
                                      &opened.handles);
            if (h < 0 && r.run.empty()) continue;  // no such loaded run: the item is dropped
            runs.handles.push_back(h);
            runs.names.push_back(custom_run_name(r.run, r.run_label, r.run_pos, loaded));
        }
    } else if (follows) {
        runs.handles.push_back(GRAPH_LIVE_RUN);
        runs.names.push_back(live.name);
    } else {
        runs = loaded;
    }
    if (runs.handles.empty()) {
        if (!tool_host_pending() && !live.on) v_error(8, "%s", fsid2str(MSG_CUSTOM_BAR_NO_RUN));
        return false;
    }
    Bar_list first = bar_list(st, def, def.bar_vars, loaded), second = bar_list(st, def, def.bar_ovars, loaded);
    if (def.by_time) {
        // Bars over every saved time of the first variable, a bar per run.
        Bar_options o;
        o.time_choice = 5;
        o.horizontal = def.horizontal != 0;
        if (def.y_min != CUSTOM_UNSET_LOW) o.hist_min = def.y_min;
        if (def.y_max != CUSTOM_UNSET_HIGH) o.hist_max = def.y_max;
        if (first.names.empty() || !bar_of_variable(st, first.names[0].c_str(), runs, o, settings, b)) return false;
        int counter = 0;
        if (!def.title.empty()) b->title = expand_formed_text(st, def.title.c_str(), &counter, &def, loaded);
        if (!def.subtitle.empty()) b->title += " " + def.subtitle;
        return true;
    }
    // The time: the definition's, else the selected time of the axis, else
    // the end of the first run.
    double t0 = 0, t1 = 100;
    tool_time_range(settings, runs, first.names.empty() ? "Time" : first.names[0].c_str(), &t0, &t1);
    float time = !value_is_na(def.bar_time) ? def.bar_time
                 : settings.has_axis && settings.axis_current >= t0 && settings.axis_current <= t1
                     ? (float)settings.axis_current
                     : (float)t1;
    // Groups of variables (AS-RUN): the run list repeats once per group,
    // each entry named by the group's label and the run's name; the
    // variables of group g fill the bar slots from the first in block g.
    size_t n_runs = runs.handles.size();
    size_t G = std::max<size_t>(1, std::max(first.group_labels.size(), second.group_labels.size()));
    const std::vector<std::string> &group_labels =
        first.group_labels.size() >= second.group_labels.size() ? first.group_labels : second.group_labels;
    b->n_runs = (int)(n_runs * G);
    for (size_t g = 0; g < G; g++)
        for (size_t r = 0; r < n_runs; r++) {
            std::string run_name = G > 1 && n_runs == 1 ? std::string() : runs.names[r];
            std::string label = G > 1 ? group_labels[g] : std::string();
            if (!run_name.empty()) label += (label.empty() ? "" : " ") + run_name;
            b->run_names.push_back(label);
        }
    bool any = false;
    auto bar_values = [&](const Bar_list &list) {
        std::vector<std::vector<float>> values(list.slots, std::vector<float>((size_t)b->n_runs, NA));
        for (size_t i = 0; i < list.names.size(); i++)
            for (size_t r = 0; r < n_runs; r++) {
                float v = NA, t = value_is_na(list.times[i]) ? time : list.times[i];
                if (runs.handles[r] == GRAPH_LIVE_RUN) v = live_value(list.names[i]);
                else if (runs.handles[r] < 0 ||
                         one_val(list.names[i].c_str(), settings.time_name(), runs.handles[r], &v, &t, -1) <= 0)
                    v = NA;
                any |= usable_value(v);
                values[list.slot[i]][list.group[i] * n_runs + r] = v;
            }
        return values;
    };
    std::vector<std::vector<float>> values = bar_values(first), second_values = bar_values(second);
    std::vector<std::string> bar_labels(first.slots);
    for (size_t i = first.names.size(); i-- > 0;) bar_labels[first.slot[i]] = first.labels[i];
    b->horizontal = def.horizontal != 0;
    b->widen = def.soft_bounds != 0;
    b->value_div = settings.graph_div[0];
    if (def.y_min != CUSTOM_UNSET_LOW) b->scale_min = def.y_min;
    if (def.y_max != CUSTOM_UNSET_HIGH) b->scale_max = def.y_max;
    int sort = def.order >= 2 ? def.order - 1 : def.order <= -2 ? def.order + 1 : 0;
    if (second_values.empty()) {
        bar_single_time(b, values, bar_labels, sort);
    } else {
        // Both lists on one value axis: the second list's bars are the
        // slots after the first list's (not sorted).
        size_t n1 = values.size();
        values.insert(values.end(), second_values.begin(), second_values.end());
        bar_labels.resize(values.size());
        bar_single_time(b, values, bar_labels, 0);
        size_t per = (size_t)b->n_runs;
        b->second_heights.assign(b->heights.begin() + (long)(n1 * per), b->heights.end());
        b->heights.resize(n1 * per);
        b->labels.resize(n1);
        b->n_bars = (int)n1;
        b->n_second_bars = (int)second_values.size();
    }
    int counter = 0;
    b->title = expand_formed_text(st, def.title.c_str(), &counter, &def, loaded);
    if (!def.subtitle.empty()) b->title += " " + def.subtitle;
    b->second_subtitle = def.osubtitle;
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
