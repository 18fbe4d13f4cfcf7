// Windows of stacked graphs that share one x axis: the strip graphs of a
// variable and its causes (with the constants listed under them) and the
// sensitivity graphs (confidence bands or every simulation as a line,
// the mean, the base run and other runs over them). One window part, one
// planning of how many windows the graphs need, one scaling that falls
// back to smaller fonts, and one drawing into the display list.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/graphic/display_list.h"

constexpr int STRIP_MAX_BANDS = 8;

// One run's line in a graph: x positions and rows of y positions (0..10000
// of the plot, y from the top), `count` points per row. Rows of the base
// run with sensitivity data: 0 the base run, 1 the mean, then per band its
// lower and upper boundary (bands) or one row per simulation (lines).
struct Plot_points {
    std::vector<int16_t> xs, rows;
    int count = 0;
    const int16_t *row(int k) const { return rows.data() + (size_t)k * (size_t)count; }
};

// The points (times and values) of a value slot in the live simulation's
// run, as the live value cache gives them; their number.
using Live_points = std::function<int(int slot, std::vector<float> *times, std::vector<float> *values)>;

struct Strip_graph {
    std::string name, comment;
    float y_min = 0, y_max = 100;
    int zero_line = 0, one_line = 0;  // 0..10000 from the top; 0 none
    std::vector<Plot_points> runs;    // one per run
    int sens_rows = 0;                // simulations (lines) or bands held by run 0; 0 no sensitivity data
    std::vector<int32_t> live_slots;  // per run: value slot + 1 followed in live simulation, 0 none
};

struct Strip_constant {
    std::string name, comment;
    std::vector<float> values;  // one per run; NA when a run has none
};

struct Strip_window {
    std::vector<std::string> run_names;
    std::string x_name = "Time", x_label = "Time";
    std::vector<std::string> date_labels;  // x_div + 1 texts, or none for numbers
    float x_start = 0, x_end = 100;
    std::vector<Strip_graph> graphs;
    std::vector<Strip_constant> consts;
    int graph_width = 60, graph_height = 25;  // millimetres
    int y_div = 5, x_div = 10;                // divisions below 1 draw as 1
    int max_gap = 0, mark_pos = 0;
    bool dots = false, show_comments = false;
    // Sensitivity windows.
    bool sensitivity = false;
    int n_bands = 0;  // bands used (ascending widths); 0 lines mode
    int band_pct[STRIP_MAX_BANDS] = {};
    uint32_t band_colour[STRIP_MAX_BANDS] = {};
    uint32_t lines_colour = 0, mean_colour = 0;
    bool show_mean = false, hide_base = false;
};

// The size a window asks for and the compression that the size given
// leaves: the font chosen (0 largest .. 2 smallest), the scale factors
// and the pixel height of one graph.
struct Strip_scaling {
    int font = 0;
    double x_scale = 1, y_scale = 1;
    int needed_width = 0, needed_height = 0;
    int graph_pixels = 0, width_pixels = 0;
};
// Lays the window out for a drawing of width x height (remembered_height:
// the pixel height of one graph as last seen, 0 for the options' height):
// falls back to the next smaller font while the vertical factor is below
// 0.6. A window whose graphs leave no room gets a factor of 0.
void strip_scaling(const Strip_window &w, const Text_measure &m, int width, int height, int remembered_height,
                   Strip_scaling *out);
// The size the window wants with its largest font, within max_w x max_h.
void strip_wanted_size(const Strip_window &w, const Text_measure &m, int max_w, int max_h, int *width, int *height);
// The size a strip or sensitivity window opens at: what it wants, and at
// least the graph tool's default size, so that the plots, the legend and
// the title strip have room; within room_w x room_h (0: no limit).
void strip_window_size(const Strip_window &w, const Text_measure &m, int room_w, int room_h, int *width, int *height);
// Draws the window (run legend, band legend, graphs, x axis, constants).
void strip_draw(const Strip_window &w, const Text_measure &m, int width, int height, Display_list *out);

// A band between its lower and upper rows of p (filled, held inside the
// box L..R x T..B), and a row of p drawn as a line held inside the box.
void draw_band(Display_list *out, int colour, int L, int T, int R, int B, const Plot_points &p, int lower_row);
void draw_row(Display_list *out, int colour, int width, int L, int T, int R, int B, const Plot_points &p, int row,
              int gap, std::vector<int16_t> *scratch);
// The spread of a sensitivity run behind its base line, from the rows of
// p as _get_sens_lines_percentiles lays them out: the n_bands bands (the
// widest first, each in its colour) or, without bands, the n_rows
// simulations as lines in lines_colour.
void draw_sens_spread(Display_list *out, const Plot_points &p, int n_rows, int n_bands, const uint32_t *band_colour,
                      uint32_t lines_colour, int L, int T, int R, int B);

// ------------------------------------------------------------ planning
// How many graphs, constants and lookups each window of a list takes.
struct Strip_plan_window {
    int graphs = 0, consts = 0, lookups = 0;
};
enum Plan_answer { PLAN_YES, PLAN_NO, PLAN_CANCEL };
// Spreads ng graphs, nc constants and nl lookups over windows: one window
// for everything when `fits` and ng <= max_graphs; otherwise windows of at
// most max_graphs graphs, consts_per_window constants and max_graphs
// lookups, spread evenly. More windows than max_windows asks `ask` with
// their number: No keeps one window of each kind with the first ones,
// Cancel plans nothing. Limits below 1 count as 1.
std::vector<Strip_plan_window> plan_strip_windows(int ng, int nc, int nl, int max_graphs, int max_windows, bool fits,
                                                  int consts_per_window, const std::function<Plan_answer(int)> &ask);

// ------------------------------------------------------------ values
// A y range from the values of a graph: min and max of the values that are
// not NA (no value: 0..100); equal ends, or rounded scaling with more than
// one division, widen outward to good values.
void strip_y_range(double lo, double hi, bool any, bool raw_scaling, int y_div, float *y_min, float *y_max);
// The range a graph takes: the fixed one (minimum and maximum) when given,
// else strip_y_range of the values.
void strip_graph_range(const float *fixed_range, double lo, double hi, bool any, bool raw_scaling, int y_div,
                       float *y_min, float *y_max);
// Sets the zero and one lines of a graph from its y range (reference bits
// 1 zero line, 2 line at 1).
void strip_reference_lines(Strip_graph *g, int reference_bits);
// Maps a run's series into its record (points inside the box, a single
// point a flat line unless dots).
void strip_map_run(const float *xs, const float *ys, int n, double x_start, double x_end, const Strip_graph &g,
                   bool dots, Plot_points *out);

// What the x axis of strips shows: time, or each series' amplitude
// spectrum or autocorrelation.
enum : int { STRIP_X_TIME = 0, STRIP_X_SPECTRUM = 1, STRIP_X_AUTOCORR = 2 };
// A series of a strip as its spectrum or autocorrelation (x_kind) into xs
// and ys: the points from the first at or after axis_start up to the last
// at or before axis_end (NA left out); dt the run's save step (not above 0:
// 1), dt0 that of the window's first run. *x_end, 0 until the window's
// first run sets it: the spectrum's top frequency n/(2 (axis_end -
// axis_start)), the autocorrelation's largest lag. A spectrum point i of
// the N-point transform lies at i x_end/(N/2) dt0/dt; lag i at i dt, for
// lags up to max_lag. Non-finite results (a flat series' correlations)
// are left out.
void strip_transform(int x_kind, const float *times, const float *values, int n, double axis_start, double axis_end,
                     float dt, float dt0, float max_lag, bool remove_mean, float *x_end, std::vector<float> *xs,
                     std::vector<float> *ys);

// A sensitivity graph from values in memory: the base run's times and
// values (n), `sims` arrays of the simulations' values at the base run's
// times (one value each when per_sim is 1: a constant), and the other
// runs' series. Fits the y range over all of them (NA left out), or takes
// the range given (fixed_range: minimum and maximum, null none), then maps
// the base run with the bands (or the lines) and the other runs as lines.
struct Sens_series {
    const float *times = nullptr, *values = nullptr;
    int n = 0;
};
void sens_map_graph(const Strip_window &w, const Sens_series &base, const float *const *sims, int n_sims,
                    int per_sim, const std::vector<Sens_series> &others, bool raw_scaling, int reference_bits,
                    Strip_graph *g, const float *fixed_range = nullptr);
// Band widths of the options (tenths of a percent, 0 unused) with their
// colours: the used ones moved forward and sorted ascending, colours along.
int sens_sort_bands(const int *pct, const uint32_t *colour, int n, int *out_pct, uint32_t *out_colour);
