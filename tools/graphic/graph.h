// The graph tool's logic without a window: the graph part (lines, scales,
// x range and divisions), filling it from runs (values, cumulative and
// stacked modes, scale fitting, x divisions, date labels, mapping into
// plot positions), and drawing it into a display list (layout, ticks,
// labels, legend). The window, printing and picture export replay the
// display list on their device.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "tools/graphic/display_list.h"
#include "tools/graphic/strip_graph.h"
#include "tools/text/time_labels.h"

// Unset range ends: fitted from the values.
constexpr double GRAPH_UNSET_LOW = 3.4028234663852886e38;    // as a lower end
constexpr double GRAPH_UNSET_HIGH = -3.4028234663852886e38;  // as an upper end
constexpr int GRAPH_MAX_LINES = 16;
// Line modes of bars shown as a graph: the bars' categories along the x
// axis at their x values, or counted from 1.
constexpr int GRAPH_BARS_BY_VALUE = 3;
constexpr int GRAPH_BARS_BY_INDEX = 4;

// Messages of the graph values.
// 720 (level 8, "%s")  stacked lines of one scale do not share their times
// 722 (level 7, "%d")  more lines than a graph shows
constexpr int MSG_GRAPH_STACK_MISMATCH = 720;
constexpr int MSG_GRAPH_TOO_MANY = 722;

// The run handle of the simulation under way: its lines read the values
// saved so far and follow the run.
constexpr int GRAPH_LIVE_RUN = -2;

// The spread of a sensitivity run drawn behind a line of that run: its
// confidence bands, or every simulation as a line, and the simulations'
// mean; mapped into plot positions as the sensitivity graph maps them.
struct Graph_spread {
    std::vector<std::vector<float>> sims;  // each simulation's values at the line's times
    int n_bands = 0;                        // 0: every simulation as a line
    int band_pct[STRIP_MAX_BANDS] = {};     // tenths of a percent, ascending
    uint32_t band_colour[STRIP_MAX_BANDS] = {};
    uint32_t lines_colour = 0, mean_colour = 0;
    bool mean = false;
    int mean_width = 1;
    Plot_points rows;  // row 0 the line, 1 the mean, then the bands' edges or the simulations
    int n_rows = 0;    // bands or simulations mapped; 0 nothing to draw
};

struct Graph_line {
    std::string title;          // legend title: "element : run"
    std::string var;            // variable element name
    int run = -1;               // run handle; -1 no source, GRAPH_LIVE_RUN the run under way
    int live_slot = 0;          // value slot + 1 of the element in the run under way, 0 not live
    bool given = false;         // values and times handed over, not read
    std::vector<float> values;  // as read (then cumulated or stacked)
    std::vector<float> times;
    std::vector<int16_t> xs, ys;  // plot positions 0..10000
    // How the line is drawn: an own colour (0x00BBGGRR, -1 the plot colour
    // of its index), the pen width (negative: a dash pattern), and the
    // marker code and size when the graph draws markers (0: the default).
    int32_t colour = -1;
    int width = 1;
    int marker = 0, marker_size = 0;
    std::shared_ptr<Graph_spread> spread;  // none: a plain line
};

struct Graph_scale {
    double y_min = GRAPH_UNSET_LOW, y_max = GRAPH_UNSET_HIGH;
    std::string units;
    int n_lines = 0;
};

// Options the graph reads from the settings (the control panel and the
// scaling page); the defaults are a plain time graph.
struct Graph_settings {
    bool has_axis = false;          // the model's time axis is known
    double axis_start = 0, axis_end = 0, axis_current = 0;
    int raw_scaling = 0;            // non-zero: scales are not rounded
    int reference_bits = 0;         // 1 zero line, 2 line at 1, 4 current time mark
    float max_x_gap = 0;
    int graph_div[2] = {5, 10};     // y divisions, x divisions
    bool zoom_pending = false;      // one-shot y range for the first scale
    float zoom_y_min = 0, zoom_y_max = 0;
    // Times shown as dates of the model's calendar, in the date format
    // (empty: "DD NNN YYYY").
    bool dates = false;
    Model_calendar calendar{};
    std::string date_format;
    // The time base the times are read in (empty: Time), its value at TIME
    // 0 and units per unit of TIME; the axis's times above are in its units.
    std::string time_base;
    double base_a = 0, base_b = 1;
    // The axis's times in the units of another time base (named, with its
    // value at TIME 0 and units per unit of TIME).
    Graph_settings in_base(const std::string &name, double value_a, double value_b) const;
    // The date of a time in the units of the time base.
    std::string date_of(double time) const;
    // The name values are read against (null: Time).
    const char *time_name() const { return time_base.empty() ? nullptr : time_base.c_str(); }
    // The name of the variable across a time axis.
    std::string axis_name() const { return time_base.empty() ? std::string("Time") : time_base; }
};

struct Graph_part {
    std::string title, x_label, x_var;
    std::string footer, stamp;  // printed only: at the lower left, across the graph; empty none
    std::vector<std::string> x_custom_texts;  // date labels (x_div + 1), or custom labels at x_custom_pos
    std::vector<int> x_custom_pos;            // custom x labels: 0..10000 from the left
    std::vector<std::string> y_custom_texts;  // custom y labels at y_custom_pos
    std::vector<int> y_custom_pos;            // 0..10000 from the top
    double x_min = GRAPH_UNSET_LOW, x_max = GRAPH_UNSET_HIGH;
    int x_div = -1;                 // -1 automatic
    int y_div = 5;
    int zero_line = 0, one_line = 0, time_mark = 0;
    int max_gap = 0;
    int line_mode = 0;              // 0 plain, 1 cumulative, 2 stacked; bars shown as a graph below
    int point_style = 0;            // 0 lines, 1..127 markers, -1 (255) filled areas
    int stack_limit = 0;
    int layout_flags = 0;           // 1 no legend, 2 no title, 4 no x-axis label
    // Which ends may grow while a run is followed: 1 a scale's bottom, 2
    // its top, 4 the x range's left end, 8 its right end.
    int wip_flags = 0;
    // The points a live line may hold while a run is followed; a line that
    // fills them ends the following (0: no limit).
    int live_capacity = 0;
    bool labels_between = false;
    bool hide_empty = false;
    bool xy = false;                // x is a variable other than time
    // A time graph over a time base: its value at TIME 0 and units per
    // unit of TIME, for the times of the run under way, which come in TIME.
    double base_a = 0, base_b = 1;
    double in_base(double time) const { return base_a + base_b * time; }
    int n_empty = 0;
    std::vector<Graph_scale> scales;  // lines are ordered scale by scale
    std::vector<Graph_line> lines;
};

// Reads every line's values from its run (var_vals), applies the line
// mode, fits and rounds the scales and the x range, chooses the x
// divisions and date labels, and maps the lines into plot positions.
// Returns the number of lines that found data, 0 for none, -1 when stacked
// lines of a scale do not share their times (message 720).
int fill_graph_vals(Graph_part *graph, const Graph_settings &settings, int check_limit);
// Reads a live line's values saved so far by the run under way (its
// value slot found by name the first time; from_file: from the run's
// file), its times in the time base of the graph given; never fewer than
// it holds. False when it has none.
bool read_live_line(Graph_line *line, int from_file, const Graph_part *graph = nullptr);
// Reads a line from its run (or the run under way); false when it has no values.
bool read_graph_line(Graph_line *line, const Graph_part &graph);
// Maps the line's values into plot positions within the ranges.
void map_graph_line(Graph_line *line, const Graph_part &graph, const Graph_scale &scale);
// Maps the spread of a line (when it has one) within the ranges.
void map_graph_spread(Graph_line *line, const Graph_part &graph, const Graph_scale &scale);
// Widens each scale whose lines have spreads to hold the simulations'
// values within the x range, rounded outward, except the ends given
// (fixed_low, fixed_high per scale); maps the lines of a widened scale
// again and every spread.
void fit_graph_spreads(Graph_part *graph, const std::vector<bool> &fixed_low, const std::vector<bool> &fixed_high);

// A custom axis label text: fields "value=label" separated by '?'. Gives
// the axis its range (the smallest to the largest value), its divisions
// (the number of fields) and texts at their positions; fewer than two
// fields, or no span, leave the graph as it is. A y axis so labelled has one
// scale and is never rounded.
void read_cust_xy_labels(Graph_part *graph, const char *text, int is_x);
// The automatic number of x divisions of a range (fallback: the second
// GraphDiv value for a span of 10000 or more, or an empty range).
int graph_x_divisions(double x_min, double x_max, int fallback);

// Fonts of a graph, in the order of the graph options.
enum : int {
    GRAPH_FONT_LEGEND_LARGE = 0, GRAPH_FONT_LEGEND_MEDIUM = 1, GRAPH_FONT_LEGEND_SMALL = 2,
    GRAPH_FONT_TITLE = 3, GRAPH_FONT_AXIS = 4, GRAPH_FONT_STAMP = 5,
};

// Where the parts of a graph lie in a drawing of width x height.
struct Graph_layout {
    int top = 0, bottom = 0, left = 0, right = 0;   // the plot
    int legend_font = -1;                            // -1 no legend
    int legend_rows = 0, legend_columns = 0;
    int label_step_x = 1, label_step_y = 1, row_pitch = 0;
    int units_column = 0;                            // with several scales: their units, left of the plot
    std::vector<std::string> x_texts;               // x_div + 1
    std::vector<std::vector<std::string>> y_texts;  // per scale, top down, y_div + 1 (empty: not labelled)
};
// Data kept with the clickable texts of a graph: the title, the x-axis
// label; legend entries keep the number of their legend font (0..2).
enum : int { GRAPH_HOT_TITLE = 3, GRAPH_HOT_X_LABEL = 4 };
// The layout of a filled graph; divisions below 1 count as 1.
void graph_layout(const Graph_part &graph, const Text_measure &m, int width, int height, Graph_layout *out);
// Draws the whole graph into the display list (which gets the size).
void graph_draw(const Graph_part &graph, const Text_measure &m, int width, int height, Display_list *out);

// ------------------------------------------------------------ building a graph
// A variable the graph shows: its name, its units text and its element
// names (one line per element and run).
struct Graph_variable {
    std::string name, units;
    std::vector<std::string> elements;
};
// Option bits of the variables chosen (var_flags).
enum : int { GRAPH_ALL_VARIABLES = 2, GRAPH_SCALE_EACH = 4, GRAPH_SCALE_ONE = 8 };
// Reorders the variables of a view so that each variable whose units text
// is not empty and equals (ignoring case) that of an earlier variable moves
// directly behind the last variable of that group (not with one scale per
// variable or one for all).
void order_graph_variables(std::vector<Graph_variable> *variables, int var_flags);
// Lines and scales of the graph: for each variable, each element and each
// run a line titled "element : run"; a new scale at each change of variable
// unless the units text (not empty) is that of the variable before, all in
// one scale with GRAPH_SCALE_ONE, one each with GRAPH_SCALE_EACH.
void build_graph_lines(Graph_part *graph, const std::vector<Graph_variable> &variables, int var_flags,
                       const std::vector<int> &runs, const std::vector<std::string> &run_names);
// The drawing size of a size code (0 custom width and height in inches, or
// centimetres; 1 small, 2 medium, 3 large, 4 poster) in pixels.
void set_graph_size(int size_code, double width, double height, bool centimetres, int dpi_x, int dpi_y, int *w_px,
                    int *h_px);

// ------------------------------------------------------------ bars as a graph
struct Bar_part;
// Bars that cannot be laid out legibly shown as a graph, titled title: a
// line of markers per run over the bar groups, which stand along the x
// axis at their x values (the positions of elements in the range x_name)
// or, without, counted from 1; the categories label the ticks; one scale,
// the bars' value axis, in units. x_name names the axis and its variable
// (empty: the title).
void bar_as_graph(const Bar_part &bars, const std::string &title, const std::string &x_name,
                  const std::vector<double> *x_values, const std::string &units, int y_div, Graph_part *out);
