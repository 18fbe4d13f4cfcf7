// Pieces the bar, Gantt, strip and sensitivity drawings share.
#include "tools/graphic/chart_parts.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "runtime/globals.h"
#include "runtime/numtext.h"
#include "tools/graphic/graph.h"

// Stateless helpers that give charts their pixel lengths, text widths, axis numbers and window
// size; 1 cm, 37.79 pixels, comes out as 37.
int cm_pixels(double centimetres) { return (int)(centimetres * 96.0 / 2.54); }

int widest_text(const Text_measure &m, int font, const std::vector<std::string> &texts) {
    int w = 0;
    for (const std::string &t : texts) w = std::max(w, m.text_width(font, t.c_str()));
    return w;
}

std::string axis_number(double v) {
    // The test v != v holds only for NaN, which would otherwise go to _pretty_num.
    if (v >= 999.99 || v != v) {
        char buf[64];
        snprintf(buf, sizeof buf, "%4.0f", v);
        return buf;
    }
    return _pretty_num(v, 1, nullptr);
}

bool usable_value(float v) { return !value_is_na(v) && std::isfinite(v); }

void chart_window_size(int wanted_w, int wanted_h, int room_w, int room_h, int *width, int *height) {
    int graph_w = 0, graph_h = 0;
    set_graph_size(-1, 0, 0, false, 0, 0, &graph_w, &graph_h);
    *width = std::max(wanted_w, graph_w);
    *height = std::max(wanted_h, graph_h);
    // The room is applied last, so it beats both sizes: wanted 300, default 500 and room 400 give
    // 400.
    if (room_w > 0) *width = std::min(*width, room_w);
    if (room_h > 0) *height = std::min(*height, room_h);
}
