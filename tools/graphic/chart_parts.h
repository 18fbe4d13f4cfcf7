// Pieces the bar, Gantt, strip and sensitivity drawings share: the colour
// codes of the plot area, centimetres as screen pixels, the widest of a
// list of texts, the number texts of time axes, the missing value, and the
// size a chart's window opens at.
#pragma once

#include <string>
#include <vector>

#include "tools/graphic/display_list.h"

enum : int { CHART_BACKGROUND = 12, CHART_FRAME = 13, CHART_GRID = 14 };

// Centimetres in pixels of a 96-dpi screen (truncated).
int cm_pixels(double centimetres);
int widest_text(const Text_measure &m, int font, const std::vector<std::string> &texts);
// A time-axis number: whole ("%4.0f") from 999.99 up, else the short form.
std::string axis_number(double value);
// A value that is neither NA nor infinite.
bool usable_value(float value);
// The size of a chart's window (and its picture): what the chart wants, at
// least the graph's default size so that its texts and bars read well,
// within the room (0: no limit).
void chart_window_size(int wanted_w, int wanted_h, int room_w, int room_h, int *width, int *height);
