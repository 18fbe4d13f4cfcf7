// The graph tools' options from their records. See graph_tool_options.h.
#include "tools/graphic/graph_tool_options.h"

#include <algorithm>

#include "tools/text/tool_options.h"

namespace {

constexpr int TYPE_TREE = 1, TYPE_STRIP = 3, TYPE_SENS = 4, TYPE_BAR = 9, TYPE_GANTT = 11;

template <class R>
R record_or_defaults(int type, const std::vector<uint8_t> *record) {
    return tool_record_of<R>(type, record ? *record : std::vector<uint8_t>());
}

// What strip and sensitivity graphs read alike: how many graphs and
// windows, the graphs' size (none given: the tool's own) and the choice of
// variables.
template <class R, class O>
void graph_list_options(const R &r, O *o) {
    o->max_graphs = std::max(1, (int)r.max_graphs);
    o->max_windows = std::max(1, (int)r.max_windows);
    o->graph_width = r.graph_width > 0 ? r.graph_width : o->graph_width;
    o->graph_height = r.graph_height > 0 ? r.graph_height : o->graph_height;
    o->var_choice = r.var_choice;
}

}  // namespace

Bar_options bar_options_of(const std::vector<uint8_t> *record) {
    Bar_record r = record_or_defaults<Bar_record>(TYPE_BAR, record);
    Bar_options o;
    o.fixed_time = r.fixed_time;
    o.hist_min = r.hist_min;
    o.hist_max = r.hist_max;
    o.freq_min = r.freq_min;
    o.freq_max = r.freq_max;
    o.bins = std::max(2, (int)r.bins);
    o.time_choice = r.time_choice;
    o.horizontal = r.horizontal != 0;
    o.histogram = r.histogram <= BAR_HIST_ELEMENTS ? (int)r.histogram : (int)BAR_NO_HISTOGRAM;
    o.no_outliers = r.no_outliers != 0;
    o.relative = r.relative != 0;
    o.cumulative = r.cumulative != 0;
    o.sort = r.sort;
    return o;
}

Gantt_options gantt_options_of(const std::vector<uint8_t> *record) {
    Gantt_record r = record_or_defaults<Gantt_record>(TYPE_GANTT, record);
    Gantt_options o;
    o.threshold = r.threshold;
    o.sort_order = r.sort_order;
    o.separate_bars = r.separate_bars != 0;
    return o;
}

Strip_options strip_options_of(const std::vector<uint8_t> *record) {
    Strip_record r = record_or_defaults<Strip_record>(TYPE_STRIP, record);
    Strip_options o;
    graph_list_options(r, &o);
    o.dots = r.dots != 0;
    o.show_comments = r.show_comments != 0;
    return o;
}

Sens_options sens_options_of(const std::vector<uint8_t> *record) {
    Sens_record r = record_or_defaults<Sens_record>(TYPE_SENS, record);
    Sens_options o;
    for (int i = 0; i < STRIP_MAX_BANDS; i++) {
        o.band_pct[i] = std::max(0, std::min((int)r.band_pct[i], 1000));
        o.band_colour[i] = (uint32_t)r.band_colour[i] & 0xFFFFFF;
    }
    o.lines_colour = (uint32_t)r.lines_colour & 0xFFFFFF;
    o.mean_colour = (uint32_t)r.mean_colour & 0xFFFFFF;
    graph_list_options(r, &o);
    o.show_comments = r.show_comments != 0;
    o.show_mean = r.show_mean != 0;
    o.use_bands = r.use_bands != 0;
    o.hide_base = r.hide_base != 0;
    return o;
}

Tree_diagram_options tree_options_of(const std::vector<uint8_t> *record) {
    Tree_record r = record_or_defaults<Tree_record>(TYPE_TREE, record);
    Tree_diagram_options o;
    // Depths beyond a screenful of levels are of no use and cost time.
    o.causes_depth = std::max(1, std::min((int)r.causes_depth, 20));
    o.uses_depth = std::max(1, std::min((int)r.uses_depth, 20));
    o.tree_kind = r.tree_kind <= 2 ? r.tree_kind : 0;
    o.initial_causes = r.initial_causes;
    o.flow_causes = r.flow_causes;
    o.show_width = r.show_width;
    o.show_color = r.show_color;
    o.show_polarity = r.show_polarity;
    return o;
}
