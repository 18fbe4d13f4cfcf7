// The graph tools' options from their records. See graph_tool_options.h.
#include "tools/graphic/graph_tool_options.h"

#include <string.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "tools/graphic/chart_parts.h"
#include "tools/text/tool_options.h"

namespace {

// Turns stored option records into the options and looks the graphic tools work with. Each reader
// fetches its record by type number, with defaults standing in for a missing one, then brings many
// of the fields into range or replaces unknown choices. The looks are made separately from the
// same records, by laying the record's fonts over a base look. Face names are kept in a shared set
// under a lock, because a look holds only a pointer to its face.
constexpr int TYPE_TREE = 1, TYPE_STRIP = 3, TYPE_SENS = 4, TYPE_GRAPH = 5, TYPE_RUNS_COMPARE = 8, TYPE_BAR = 9,
              TYPE_GANTT = 11;

// A null record is passed on as an empty one, so both take the same path to the defaults. The type
// number and R must belong together.
template <class R>
R record_or_defaults(int type, const std::vector<uint8_t> *record) {
    return tool_record_of<R>(type, record ? *record : std::vector<uint8_t>());
}

// What strip and sensitivity graphs read alike: how many graphs and
// windows, the graphs' size (none given: the tool's own) and the choice of
// variables.
template <class R, class O>
void graph_list_options(const R &r, O *o) {
    // At least one graph and one window, so 0 or a negative number becomes 1.
    o->max_graphs = std::max(1, (int)r.max_graphs);
    o->max_windows = std::max(1, (int)r.max_windows);
    // A size that is not positive leaves what o already holds, so o must come in with its defaults
    // set.
    o->graph_width = r.graph_width > 0 ? r.graph_width : o->graph_width;
    o->graph_height = r.graph_height > 0 ? r.graph_height : o->graph_height;
    o->var_choice = r.var_choice;
    o->cause_initial = r.cause_initial;
    o->cause_rate = r.cause_rate;
    std::copy(r.type_filter, r.type_filter + 8, o->type_filter);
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
    // A histogram gets at least 2 bins, whatever the record says.
    o.bins = std::max(2, (int)r.bins);
    o.time_choice = r.time_choice;
    o.horizontal = r.horizontal != 0;
    // A kind beyond the last known one means no histogram.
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
    // A kind this program does not know is shown over time.
    o.x_kind = r.x_kind <= STRIP_X_AUTOCORR ? int(r.x_kind) : int(STRIP_X_TIME);
    // A lag that is zero, negative or not a usable value becomes 40.
    o.max_lag = r.max_lag > 0 && usable_value(r.max_lag) ? r.max_lag : 40;
    o.remove_mean = r.remove_mean != 0;
    return o;
}

Sens_options sens_options_of(const std::vector<uint8_t> *record) {
    Sens_record r = record_or_defaults<Sens_record>(TYPE_SENS, record);
    Sens_options o;
    for (int i = 0; i < STRIP_MAX_BANDS; i++) {
        // Held within 0 to 1000: a stored 1200 becomes 1000 and -5 becomes 0.
        o.band_pct[i] = std::max(0, std::min((int)r.band_pct[i], 1000));
        // Only the low 24 bits are colour, so 0xFF102030 is read as 0x102030.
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
    // Clamped like the causes: 0 becomes 1 and 50 becomes 20.
    o.uses_depth = std::max(1, std::min((int)r.uses_depth, 20));
    // Kinds other than 0 to 2 fall back to 0.
    o.tree_kind = r.tree_kind <= 2 ? r.tree_kind : 0;
    o.initial_causes = r.initial_causes;
    o.flow_causes = r.flow_causes;
    o.show_width = r.show_width;
    o.show_color = r.show_color;
    o.show_polarity = r.show_polarity;
    std::copy(r.var_filter, r.var_filter + 8, o.var_filter);
    return o;
}

Comprun_options comprun_options_of(const std::vector<uint8_t> *record) {
    Comprun_record r = record_or_defaults<Comprun_record>(TYPE_RUNS_COMPARE, record);
    Comprun_options o;
    // An unusable tolerance counts as 0 and so cannot reach the comparison of the runs.
    o.tolerance1 = usable_value(r.tolerance1) ? r.tolerance1 : 0;
    o.tolerance2 = usable_value(r.tolerance2) ? r.tolerance2 : 0;
    o.levels = r.levels;
    o.auxiliaries = r.auxiliaries;
    o.data = r.data;
    o.initials = r.initials;
    o.constants = r.constants;
    o.lookups = r.lookups;
    o.game_inputs = r.game_inputs;
    return o;
}

// The numbers come from the record and the texts from a separate list, so either may be missing
// without affecting the other.
Graph_tool_options graph_tool_options_of(const std::vector<uint8_t> *record, const std::vector<std::string> *texts) {
    Graph_record r = record_or_defaults<Graph_record>(TYPE_GRAPH, record);
    Graph_tool_options o;
    o.size_code = r.size_code;
    // An unusable size becomes 0, not the 16 by 12 that the options start with.
    o.width = usable_value(r.width) ? r.width : 0;
    o.height = usable_value(r.height) ? r.height : 0;
    o.line_mode = r.line_mode <= 2 ? r.line_mode : 0;
    // 255 stands for filled areas and becomes -1, 0 to 127 are kept, and 128 to 254 fall back to
    // plain lines.
    o.point_style = r.point_style == 255 ? -1 : r.point_style <= 127 ? r.point_style : 0;
    // Keeps the three known flags (1, 2 and 4) and drops higher bits: 13 becomes 5.
    o.layout_flags = r.layout_flags & 7;
    o.labels_between = r.labels_between != 0;
    o.fixed_x_div = r.fixed_x_div != 0;
    o.hide_empty = r.hide_empty != 0;
    // The order must match that of the stored texts: title, footer, stamp.
    std::string *text[GRAPH_TEXT_LINES] = {&o.title, &o.footer, &o.stamp};
    // Null texts or a short list leave the remaining ones empty, and extra texts are ignored.
    for (int k = 0; texts && k < GRAPH_TEXT_LINES && (size_t)k < texts->size(); k++) *text[k] = (*texts)[(size_t)k];
    return o;
}

namespace {

// Faces named by records live as long as the program: looks point at them.
const char *kept_face(const std::string &face) {
    // A set's elements do not move when others are added, so the pointers handed out stay valid.
    // The same face yields the same pointer, and the set grows only with new names.
    static std::mutex lock;
    static std::set<std::string> faces;
    std::lock_guard<std::mutex> hold(lock);
    return faces.insert(face).first->c_str();
}

}  // namespace

// Overlays the record's fonts on a copy of base, and what a font leaves unset stays as base has
// it. The fonts must be count blocks of TOOL_FONT_BYTES in a row.
Graph_look look_with_fonts(const Graph_look &base, const uint8_t *fonts, int count) {
    Graph_look look = base;
    // Fonts beyond those the look has room for are ignored.
    count = std::min(count, (int)(sizeof look.fonts / sizeof look.fonts[0]));
    for (int k = 0; k < count; k++) {
        Tool_font f;
        // Copied out because the bytes of a record need not be aligned for a Tool_font.
        memcpy(&f, fonts + (size_t)k * TOOL_FONT_BYTES, sizeof f);
        if (f.point_size > 0) look.fonts[k] = Draw_font{f.point_size, (f.style & 1) != 0};
        if (k > 0) continue;
        // The colour is taken from the first font even when that font has no size.
        look.text = (COLORREF)(f.colour & 0xFFFFFF);
        // A face name that fills its whole field has no terminating zero, so its length is bounded
        // by the field.
        const std::string face(f.face, strnlen(f.face, sizeof f.face));
        if (!face.empty()) look.face = kept_face(face);
    }
    return look;
}

Graph_look bar_look_of(const std::vector<uint8_t> *record) {
    Bar_record r = record_or_defaults<Bar_record>(TYPE_BAR, record);
    // The record keeps the two fonts as separate fields, so they are gathered into one block for
    // look_with_fonts to step through.
    uint8_t fonts[2][TOOL_FONT_BYTES];
    memcpy(fonts[0], r.font, TOOL_FONT_BYTES);
    memcpy(fonts[1], r.small_font, TOOL_FONT_BYTES);
    return look_with_fonts(default_graph_look(), fonts[0], 2);
}

Graph_look strip_look_of(const std::vector<uint8_t> *record) {
    Strip_record r = record_or_defaults<Strip_record>(TYPE_STRIP, record);
    return look_with_fonts(default_graph_look(), r.fonts[0], 3);
}

Graph_look sens_look_of(const std::vector<uint8_t> *record) {
    Sens_record r = record_or_defaults<Sens_record>(TYPE_SENS, record);
    return look_with_fonts(default_graph_look(), r.fonts[0], 3);
}

Graph_look gantt_look_of(const std::vector<uint8_t> *record) {
    Gantt_record r = record_or_defaults<Gantt_record>(TYPE_GANTT, record);
    return look_with_fonts(default_graph_look(), r.font, 1);
}

Graph_look graph_look_of(const std::vector<uint8_t> *record) {
    Graph_record r = record_or_defaults<Graph_record>(TYPE_GRAPH, record);
    return look_with_fonts(default_graph_look(), r.fonts[0], 6);
}

// Starts from the tree's own base look, not the default one the other tools use. Points must have
// room for TREE_FONTS sizes.
Graph_look tree_look_of(const std::vector<uint8_t> *record, int points[TREE_FONTS]) {
    Tree_record r = record_or_defaults<Tree_record>(TYPE_TREE, record);
    Graph_look look = look_with_fonts(tree_look(), r.fonts[0], TREE_FONTS);
    // Read from the finished look, not the record, so a font stored without a size reports the
    // size of the base look.
    for (int k = 0; k < TREE_FONTS; k++) points[k] = look.fonts[k].points;
    return look;
}
