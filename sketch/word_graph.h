// Small behaviour graphs drawn inside variable words during live
// simulation: the range a graph is drawn over (remembered per element so
// that the scale only moves when the values leave it) and the graph itself.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "winapi/winapi.h"

// The curve's colour (the first plot colour, blue).
constexpr uint32_t WORD_GRAPH_COLOUR = 0x00FF0000;

struct Word_graph_options {
    int range_mode = 0;        // -1 forget the range each time, 0 adapt, other keep a valid one
    bool tint = false;         // tint the graph when its range changes
    bool include_zero = false;
    float margin = 1.0f;       // above 1: room around the values
};
// A remembered range (both 0 until first used).
struct Word_graph_range {
    float minimum = 0, maximum = 0;
};
enum : int { GRAPH_RANGE_KEPT = 0, GRAPH_RANGE_GREW = 1, GRAPH_RANGE_SHRANK = 2 };
struct Word_graph_scale {
    bool drawn = false;        // the series had data
    float low = 0, high = 0;   // the range drawn over
    int tint = GRAPH_RANGE_KEPT;
};
// One run's curve in a word: its values at its times (NA: no value) in a
// plot colour.
struct Word_curve {
    std::vector<float> times, values;
    uint32_t colour = WORD_GRAPH_COLOUR;
    bool operator==(const Word_curve &o) const { return times == o.times && values == o.values && colour == o.colour; }
    bool operator!=(const Word_curve &o) const { return !(*this == o); }
};
// The curves of one word in the order they are drawn: the kept runs, the
// current run last so that it stands over them.
using Word_curves = std::vector<Word_curve>;

// The range of the curves' values from start to end (NA values and times
// outside skipped) against the remembered one, which it updates;
// slider_min and slider_max are the variable's slider limits (NA without;
// with_symbol false when there is no variable). Nothing is drawn when no
// curve has two points or the end is not after the start.
Word_graph_scale word_graph_scale(const Word_curves &curves, float start, float end, Word_graph_range &memory,
                                  const Word_graph_options &options, bool with_symbol, float slider_min,
                                  float slider_max);

// The device points of a curve whose values lie at the given times, drawn
// from start to end in the device rectangle with the value range low to
// high: values before start and NA values are passed over, the curve stops
// after end and ends at the first value outside the rectangle (then
// *ended_outside is set), and the points that fall in one pixel column are
// cut to the column's first, lowest, highest and last (in their order), so
// a long series costs a few points per column and draws the same pixels.
std::vector<POINT> word_graph_points(const std::vector<float> &times, const std::vector<float> &values, float start,
                                     float end, float low, float high, int left, int top, int right, int bottom,
                                     bool *ended_outside = nullptr);
// The same for a series spaced evenly over the rectangle's width.
std::vector<POINT> word_graph_points(const std::vector<float> &series, float low, float high, int left, int top,
                                     int right, int bottom);

// Draws the curves from start to end in the device rectangle: a tint when
// the range moved, the axes, then each curve in its colour. A point that
// falls outside the rectangle ends the drawing.
void draw_word_graph(HDC dc, const Word_curves &curves, float start, float end, Word_graph_range &memory,
                     const Word_graph_options &options, bool with_symbol, float slider_min, float slider_max,
                     int left, int top, int right, int bottom);

// The graph of a hover tip: the same graph with the element's name on top,
// its range at the left and the times it runs over below.
void draw_labelled_word_graph(HDC dc, const char *name, const Word_curves &curves, float start, float end,
                              Word_graph_range &memory, const Word_graph_options &options, bool with_symbol,
                              float slider_min, float slider_max, int left, int top, int right, int bottom);

// The plot colour of the run at place r of the runs list when it is kept
// under the current run: the graph colours after the first in turn (the
// current run is drawn in the first, WORD_GRAPH_COLOUR).
uint32_t word_graph_run_colour(int r);

// The colour of a live run's curve before the last re-run (grey).
constexpr uint32_t WORD_GRAPH_COMPARE_COLOUR = 0x00A0A0A0;

// The graphs a sketch shows: each word's curves by symbol index, and the
// ranges remembered by symbol index; start and end: the times the graphs
// run over.
struct Word_graphs {
    std::map<uint32_t, Word_curves> curves;
    std::map<uint32_t, Word_graph_range> memory;
    Word_graph_options options;
    float start = 0, end = 0;
};
