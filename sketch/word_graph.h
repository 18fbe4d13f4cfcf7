// Small behaviour graphs drawn inside variable words during live
// simulation: the range a graph is drawn over (remembered per element so
// that the scale only moves when the values leave it) and the graph itself.
#pragma once

#include <stdint.h>

#include <map>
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
// The range of series (NA values skipped) against the remembered one, which
// it updates; slider_min and slider_max are the variable's slider limits
// (NA without; with_symbol false when there is no variable).
Word_graph_scale word_graph_scale(const std::vector<float> &series, Word_graph_range &memory,
                                  const Word_graph_options &options, bool with_symbol, float slider_min,
                                  float slider_max);

// The curve's device points for series with the given range in the device
// rectangle: NA values are passed over, the curve ends at the first value
// outside the rectangle, and the points that fall in one pixel column are
// cut to the column's first, lowest, highest and last (in their order), so
// a long series costs a few points per column and draws the same pixels.
std::vector<POINT> word_graph_points(const std::vector<float> &series, float low, float high, int left, int top,
                                     int right, int bottom);

// Draws series (evenly spaced over the run) in the device rectangle: a tint
// when the range moved, the axes and the curve in colour.
void draw_word_graph(HDC dc, const std::vector<float> &series, Word_graph_range &memory,
                     const Word_graph_options &options, bool with_symbol, float slider_min, float slider_max,
                     int left, int top, int right, int bottom, uint32_t colour);

// The graph of a hover tip: the same graph with the element's name on top,
// its range at the left and the times it runs over (start, end; equal:
// unknown, not shown) below.
void draw_labelled_word_graph(HDC dc, const char *name, const std::vector<float> &series, Word_graph_range &memory,
                              const Word_graph_options &options, bool with_symbol, float slider_min,
                              float slider_max, int left, int top, int right, int bottom, uint32_t colour,
                              float start, float end);

// The graphs a sketch shows: each word's series by symbol index, and the
// ranges remembered by symbol index; start and end: the times the series
// run over (equal when unknown).
struct Word_graphs {
    std::map<uint32_t, std::vector<float>> series;
    std::map<uint32_t, Word_graph_range> memory;
    Word_graph_options options;
    float start = 0, end = 0;
};
