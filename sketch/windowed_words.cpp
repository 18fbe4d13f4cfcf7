// Windowed words' text, placement and vertical slider arithmetic.
#include "sketch/windowed_words.h"

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <mutex>

#include "sketch/sketch_layout.h"

namespace {

// The separator after the name: the first "," or "|" outside subscript
// brackets (the same rule as windowed_word_name); npos when none.
size_t separator_at(const std::string &text) {
    // Round and square brackets share one count, and an unmatched closing one leaves it at 0. In
    // "stock[a,b],0,50" the comma at 7 is skipped at depth 1 and index 10 is returned.
    int depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '[' || c == '(') depth++;
        if ((c == ']' || c == ')') && depth > 0) depth--;
        if (depth == 0 && (c == ',' || c == '|')) return i;
    }
    return std::string::npos;
}

// Only spaces are removed, so tabs stay; text made up of nothing but spaces gives an empty string.
std::string trimmed(const std::string &s) {
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::mutex Place_mutex;
// Guarded by Place_mutex; -1 in both the width and the height means that no place is pending.
int Pending[4] = {0, 0, -1, -1};

double clamp_range(double v, double minimum, double maximum) {
    if (maximum < minimum) std::swap(minimum, maximum);
    return std::max(minimum, std::min(maximum, v));
}

}  // namespace

Windowed_slider_text windowed_slider_text(const std::string &text) {
    Windowed_slider_text t;
    t.variable = windowed_word_name(text);
    size_t sep = separator_at(text);
    if (sep == std::string::npos) return t;
    // The fields start from the defaults and sscanf stops at the first number it cannot read.
    // After the name, "5,,2" gives n = 1: the minimum becomes 5, while the maximum and increment
    // keep their defaults.
    double v[3] = {t.minimum, t.maximum, t.increment};
    int n = sscanf(text.c_str() + sep + 1, "%lg,%lg,%lg", &v[0], &v[1], &v[2]);
    if (n >= 1) t.minimum = v[0];
    if (n >= 2) t.maximum = v[1];
    if (n >= 3) t.increment = v[2];
    return t;
}

Windowed_tool_text windowed_tool_text(const std::string &text) {
    Windowed_tool_text t;
    size_t sep = separator_at(text);
    // Without a separator sep is npos, so the whole text becomes the variable and the tool stays
    // empty.
    t.variable = trimmed(text.substr(0, sep));
    if (sep != std::string::npos) t.tool = trimmed(text.substr(sep + 1));
    return t;
}

Windowed_place windowed_word_place(const Sketch_item &w, const Sketch_scale &s) {
    Windowed_place p;
    p.x = (w.x - w.half_width) * s.zoom / 100 - s.origin_x;
    p.y = (w.y - w.half_height) * s.zoom / 100 - s.origin_y;
    // Dividing by 50 instead of 100 doubles the half size: a half width of 40 at zoom 150 gives
    // 120.
    p.width = w.half_width * s.zoom / 50;
    p.height = w.half_height * s.zoom / 50;
    return p;
}

bool takes_windowed_control(const Sketch_item &w) {
    return w.type == SKO_COMMENT && (w.word_flags & SKW_WINDOW) && w.text_position >= WW_SLIDER &&
           w.text_position <= WW_OUTPUT_TOOL;
}

void set_simcont_pos(int x, int y, int width, int height) {
    std::lock_guard<std::mutex> hold(Place_mutex);
    Pending[0] = x;
    Pending[1] = y;
    Pending[2] = width;
    Pending[3] = height;
}

int query_simcont_pos(int *x, int *y, int *width, int *height) {
    std::lock_guard<std::mutex> hold(Place_mutex);
    if (Pending[2] == -1 && Pending[3] == -1) return 0;
    *x = Pending[0];
    *y = Pending[1];
    *width = Pending[2];
    *height = Pending[3];
    // Cleared under the same lock as the read, so two callers cannot both take one placement.
    Pending[2] = Pending[3] = -1;
    return 1;
}

double vslider_step(double value, double minimum, double maximum, double increment, int direction) {
    double step = increment > 0 ? increment : (maximum - minimum) / 100;
    return clamp_range(value + (direction > 0 ? step : -step), minimum, maximum);
}
