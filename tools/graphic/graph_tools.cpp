// The bar, Gantt, strip and sensitivity tools filled from runs: elements
// and causes from the model, series, single values and sensitivity values
// from the run files.
#include "tools/graphic/graph_tools.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "analysis/model_structure.h"
#include "engine/run_results.h"
#include "model/store/node_span.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "runtime/utf8.h"
#include "tools/graphic/chart_parts.h"
#include "tools/graphic/graph_tool.h"
#include "tools/text/text_tools.h"
#include "tools/text/var_names.h"

namespace {

// 1053 (text) the x axis of a window of several lookups
constexpr int MSG_LOOKUP_WINDOW_X = 1053;


// A series of a run: its saved times and values; a constant gives one
// value (its time NA).
struct Series {
    // Index i of one vector belongs to index i of the other. read_series returns both at the same
    // length, and both empty when the run has nothing for the name.
    std::vector<float> times, values;
};

// The series with its times in the time base named (null: Time).
Series read_series(int handle, const std::string &name, const char *base) {
    Series s;
    int n = time_cnt(handle);
    if (n > 0) {
        // var_vals is passed no capacity, so both buffers must already have room for every saved
        // time of the run.
        s.times.assign((size_t)n, 0);
        s.values.assign((size_t)n, NA);
        double first = 0, last = 0;
        int is_data = 0;
        int k = var_vals(name.c_str(), base, handle, s.values.data(), s.times.data(), &first, &last, &is_data);
        // The count is clamped to 0..n before it becomes a size. A negative result would turn into
        // a huge size_t, and one above n would pad the vectors with points that were never read.
        k = std::max(0, std::min(k, n));
        s.times.resize((size_t)k);
        s.values.resize((size_t)k);
        if (k > 0) return s;
    }
    float v = NA;
    if (const_vals(name.c_str(), handle, &v) > 0) {
        // The NA time marks a value that belongs to no moment. Code that needs a place on the time
        // axis puts its own in: the Gantt chart uses both ends of the range, the sensitivity
        // window its start.
        s.times = {NA};
        s.values = {v};
    }
    return s;
}

// Only the type is wanted here, so the offset that var_type_off also delivers is dropped.
int symbol_type(Block_slot st, const std::string &name) {
    uint32_t off = 0;
    return var_type_off(st, name.c_str(), nullptr, &off, 0, 0);
}

// This range is wider than what can be followed in a running simulation: live_slot_of also turns
// away types 5, 6 and 12.
bool is_series_type(int type) { return type >= 1 && type <= 21; }
bool is_constant_type(int type) { return type >= SYM_INITIAL && type <= SYM_LAST_VALUE_TYPE; }

// Takes the text between the first '[' and the last ']', so "stock[north,new]" gives "north,new".
// A name without a proper pair of brackets comes back whole, which gives an unsubscripted variable
// its own name as label.
std::string subscripts_of(const std::string &full) {
    size_t open = full.find('['), close = full.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return full;
    return full.substr(open + 1, close - open - 1);
}

// The model's comment of the variable, runs of white space squeezed.
std::string variable_comment(Block_slot st, const std::string &name) {
    // Comments belong to the variable and not to its elements, so "stock[north]" is looked up as
    // "stock". Without a bracket, find gives npos and the whole name is copied.
    std::string plain(name, 0, name.find('['));
    uint32_t symbol = st ? _hfind(st, &plain[0]) : 0;
    if (!symbol) return "";
    uint32_t comment = symbol_at(st, symbol)->comment;
    // Offset 0 means that the symbol has no comment, so it must not be looked up in the comment
    // block.
    const char *text = comment ? block_text(model_header(st)->comments, comment) : nullptr;
    if (!text) return "";
    // The squeezing works on a copy, so the text in the model's store stays as it was written.
    std::string squeezed(text);
    return compress_whitespace(&squeezed[0]);
}

// The value slot + 1 of an element in the run under way and its value
// saved last (NA before the first save); 0 (message 218, level 0) for an
// element without values over time.
int32_t bar_var_off(const std::string &element) {
    // The limit of 25 lets bars follow more types than the strips do, for which strip_mark_live
    // passes 21.
    const int32_t slot = live_slot_of((Block_slot)GV.model, element, 25);
    if (!slot) v_error(0, fsid2str(MSG_BAR_NOT_FOLLOWING), element.c_str());
    return slot;
}

int32_t live_element_value(const std::string &element, float *value) {
    *value = NA;
    // The slot is settled before any value is read. An element that cannot be followed leaves
    // *value at NA and returns 0.
    const int32_t slot = bar_var_off(element);
    if (!slot) return 0;
    // A call with no buffer and no room gives only the number of saves so far, which then sizes
    // the buffer for the real call.
    int n = _get_sim_vals_so_far(0, nullptr, 0, 0);
    if (n > 0) {
        std::vector<float> saved((size_t)n, NA);
        // The slot travels as slot + 1 so that 0 can mean "none", and the 1 has to come off before
        // it is used as an index.
        int got = _get_sim_vals_so_far(slot - 1, saved.data(), n, 0);
        // The last value filled in is the newest. With 5 saves and got = 5 it is saved[4], and min
        // keeps the index inside the buffer should got exceed n.
        if (got > 0) *value = saved[(size_t)std::min(got, n) - 1];
    }
    return slot;
}

}  // namespace

// Gives the element's value slot plus 1, or 0 when it cannot be followed: no model, a name that is
// not found, or a type outside 1..max_type or equal to 5, 6 or 12. Slot 0 thus comes back as 1 and
// stays distinct from "none". Users subtract the 1 again.
int32_t live_slot_of(Block_slot st, const std::string &element, int max_type) {
    uint32_t slot = 0;
    const int type = st ? symbol_type(st, element) : 0;
    if (!st || !find_var(st, element.c_str(), &slot) || type < 1 || type > max_type || type == 5 || type == 6 ||
        type == 12)
        return 0;
    return (int32_t)slot + 1;
}

std::vector<std::string> variable_elements(Block_slot st, const char *name, std::vector<std::string> *labels) {
    // The std::string argument selects the other overload, which does the expansion. A null name
    // is passed on as an empty one.
    std::vector<std::string> out = variable_elements(st, std::string(name ? name : ""));
    if (labels) {
        // The caller's old labels are dropped first, so that labels[i] always belongs to out[i].
        labels->clear();
        for (const std::string &e : out) labels->push_back(subscripts_of(e));
    }
    return out;
}

// Looks for the range in three places: the axis set by the user, then the first run with a rising
// span of times, then 0 to 100. Each path leaves *t1 above *t0, because both tests for a range are
// strict.
void tool_time_range(const Graph_settings &settings, const Tool_runs &runs, const char *name, double *t0, double *t1) {
    if (settings.has_axis && settings.axis_end > settings.axis_start) {
        *t0 = settings.axis_start;
        *t1 = settings.axis_end;
        return;
    }
    *t0 = 0;
    *t1 = 100;
    // The runs are tried in list order and the first usable one decides alone. The range is not
    // the union of all runs.
    for (int handle : runs.handles) {
        Series s = read_series(handle, name ? name : "Time", settings.time_name());
        // A constant or an unknown name has fewer than two points, so the run's own Time gives the
        // span instead.
        if (s.times.size() < 2) s = read_series(handle, "Time", settings.time_name());
        if (s.times.size() >= 2 && s.times.back() > s.times.front()) {
            *t0 = s.times.front();
            *t1 = s.times.back();
            return;
        }
    }
}

// ------------------------------------------------------------ bar graph
bool bar_of_variable(Block_slot st, const char *name, const Tool_runs &runs, const Bar_options &o,
                     const Graph_settings &settings, Bar_part *b, int live_handle) {
    *b = Bar_part();
    // The selected elements, labelled by the subscripts that vary.
    Sub_strings sub;
    // A name that cannot be expanded leaves *b freshly reset and returns false. After a success
    // the code relies on at least one element, since elements[0] and front() are read directly.
    if (!_bld_sub_str(st, name ? name : "", &sub)) return false;
    // These are references into sub, which has to live as long as they are used.
    const std::vector<std::string> &elements = sub.elements, &labels = sub.labels;
    b->run_names = runs.names;
    b->n_runs = (int)runs.handles.size();
    b->horizontal = o.horizontal;
    b->value_div = settings.graph_div[0];
    // A histogram gets at least two bins, whatever the options ask for.
    b->bins = std::max(2, o.bins);
    b->no_outliers = o.no_outliers;
    b->relative = o.relative;
    b->cumulative = o.cumulative;
    b->freq_min = o.freq_min;
    b->freq_max = o.freq_max;
    // A kind outside 0..3 is treated as 0, which means bars and no histogram.
    int histogram = o.histogram >= 0 && o.histogram <= 3 ? o.histogram : 0;
    b->histogram = histogram;
    // Limits set by the user apply only to histograms and to bars over time. An NA limit leaves
    // the default of the Bar_part in place.
    if (histogram || o.time_choice == 5) {
        if (!value_is_na(o.hist_min)) b->scale_min = o.hist_min;
        if (!value_is_na(o.hist_max)) b->scale_max = o.hist_max;
    }
    double t0 = 0, t1 = 100;
    tool_time_range(settings, runs, elements[0].c_str(), &t0, &t1);
    // Choice 0 takes the start of the range, 1 the end and 3 the fixed time. Any other choice
    // takes the current time of the axis if one is set and it lies within the range, and otherwise
    // the end. With a range of 0 to 100, a current time of 40 gives 40 and one of 120 gives 100.
    float time = o.time_choice == 0 ? (float)t0 : o.time_choice == 1 ? (float)t1 : o.time_choice == 3 ? o.fixed_time
                 : settings.has_axis && settings.axis_current >= t0 && settings.axis_current <= t1
                     ? (float)settings.axis_current : (float)t1;
    // A histogram wins over the choice of all times, so choice 5 matters here only when no
    // histogram is asked for.
    bool every_time = o.time_choice == 5 && histogram == 0;
    std::string first = elements.front(), generic = sub.title();
    std::string when = _formatted_num(nullptr, 1, time);
    bool any = false;
    if (histogram == 0 && !every_time) {
        b->title = generic + " @ " + when;
        std::vector<std::vector<float>> values;
        std::vector<std::vector<int32_t>> slots;
        bool live = false;
        // Builds values[element][run] and, in the same shape, slots[element][run]. Each pair gets
        // an entry even without a value, so that the columns keep matching the run names.
        for (const std::string &e : elements) {
            std::vector<float> row;
            std::vector<int32_t> slot_row;
            for (int h : runs.handles) {
                // t is a fresh copy for each call because one_val takes its address. Whatever it
                // may leave there cannot shift the time asked of the next run.
                float v = NA, t = time;
                // The run under way is read from the simulation in memory. Other handles are read
                // through one_val.
                int32_t slot = h == GRAPH_LIVE_RUN ? live_element_value(e, &v) : 0;
                if (h != GRAPH_LIVE_RUN && one_val(e.c_str(), settings.time_name(), h, &v, &t, -1) <= 0) v = NA;
                // The bars of the live simulation's run follow its re-runs.
                if (h == live_handle && h >= 0) slot = bar_var_off(e);
                any |= usable_value(v);
                live |= slot != 0;
                row.push_back(v);
                slot_row.push_back(slot);
            }
            values.push_back(row);
            slots.push_back(slot_row);
        }
        // Slots are handed over only if at least one bar can be followed. Otherwise the null tells
        // bar_single_time that the chart is fixed.
        bar_single_time(b, values, labels, o.sort, live ? &slots : nullptr);
        b->times = {time};
        // A run that has not saved anything yet has only NA values, but it is still a chart, since
        // bar_wip_update fills the heights in later.
        return any || live;
    }
    // Here the elements are the sample: each run contributes one value per element at the chosen
    // time, and values that are missing or unusable are left out instead of being counted as NA.
    if (histogram == BAR_HIST_ELEMENTS) {
        b->title = first + " to " + elements.back() + " @ " + when + " subscript histogram";
        std::vector<std::vector<float>> samples(runs.handles.size());
        for (size_t r = 0; r < runs.handles.size(); r++)
            for (const std::string &e : elements) {
                float v = NA, t = time;
                if (one_val(e.c_str(), settings.time_name(), runs.handles[r], &v, &t, -1) > 0 && usable_value(v)) {
                    samples[r].push_back(v);
                    any = true;
                }
            }
        bar_histogram(b, samples);
        return any;
    }
    std::vector<std::vector<float>> samples(runs.handles.size()), times(runs.handles.size());
    // Becomes half the smallest gap between neighbouring saved times, the half width of the
    // interval each time stands for. It starts at infinity so that the first gap found replaces
    // it.
    double h = INFINITY;
    for (size_t r = 0; r < runs.handles.size(); r++) {
        int handle = runs.handles[r];
        if (histogram == BAR_HIST_SENS) {
            uint32_t head[9];
            // A run without a sensitivity header, or with more simulations than the limit, is
            // passed over. Its sample stays empty but keeps its place among the runs.
            if (!get_sens_head(handle, head) || head[0] > SENS_VALUES_LIMIT) continue;
            std::vector<float> v(std::max<uint32_t>(head[0], 2), NA);
            int k = sens_one_val(first.c_str(), handle, v.data(), settings.time_name(), &time);
            // Only the k values delivered are kept, and a negative result counts as none.
            v.resize((size_t)std::max(0, k));
            samples[r] = v;
            any |= k > 0;
            continue;
        }
        Series s = read_series(handle, first, settings.time_name());
        // Times of 0, 0.5 and 1.5 have gaps of 0.5 and 1, which gives h = 0.25.
        for (size_t k = 1; k < s.times.size(); k++) h = std::min(h, (double)(s.times[k] - s.times[k - 1]) / 2);
        // With no gap to measure h is still infinite, and 0 then makes the filter below compare
        // the bare times.
        if (!std::isfinite(h)) h = 0;
        // Saved times that fall outside the time axis are dropped.
        for (size_t k = 0; k < s.times.size(); k++) {
            // A point goes when its interval from time - h to time + h does not reach into t0..t1.
            // With t1 = 100 and h = 0.5, a time of 100.5 is dropped and one of 100.4 is kept. The
            // NA time of a constant is let through, so its value still counts.
            if (!value_is_na(s.times[k]) && (s.times[k] - h >= t1 || s.times[k] + h <= t0)) continue;
            samples[r].push_back(s.values[k]);
            times[r].push_back(s.times[k]);
        }
        any |= !samples[r].empty();
    }
    if (every_time) {
        b->title = first + " over time";
        // The loop above makes h finite for each run it reads, so here it can be infinite only
        // when there are no runs at all.
        bar_over_time(b, times, samples, std::isfinite(h) ? h : 0);
    } else {
        b->title = histogram == BAR_HIST_SENS ? first + " @ " + when + " sensitivity histogram" : first + " histogram";
        bar_histogram(b, samples);
    }
    b->run_names = runs.names;
    return any;
}

// Called while a simulation runs and once when it ends. During the run it copies the current
// values into the followed bars, and at the end it rebuilds the chart from the finished run. It
// returns 1 when the bars were changed and 0 when there was nothing to do.
int bar_wip_update(Bar_tool *tool, int final, int final_run) {
    Bar_part &b = tool->bars;
    if (final) {
        auto live = std::find(tool->runs.handles.begin(), tool->runs.handles.end(), GRAPH_LIVE_RUN);
        // Without a finished run, or without a live run in this tool's list, the bars are left as
        // they are.
        if (final_run < 0 || live == tool->runs.handles.end()) return 0;
        // The finished run's file holds the values at the bars' time.
        *live = final_run;
        // The chart is built aside and then moved in, so the old bars stay whole until the new
        // ones are done. If the variable gives nothing, the reset or empty part still replaces
        // them.
        Bar_part made;
        bar_of_variable(tool->model, tool->name.c_str(), tool->runs, tool->options, tool->settings, &made);
        b = std::move(made);
        // With no slots left, later calls during a run stop at the check below and do not write
        // over the final heights.
        b.live_slots.clear();
        return 1;
    }
    if (b.live_slots.empty() || !GV.values) return 0;
    const uint32_t n = SS.n_values;
    // A slot outside the value array yields NA and never reads past its end. The count is captured
    // by value, while GV.values is read at each call.
    bar_live_heights(&b, [n](int slot) { return slot >= 0 && (uint32_t)slot < n ? GV.values[slot] : NA; });
    // The bars show the run's values now: the title says when.
    b.title = (tool->shown.empty() ? tool->name : tool->shown) + " @ " + _formatted_num(nullptr, 1, GV.values[0]);
    return 1;
}

// The returned function holds a reference and no copy, so the Bar_part must outlive it. Changes
// made by bar_wip_update therefore show at the next drawing without a new function.
Draw_fn bar_drawing(const Bar_part &bars) {
    return [&bars](const Text_measure &m, int width, int height, Display_list *out) { bar_draw(bars, m, width, height, out); };
}

// ------------------------------------------------------------ Gantt chart
bool gantt_of_variable(Block_slot st, const char *name, const Tool_runs &runs, const Gantt_options &o,
                       const Graph_settings &settings, Gantt_chart *c) {
    *c = Gantt_chart();
    Sub_strings sub;
    // Returns false with *c reset when there are no runs or the name cannot be expanded.
    if (runs.handles.empty() || !_bld_sub_str(st, name ? name : "", &sub)) return false;
    const std::vector<std::string> &elements = sub.elements, &labels = sub.labels;
    c->var_label = sub.title();
    c->title = c->var_label;
    c->run_names = runs.names;
    c->x_div = settings.graph_div[1];
    c->x_var = settings.axis_name();
    c->x_label = time_axis_title(st, settings.time_base);
    // The range has to be known before the rows are built, because single values are stretched
    // over it and the periods are cut to it.
    tool_time_range(settings, runs, elements[0].c_str(), &c->t_min, &c->t_max);
    bool any = false;
    for (size_t i = 0; i < elements.size(); i++) {
        Gantt_row row;
        row.label = labels[i];
        for (int h : runs.handles) {
            Series s = read_series(h, elements[i], settings.time_name());
            if (s.values.size() == 1) {  // a single value holds over the whole range
                // This replaces the NA time of a constant. A constant of 5 in a range of 0 to 100
                // becomes the points (0, 5) and (100, 5), so the threshold test sees it as one
                // unbroken stretch.
                s.times = {(float)c->t_min, (float)c->t_max};
                s.values = {s.values[0], s.values[0]};
            }
            std::vector<Gantt_period> periods =
                gantt_periods(s.times.data(), s.values.data(), (int)s.values.size(), c->t_min, c->t_max, o.threshold);
            // An entry is added for each run even when it has no periods, so that position r in
            // row.runs stays the run named r.
            row.runs.push_back(gantt_bars(periods, c->t_min, c->t_max, o.separate_bars));
            // A series counts even if it never meets the threshold. An empty row is then a valid
            // result, and only a complete lack of values returns false.
            any |= !s.values.empty();
        }
        c->rows.push_back(std::move(row));
    }
    // Sorting waits until all rows are in. Each row carries its own label, so the labels move
    // along with it.
    gantt_sort_rows(&c->rows, o.sort_order);
    return any;
}

// Like bar_drawing, this keeps a reference, and the chart must outlive the returned function.
Draw_fn gantt_drawing(const Gantt_chart &chart) {
    return [&chart](const Text_measure &m, int width, int height, Display_list *out) {
        gantt_draw(chart, m, width, height, out);
    };
}

// ------------------------------------------------------------ strips
std::vector<std::string> strip_variables(Block_slot st, const char *name, const Tool_listing &listing) {
    // The name itself is the fallback, used when there is no model or the listing finds nothing.
    // Callers therefore get at least one entry.
    std::vector<std::string> out = {name ? name : ""};
    if (!st || !name) return out;
    Tool_input in;
    in.model = st;
    in.variable = name;
    std::vector<std::string> listed = table_variables(in, listing);
    return listed.empty() ? out : listed;
}

namespace {

// A y range dragged on a graph before, for the first graph made: its
// minimum and maximum.
struct Pending_range {
    bool pending;
    float range[2];
};

// The common part of strip and sensitivity windows of a list of variables:
// the names sorted into graphs and constants, and the windows planned.
struct Window_list {
    std::vector<std::string> graphs, consts, lookups;
};

Window_list sort_variables(Block_slot st, const std::vector<std::string> &variables, bool with_consts) {
    Window_list w;
    for (const std::string &v : variables) {
        std::vector<std::string> elements = variable_elements(st, v.c_str(), nullptr);
        // The type of the first element stands for all elements of the variable, so an array goes
        // into one list as a whole.
        int type = symbol_type(st, elements[0]);
        for (const std::string &e : elements) {
            // Strips (with_consts) list constants apart and drop names of type 0. Sensitivity
            // windows have no list of constants, so constants become graphs there, and so do names
            // of type 0, which the model may not know while the run file does. Lookups are kept
            // apart in both cases.
            if (type == SYM_LOOKUP) w.lookups.push_back(e);
            else if (with_consts && is_constant_type(type)) w.consts.push_back(e);
            else if (is_series_type(type) || (type == 0 && !with_consts) || (!with_consts && is_constant_type(type)))
                w.graphs.push_back(e);
        }
    }
    return w;
}

// Makes the template that strip_windows and sens_windows copy for each of their windows. Only what
// depends on the runs and the time axis is set here, and the callers add their own options.
Strip_window window_head(Block_slot st, const Tool_runs &runs, const Graph_settings &settings, double t0, double t1) {
    Strip_window w;
    w.run_names = runs.names;
    w.x_name = settings.axis_name();
    w.x_label = time_axis_title(st, settings.time_base);
    w.x_start = (float)t0;
    w.x_end = (float)t1;
    w.y_div = settings.graph_div[0];
    w.x_div = settings.graph_div[1];
    // A model that shows dates labels the time axis with them.
    const int x_div = std::max(1, w.x_div);
    // Labels go on both edges as well as between, so there is one more than there are divisions.
    // Four divisions over 0 to 100 give dates for 0, 25, 50, 75 and 100.
    if (settings.dates)
        for (int k = 0; k <= x_div; k++) w.date_labels.push_back(settings.date_of(t0 + k * (t1 - t0) / x_div));
    // The gap is turned from time units into ten-thousandths of the axis. A gap of 5 on an axis
    // from 0 to 100 becomes 500.
    if (settings.max_x_gap > 0.0001f && t1 > t0) w.max_gap = (int)(settings.max_x_gap * 10000 / (t1 - t0));
    // The mark uses the same scale of ten-thousandths: time 25 on 0 to 100 gives 2500. It is set
    // only strictly inside the axis, and that test also rules out a division by zero.
    if ((settings.reference_bits & 4) && settings.axis_current > t0 && settings.axis_current < t1)
        w.mark_pos = (int)((settings.axis_current - t0) / (t1 - t0) * 10000);
    return w;
}

// The next count names of a list from *next on.
std::vector<std::string> next_lookups(const std::vector<std::string> &all, int count, size_t *next) {
    std::vector<std::string> names;
    // *next moves on for the caller, so successive windows take successive names. If fewer names
    // are left than asked for, the list is just shorter.
    for (int k = 0; k < count && *next < all.size(); k++) names.push_back(all[(*next)++]);
    return names;
}

// A window of lookups: each drawn over its own x points from every run
// (the axis numbers those of the last one).
Strip_window lookup_window(Block_slot st, const Strip_window &head, const std::vector<std::string> &names,
                           const Tool_runs &runs, bool dots, bool raw_scaling, int reference_bits) {
    Strip_window w = head;
    w.sensitivity = false;
    w.n_bands = 0;
    // Gaps, the time mark and dates refer to the time axis of the head and mean nothing over the x
    // points of a lookup.
    w.max_gap = w.mark_pos = 0;
    w.date_labels.clear();
    w.x_name = w.x_label = names.size() == 1 ? "-X-" : fsid2str(MSG_LOOKUP_WINDOW_X);
    for (const std::string &name : names) {
        Strip_graph g;
        g.name = name;
        g.comment = variable_comment(st, name);
        std::vector<Series> points;
        double x_lo = INFINITY, x_hi = -INFINITY, lo = INFINITY, hi = -INFINITY;
        // The points of all runs are collected before any is mapped, because both scales of the
        // graph depend on all of them together.
        for (int h : runs.handles) {
            Series p;
            int capacity = std::max(2, tab_cnt(h));
            p.times.assign((size_t)capacity, 0);
            p.values.assign((size_t)capacity, NA);
            // The count is held between 0 and the room given, so that the resizes below can only
            // shorten the buffers.
            int n = std::max(0, std::min(tab_vals(name.c_str(), h, p.times.data(), p.values.data()), capacity));
            p.times.resize((size_t)n);
            p.values.resize((size_t)n);
            if (n > 0) {
                // Only the first and last x are looked at, which relies on the points being in
                // rising order of x.
                x_lo = std::min(x_lo, (double)p.times.front());
                x_hi = std::max(x_hi, (double)p.times.back());
            }
            for (float v : p.values)
                if (usable_value(v)) lo = std::min(lo, (double)v), hi = std::max(hi, (double)v);
            points.push_back(std::move(p));
        }
        // Gives the axis a width when the points have none. A single point at x = 3 gives 2 to 4,
        // and no points at all give 0 to 1.
        if (!(x_hi > x_lo)) x_lo = std::isfinite(x_lo) ? x_lo - 1 : 0, x_hi = std::isfinite(x_hi) ? x_hi + 1 : 1;
        // lo <= hi holds only if some usable value was found, since the two start as opposite
        // infinities. It tells strip_y_range whether there is anything to scale by.
        strip_y_range(lo, hi, lo <= hi, raw_scaling, w.y_div, &g.y_min, &g.y_max);
        strip_reference_lines(&g, reference_bits);
        for (const Series &p : points) {
            Plot_points mapped;
            strip_map_run(p.times.data(), p.values.data(), (int)p.values.size(), x_lo, x_hi, g, dots, &mapped);
            g.runs.push_back(std::move(mapped));
        }
        w.graphs.push_back(std::move(g));
        w.x_start = (float)x_lo;
        w.x_end = (float)x_hi;
    }
    return w;
}

// The save step of a run (SAVEPER), 1 when it has none.
float run_save_step(int handle) {
    float step = 0, t = 0;
    // A step of zero, a negative one and an unusable one count as missing too, so strip_transform
    // gets a positive step in each case.
    if (one_val("SAVEPER", "Time", handle, &step, &t, 0) <= 0 || !(step > 0) || !usable_value(step)) step = 1;
    return step;
}

// The x axis of a window of spectra or autocorrelations: from 0 to the
// end the first run sets, no dates, gaps or time mark; labelled in the
// time unit.
void transformed_axis(Block_slot st, int x_kind, Strip_window *w) {
    w->x_start = 0;
    // The end stays at 0 here and is filled in by strip_windows, which passes the address of x_end
    // to strip_transform for each series.
    w->x_end = 0;
    w->date_labels.clear();
    w->max_gap = w->mark_pos = 0;
    const std::string units = variable_units(st, "Time");
    if (x_kind == STRIP_X_SPECTRUM)
        w->x_label = std::string(fsid2str(MSG_STRIP_SPECTRUM_X)) + " " + (units.empty() ? "Time" : units);
    else
        w->x_label = std::string(fsid2str(MSG_STRIP_LAG_X)) + (units.empty() ? "" : " (" + units + ")");
}

std::vector<Strip_plan_window> plan_windows(const Strip_window &sample, int ng, int nc, int nl, int max_graphs,
                                            int max_windows, const std::function<Plan_answer(int)> &ask) {
    constexpr int SCREEN_W = 1240, SCREEN_H = 740;
    Text_measure m;
    // The sample gets the planned number of empty graphs and constants, so the space they need can
    // be measured before any data is read.
    Strip_window all = sample;
    all.graphs.resize((size_t)ng);
    all.consts.resize((size_t)nc);
    Strip_scaling sc;
    strip_scaling(all, m, SCREEN_W, SCREEN_H, 0, &sc);
    // The run names are counted two to a line and rounded up, so 3 runs take 2 lines.
    int h = m.text_height(0), runs = std::max(1, (int)((sample.run_names.size() + 1) / 2));
    // Works out how many blocks of that many lines fit on the screen height when drawn at 0.6 of
    // full size. With a text height of 16 and 3 runs, 740 / (20 * 2) is 18.5, and divided by 0.6
    // it gives 30.
    int per_window = (int)((double)SCREEN_H / ((h + 4) * runs) / 0.6);
    // The same 0.6 decides whether everything fits in one window: the planner is told if the scale
    // measured above stays at or over it.
    return plan_strip_windows(ng, nc, nl, max_graphs, max_windows, sc.y_scale >= 0.6, per_window, ask);
}

}  // namespace

// Sorts the variables, has the windows planned from the three counts, and then fills each planned
// window with the next names of each list. The result is empty without variables or runs.
std::vector<Strip_window> strip_windows(Block_slot st, const std::vector<std::string> &variables, const Tool_runs &runs,
                                        const Strip_options &o, const Graph_settings &settings,
                                        const std::function<Plan_answer(int)> &ask) {
    std::vector<Strip_window> out;
    if (variables.empty() || runs.handles.empty()) return out;
    Window_list list = sort_variables(st, variables, true);
    // A spectrum or an autocorrelation leaves constants and lookups out.
    const int x_kind = o.x_kind == STRIP_X_SPECTRUM || o.x_kind == STRIP_X_AUTOCORR ? o.x_kind : STRIP_X_TIME;
    if (x_kind != STRIP_X_TIME) {
        list.consts.clear();
        list.lookups.clear();
    }
    double t0 = 0, t1 = 100;
    // With no graphs in the list the null name makes tool_time_range go by the run's Time.
    tool_time_range(settings, runs, list.graphs.empty() ? nullptr : list.graphs[0].c_str(), &t0, &t1);
    Strip_window head = window_head(st, runs, settings, t0, t1);
    head.graph_width = o.graph_width;
    head.graph_height = o.graph_height;
    head.dots = o.dots;
    head.show_comments = o.show_comments;
    // This has to follow window_head, whose time axis, dates and mark it overwrites. t0 and t1
    // keep the time range, which the transform still needs.
    if (x_kind != STRIP_X_TIME) transformed_axis(st, x_kind, &head);
    std::vector<Strip_plan_window> plan = plan_windows(head, (int)list.graphs.size(), (int)list.consts.size(),
                                                       (int)list.lookups.size(), o.max_graphs, o.max_windows, ask);
    std::vector<float> steps;
    // steps[r] belongs to runs.handles[r]. The first run's step is also passed along with every
    // other run's, so all are transformed against the same reference.
    for (int h : runs.handles) steps.push_back(run_save_step(h));
    Pending_range zoom{settings.zoom_pending, {settings.zoom_y_min, settings.zoom_y_max}};
    // These positions run on across the windows of the plan, so that each name is used once and in
    // list order.
    size_t next_graph = 0, next_const = 0, next_lookup = 0;
    for (const Strip_plan_window &p : plan) {
        if (p.lookups > 0) {
            std::vector<std::string> names = next_lookups(list.lookups, p.lookups, &next_lookup);
            out.push_back(lookup_window(st, head, names, runs, o.dots, settings.raw_scaling != 0, settings.reference_bits));
            continue;
        }
        // Lookups alone need no window of strips.
        if (p.graphs == 0 && p.consts == 0 && !list.lookups.empty()) continue;
        Strip_window w = head;
        // Each graph's series over the runs, as time series or transformed.
        std::vector<std::vector<Series>> graph_series;
        // First pass: all series of the window are read, and transformed where asked, before
        // anything is scaled. The transform works on w.x_end, so the x axis is final only after
        // the last series.
        for (int k = 0; k < p.graphs && next_graph < list.graphs.size(); k++) {
            const std::string &name = list.graphs[next_graph++];
            Strip_graph g;
            g.name = name;
            g.comment = variable_comment(st, name);
            w.graphs.push_back(std::move(g));
            std::vector<Series> series;
            for (size_t r = 0; r < runs.handles.size(); r++) {
                Series s = read_series(runs.handles[r], name, settings.time_name());
                if (x_kind != STRIP_X_TIME) {
                    Series t;
                    strip_transform(x_kind, s.times.data(), s.values.data(), (int)s.values.size(), t0, t1, steps[r],
                                    steps[0], o.max_lag, o.remove_mean, &w.x_end, &t.times, &t.values);
                    s = std::move(t);
                }
                series.push_back(std::move(s));
            }
            graph_series.push_back(std::move(series));
        }
        // If no series gave the transform an extent, the axis gets a length of 1, so that mapping
        // does not work on an axis without width.
        if (x_kind != STRIP_X_TIME && !(w.x_end > w.x_start)) w.x_end = w.x_start + 1;
        // Second pass: with the x axis settled, each graph gets its y range from all runs, then
        // its reference lines, and then its mapped points, which need that range.
        for (size_t k = 0; k < w.graphs.size(); k++) {
            Strip_graph &g = w.graphs[k];
            double lo = INFINITY, hi = -INFINITY;
            bool any = false;
            for (const Series &s : graph_series[k]) {
                // Transformed series count whole; time series within the time axis.
                bool inside = x_kind != STRIP_X_TIME || s.times.size() < 2 ||
                              (s.times.front() >= w.x_start && s.times.back() <= w.x_end);
                for (size_t i = 0; i < s.values.size(); i++) {
                    // Points off the time axis must not stretch the y range. With an axis from 20
                    // to 40, a peak at time 50 is ignored. Series of fewer than two points count
                    // as inside, so the NA time of a constant is never compared.
                    if (!usable_value(s.values[i]) || (!inside && (s.times[i] < w.x_start || s.times[i] > w.x_end)))
                        continue;
                    lo = std::min(lo, (double)s.values[i]);
                    hi = std::max(hi, (double)s.values[i]);
                    any = true;
                }
            }
            // A y range dragged before goes to the first graph made.
            strip_graph_range(zoom.pending ? zoom.range : nullptr, lo, hi, any, settings.raw_scaling != 0, w.y_div,
                              &g.y_min, &g.y_max);
            // Cleared after the first graph, so the dragged range is used once and later graphs
            // find their own.
            zoom.pending = false;
            strip_reference_lines(&g, settings.reference_bits);
            for (const Series &s : graph_series[k]) {
                Plot_points p;
                strip_map_run(s.times.data(), s.values.data(), (int)s.values.size(), w.x_start, w.x_end, g, o.dots, &p);
                g.runs.push_back(std::move(p));
            }
        }
        for (int k = 0; k < p.consts && next_const < list.consts.size(); k++) {
            Strip_constant c;
            c.name = list.consts[next_const++];
            for (int h : runs.handles) {
                float v = NA;
                // A run without the constant keeps an NA in its place, so that the values stay
                // lined up with the run names.
                if (const_vals(c.name.c_str(), h, &v) <= 0) v = NA;
                c.values.push_back(v);
            }
            w.consts.push_back(std::move(c));
        }
        out.push_back(std::move(w));
    }
    return out;
}

// Only the first run has to be a sensitivity run: its simulations make the bands or lines, and its
// own series is the base. The remaining runs are added to each graph as single series.
std::vector<Strip_window> sens_windows(Block_slot st, const std::vector<std::string> &variables, const Tool_runs &runs,
                                       const Sens_options &o, const Graph_settings &settings,
                                       const std::function<Plan_answer(int)> &ask) {
    std::vector<Strip_window> out;
    if (variables.empty() || runs.handles.empty()) return out;
    // Word 0 gives the number of simulations and word 1 the points of each, taken as at least 2.
    // Their product is formed in 64 bits because it could wrap in 32: 65536 times 65536 would come
    // out as 0 and pass the limit.
    uint32_t head_words[9];
    // The simulations' values are held in memory while the graphs are
    // built: a header that asks for more than the limit is refused.
    if (!get_sens_head(runs.handles[0], head_words) || head_words[0] == 0 ||
        (uint64_t)head_words[0] * std::max<uint32_t>(head_words[1], 2) > SENS_VALUES_LIMIT) {
        v_error(8, "%s", fsid2str(MSG_SENS_NOT_SENSITIVITY));
        return out;
    }
    int n_sims = (int)head_words[0], per_time = (int)std::max<uint32_t>(head_words[1], 2);
    // With false, constants are sorted in among the graphs, which is why the plan below is asked
    // for no constants.
    Window_list list = sort_variables(st, variables, false);
    double t0 = 0, t1 = 100;
    tool_time_range(settings, runs, list.graphs.empty() ? nullptr : list.graphs[0].c_str(), &t0, &t1);
    Strip_window head = window_head(st, runs, settings, t0, t1);
    head.sensitivity = true;
    head.graph_width = o.graph_width;
    head.graph_height = o.graph_height;
    head.show_comments = o.show_comments;
    head.lines_colour = o.lines_colour;
    head.mean_colour = o.mean_colour;
    head.show_mean = o.show_mean;
    head.hide_base = o.hide_base;
    // The bands are sorted into the head once, so all windows copied from it share them. A count
    // of 0 means no bands.
    head.n_bands = o.use_bands ? sens_sort_bands(o.band_pct, o.band_colour, STRIP_MAX_BANDS, head.band_pct, head.band_colour) : 0;
    std::vector<Strip_plan_window> plan = plan_windows(head, (int)list.graphs.size(), 0, (int)list.lookups.size(),
                                                       o.max_graphs, o.max_windows, ask);
    Pending_range zoom{settings.zoom_pending, {settings.zoom_y_min, settings.zoom_y_max}};
    // One set of buffers serves every graph in turn. It is never resized after this, so the
    // pointers collected below stay valid.
    std::vector<std::vector<float>> sims((size_t)n_sims, std::vector<float>((size_t)per_time, NA));
    std::vector<float *> sim_ptrs;
    for (auto &s : sims) sim_ptrs.push_back(s.data());
    size_t next_graph = 0, next_lookup = 0;
    for (const Strip_plan_window &p : plan) {
        if (p.lookups > 0) {
            std::vector<std::string> names = next_lookups(list.lookups, p.lookups, &next_lookup);
            out.push_back(lookup_window(st, head, names, runs, false, settings.raw_scaling != 0, settings.reference_bits));
            continue;
        }
        Strip_window w = head;
        for (int k = 0; k < p.graphs && next_graph < list.graphs.size(); k++) {
            const std::string &name = list.graphs[next_graph++];
            Strip_graph g;
            g.name = name;
            g.comment = variable_comment(st, name);
            Series base = read_series(runs.handles[0], name, settings.time_name());
            // A constant has an NA time, so its single point is placed at the start of the axis.
            // The other runs are treated the same way below.
            if (base.values.size() == 1) base.times = {(float)t0};
            // This fills the shared buffers for the current name, so the graph must be mapped
            // before the loop goes on to the next one.
            int per_sim = sens_vals(name.c_str(), runs.handles[0], sim_ptrs.data());
            std::vector<Series> others;
            for (size_t r = 1; r < runs.handles.size(); r++) {
                others.push_back(read_series(runs.handles[r], name, settings.time_name()));
                if (others.back().values.size() == 1) others.back().times = {(float)t0};
            }
            std::vector<Sens_series> other_series;
            // These entries only point into the vectors of others, which has to stay alive and
            // unchanged until sens_map_graph returns.
            for (const Series &s : others) other_series.push_back({s.times.data(), s.values.data(), (int)s.values.size()});
            Sens_series b{base.times.data(), base.values.data(), (int)base.values.size()};
            sens_map_graph(w, b, sim_ptrs.data(), n_sims, per_sim, other_series, settings.raw_scaling != 0,
                           settings.reference_bits, &g, zoom.pending ? zoom.range : nullptr);
            zoom.pending = false;
            w.graphs.push_back(std::move(g));
        }
        out.push_back(std::move(w));
    }
    return out;
}

// The window is held by reference and must outlive the returned function. That is also how points
// renewed by strip_live_refresh reach the screen.
Draw_fn strip_drawing(const Strip_window &window) {
    return [&window](const Text_measure &m, int width, int height, Display_list *out) {
        strip_draw(window, m, width, height, out);
    };
}

// ------------------------------------------------------------ pictures
namespace {

constexpr int PICTURE_DPI = 96, PICTURE_MAX = 4000;

// *error is written only on failure, so callers should go by the result and not by the text.
bool write_picture(const Draw_fn &draw, int width, int height, const char *path, std::string *error) {
    if (export_drawing(draw, width, height, PICTURE_DPI, path, default_graph_look())) return true;
    *error = std::string("the picture was not written to ") + path;
    return false;
}

// All graphs of a list in one picture: no question, one window.
bool write_strip_picture(const std::vector<Strip_window> &windows, const char *var, const char *path,
                         std::string *error) {
    // Only the first window is looked at and drawn, so the callers have to plan for everything to
    // land in it.
    if (windows.empty() || (windows[0].graphs.empty() && windows[0].consts.empty())) {
        *error = std::string("no values of ") + var;
        return false;
    }
    Text_measure m;
    int width = 0, height = 0;
    // At the size its window opens at.
    strip_window_size(windows[0], m, PICTURE_MAX, PICTURE_MAX, &width, &height);
    return write_picture(strip_drawing(windows[0]), width, height, path, error);
}

}  // namespace

bool write_graph_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                         const char *path, std::string *error) {
    Graph_part g;
    // A result of 0 or less means that no run gave a curve, and no file is started in that case.
    if (graph_of_variable(st, var, runs.handles, runs.names, settings, &g) <= 0) {
        *error = std::string("no values of ") + var;
        return false;
    }
    int width = 0, height = 0;
    set_graph_size(2, 0, 0, false, PICTURE_DPI, PICTURE_DPI, &width, &height);
    return write_picture(graph_drawing(g), width, height, path, error);
}

bool write_bar_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                       const char *path, std::string *error) {
    Bar_part b;
    // No live handle is given and the options are the defaults, so the picture shows saved values.
    if (!bar_of_variable(st, var, runs, Bar_options(), settings, &b)) {
        *error = std::string("no values of ") + var;
        return false;
    }
    Text_measure m;
    int width = 0, height = 0;
    // At the size its window opens at.
    bar_window_size(b, m, PICTURE_MAX, PICTURE_MAX, &width, &height);
    return write_picture(bar_drawing(b), width, height, path, error);
}

bool write_gantt_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                         const char *path, std::string *error) {
    Gantt_chart c;
    if (!gantt_of_variable(st, var, runs, Gantt_options(), settings, &c)) {
        *error = std::string("no values of ") + var;
        return false;
    }
    Text_measure m;
    int width = 0, height = 0;
    gantt_window_size(c, m, PICTURE_MAX, PICTURE_MAX, &width, &height);
    return write_picture(gantt_drawing(c), width, height, path, error);
}

bool write_strip_graph_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                               const char *path, std::string *error) {
    Strip_options o;
    // High limits, together with the null question passed below, are meant to keep all graphs in
    // one window, the only one write_strip_picture draws.
    o.max_graphs = o.max_windows = 1000;
    std::vector<std::string> variables = strip_variables(st, var, strip_listing(Strip_options(), 0));
    return write_strip_picture(strip_windows(st, variables, runs, o, settings, nullptr), var, path, error);
}

bool write_sens_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                        const char *path, std::string *error) {
    Sens_options o;
    o.max_graphs = o.max_windows = 1000;
    o.use_bands = true;
    o.show_mean = true;
    // The braces build a std::string from var, so var must not be null.
    std::vector<Strip_window> windows = sens_windows(st, {var}, runs, o, settings, nullptr);
    // An empty list means that the run was refused as a sensitivity run or that nothing was
    // planned. It is caught here to give a more fitting message than "no values of".
    if (windows.empty()) {
        *error = std::string("no sensitivity graph of ") + var;
        return false;
    }
    return write_strip_picture(windows, var, path, error);
}

void strip_mark_live(Block_slot st, Strip_window *w, size_t live_run) {
    for (Strip_graph &g : w->graphs) {
        // Old marks are wiped and the list is sized to the graph's runs. A 0 means that the run is
        // not followed.
        g.live_slots.assign(g.runs.size(), 0);
        // Only the run under way gets a slot. Sensitivity windows are left unmarked, because the
        // points of one run cannot renew their bands.
        if (live_run < g.runs.size() && !w->sensitivity) g.live_slots[live_run] = live_slot_of(st, g.name, 21);
    }
}

// Maps the points so far of each marked run again and leaves the other runs alone. The result
// tells whether the window follows a run at all, so it is true even when no points have arrived
// yet.
bool strip_live_refresh(Strip_window *w, const Live_points &points) {
    bool any = false;
    // Declared outside the loops so that the buffers can be used again for each graph and run.
    std::vector<float> times, values;
    for (Strip_graph &g : w->graphs)
        for (size_t r = 0; r < g.live_slots.size() && r < g.runs.size(); r++) {
            if (!g.live_slots[r]) continue;
            any = true;
            const int n = points(g.live_slots[r] - 1, &times, &values);
            // The count has to fit both vectors, since strip_map_run gets bare pointers. With
            // nothing usable the earlier curve stays.
            if (n <= 0 || (size_t)n > times.size() || (size_t)n > values.size()) continue;
            // The x axis and the graph's y range are used as they stand and are not worked out
            // anew, so the other runs' mapped points still match the scale.
            strip_map_run(times.data(), values.data(), n, w->x_start, w->x_end, g, w->dots, &g.runs[r]);
        }
    return any;
}
