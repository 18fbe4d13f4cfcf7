// The quick graph: a small line graph of x and y values in a rectangle with
// optional bound labels (application screens and the little table), worked
// out as plain numbers; the window code draws what the plan says.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "shell/text_forms.h"

struct LilGraph {
    Font_desc font;                 // font of the bound labels
    int32_t left, top, right, bottom;
    float x_min, x_max, y_min, y_max;
    int16_t count;                  // points held by the caller's arrays
    uint8_t fixed_x_min, fixed_x_max, fixed_y_min, fixed_y_max;
    uint8_t x_labels, y_labels;
    uint8_t in_place;               // the little table ignores focus, keys and clicks
    uint8_t x_plain_format, y_plain_format;
};

struct Quick_label {
    std::string text;
    int x, y;
};

struct Quick_graph_plan {
    bool draw = false;              // false: nothing is drawn at all
    bool axes = false;              // the axes and the line are drawn
    float x_min = 0, x_max = 0, y_min = 0, y_max = 0;
    int axis_x = 0, axis_y = 0;     // the y axis' x and the x axis' y
    std::vector<Quick_label> labels;
    std::vector<std::pair<int, int>> points;
};

// Measures a label: its width in pixels; the text height is that of "W".
using Text_width = std::function<int(const std::string &)>;

Quick_graph_plan quickgraph_plan(const LilGraph &graph, const float *x, const float *y, int count,
                                 const Text_width &width_of, int text_height);
