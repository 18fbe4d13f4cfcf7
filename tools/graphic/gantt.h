// The Gantt chart: for every element of a variable the periods in which it
// lies above a threshold, as bars over time, one lane per run. Periods are
// found in plain series, rows sorted, and the chart laid out and drawn into
// the display list.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/graphic/display_list.h"

enum Gantt_sort : int { GANTT_BY_LATEST_END = 657, GANTT_ELEMENT_ORDER = 658, GANTT_BY_EARLIEST_START = 659 };

struct Gantt_options {
    float threshold = 0;
    int sort_order = GANTT_ELEMENT_ORDER;
    bool separate_bars = false;
};

// A period of a series above the threshold, in times.
struct Gantt_period {
    double start, end;
};
// The periods of a series (n points, times ascending) within the range:
// scanning from the last time not after t_min, each period opens at a point
// above the threshold and closes at the next point at or below it; one that
// closes after t_max, or never, stays open up to the last saved time.
std::vector<Gantt_period> gantt_periods(const float *times, const float *values, int n, double t_min, double t_max,
                                        float threshold);

struct Gantt_bar {
    int16_t start, end;  // 0..10000 of the time range
};
struct Gantt_row {
    std::string label;
    std::vector<std::vector<Gantt_bar>> runs;  // per run its bars
};
struct Gantt_chart {
    std::string title, var_label, x_label = "Time";
    std::string x_var = "Time";  // the time base its times are in
    std::vector<std::string> run_names;
    double t_min = 0, t_max = 100;
    int x_div = 10;  // below 1 drawn as 1
    std::vector<Gantt_row> rows;
};
// The bars of a run's periods: positions of the time range, truncated,
// clamped to 0..10000; one bar from the first start to the last end unless
// separate.
std::vector<Gantt_bar> gantt_bars(const std::vector<Gantt_period> &periods, double t_min, double t_max,
                                  bool separate);
// Sorts the rows by the option's order (stable for equal keys): by the
// earliest first-bar start (rows without bars last), or by the latest
// last-bar end (rows without bars first).
void gantt_sort_rows(std::vector<Gantt_row> *rows, int sort_order);

// Where the parts of the chart lie in a drawing of width x height; fits is
// false when the rows' texts do not fit into the height.
struct Gantt_layout {
    bool fits = false;
    int left = 0, right = 0, top = 0, bottom = 0;
    double stretch = 1;
    int row = 0, gap = 0, lane = 0, thickness = 0;
};
void gantt_layout(const Gantt_chart &c, const Text_measure &m, int width, int height, Gantt_layout *out);
// The size the chart wants (width fixed, height from its rows), within
// max_w x max_h.
void gantt_wanted_size(const Gantt_chart &c, const Text_measure &m, int max_w, int max_h, int *width, int *height);
// The size its window opens at (and its picture is drawn at): the wanted
// size, at least the graph's default size, within the room (0: no limit).
void gantt_window_size(const Gantt_chart &c, const Text_measure &m, int room_w, int room_h, int *width, int *height);
void gantt_draw(const Gantt_chart &c, const Text_measure &m, int width, int height, Display_list *out);
