// Bar graphs: the values of a variable's elements at one time as bar
// groups (one bar per run), bars over the saved times, and histograms of a
// variable's values over time, over the simulations of a sensitivity run
// or over its elements. The bars are computed from plain values into
// heights on a fixed 0..10000 axis; the layout and drawing put them into
// the display list, vertically or horizontally.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/graphic/display_list.h"

enum Bar_histogram : int { BAR_NO_HISTOGRAM = 0, BAR_HIST_TIME = 1, BAR_HIST_SENS = 2, BAR_HIST_ELEMENTS = 3 };
constexpr double BAR_UNSET_LOW = 3.4028234663852886e38;
constexpr double BAR_UNSET_HIGH = -3.4028234663852886e38;

struct Bar_options {
    float fixed_time = 0;
    float hist_min, hist_max, freq_min, freq_max;  // NA: from the data
    int bins = 10;
    int time_choice = 2;  // 0 axis start, 1 axis end, 2 selected time, 3 fixed_time, 5 every saved time
    bool horizontal = false;
    int histogram = BAR_NO_HISTOGRAM;
    bool no_outliers = false, relative = false, cumulative = false;
    int sort = 0;  // bar groups by run |sort| ascending (> 0) or descending (< 0)
    Bar_options();
};

struct Bar_part {
    double scale_min = BAR_UNSET_LOW, scale_max = BAR_UNSET_HIGH;
    float freq_min, freq_max;
    std::vector<std::string> run_names, labels;
    std::string title;
    std::vector<int16_t> heights;  // group-major, n_runs per group
    int n_runs = 0, value_div = 5, bins = 10, n_bars = 0;
    // A second list (custom bar graphs' OVAR), drawn leftward from a
    // mirrored plot beside horizontal bars, the category labels between.
    std::vector<int16_t> second_heights;
    int n_second_bars = 0;
    std::string second_subtitle;
    bool horizontal = false, no_outliers = false, relative = false, cumulative = false;
    int histogram = BAR_NO_HISTOGRAM;
    bool widen = false;
    // While the bars follow the run under way: per bar (ordered as
    // heights) the value slot + 1 of its element in that run, 0 for a bar
    // of a stored run; empty when nothing follows.
    std::vector<int32_t> live_slots;
    // The time of the bars of one time (entry k for bar group k, else the
    // first): the live refresh picks its values there.
    std::vector<float> times;
    Bar_part();
};

// Bars of one time: values[group][run] (NA no bar). Fits the value axis
// (unset ends from the values, widened to good values), sorts the groups
// by a run's values when sort is not 0 (NA lowest, equal keys keep their
// order) and computes the heights. slots (or null): the value slots of
// bars that follow the run under way, [group][run] as values.
void bar_single_time(Bar_part *b, std::vector<std::vector<float>> values, std::vector<std::string> labels, int sort,
                     const std::vector<std::vector<int32_t>> *slots = nullptr);
// A histogram of each run's sample: the value range (given ends, or from
// the data set on whole steps), counting into bins with a below-range and
// an above-range bar (left out when empty or with no_outliers), labels,
// running totals, relative shares and the count axis.
void bar_histogram(Bar_part *b, const std::vector<std::vector<float>> &samples);
// Bars over time: the groups are the first run's times; each run's value
// fills a group when its next time falls before the group's time (less
// half the smallest step h).
void bar_over_time(Bar_part *b, const std::vector<std::vector<float>> &times,
                   const std::vector<std::vector<float>> &values, double h);

// The heights of the following bars from the run's current values
// (value_of(slot) for a slot of live_slots; NA gives no bar). A value
// below the axis, or above it when the axis may widen, widens the axis to
// good values and the other bars keep the values they showed. True when
// the axis changed.
bool bar_live_heights(Bar_part *b, const std::function<float(int slot)> &value_of);

// The live refresh: each bar with a live slot takes, from points(slot,
// &times, &values) (the live run's series of that slot), the value of its
// latest point whose time less half the mean spacing lies before the
// bar's time; the only point of a one-point series. A series with no
// points leaves the bar as it is; NA or a value below the axis gives no
// bar, one above it a full bar. The axis stays.
void bar_live_refresh(Bar_part *b, const std::function<int(int slot, std::vector<float> *times,
                                                             std::vector<float> *values)> &points);

// The histogram's value range on whole steps: the centre rounded to the
// step, bins/2 steps below and (bins+1)/2 above.
void bar_histogram_range(double *lo, double *hi, int bins);

// Layout of a bar graph in a drawing: the font (0 main, 1 small) and the
// compression factors; fits is false when the wanted minimum is not met.
struct Bar_layout {
    int font = 0;
    double x_scale = 1, y_scale = 1;
    bool fits = true;
    int wanted_w = 0, wanted_h = 0;
};
// The layout in one font for a drawing of width x height.
void bar_scaling(const Bar_part &b, const Text_measure &m, int font, int width, int height, Bar_layout *out);
// True when the bars can be laid out legibly in width x height, with the
// main font or the small one.
bool bar_fits(const Bar_part &b, const Text_measure &m, int width, int height);
// The size the bars want on screen with the main font.
void bar_wanted_size(const Bar_part &b, const Text_measure &m, int *width, int *height);
// The size of a bar graph's window: the wanted size, at least 10 cm wide
// and wide enough for the title and the run legend, within the room
// avail_w x avail_h (0: no limit).
void bar_window_size(const Bar_part &b, const Text_measure &m, int avail_w, int avail_h, int *width, int *height);
// Lays out (main font, or the small one when it does not fit or the
// factors fall below 0.5) and draws the legend, title, plot, numbers,
// labels, zero line and bars.
void bar_draw(const Bar_part &b, const Text_measure &m, int width, int height, Display_list *out);
