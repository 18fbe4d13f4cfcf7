// What a range dragged across a graph window's axis does. Across the x
// axis the variable there decides: over Time or a time base the range,
// taken back into Time, becomes the model's time axis (the control
// panel's time page shows it); over a subscript range it selects the
// elements at those positions (the subscript panel shows it). Across the
// y axis it becomes the first scale of the next graph made.
#pragma once

#include <string>

#include "model/model.h"

// The range low..high (values of the axis) dragged across axis (0 x, 1 y)
// of a graph of the model, x_word the variable across the x axis. True
// when it changed something.
bool axis_range_dragged(Block_slot model, int axis, double low, double high, const std::string &x_word);
