// The one place the output tools read the control panel's choices from:
// the model's time axis and the scaling options, as the graph settings.
#pragma once

#include "model/model.h"
#include "tools/graphic/graph.h"

// The graph settings of the model's time axis (shown span and current
// time) and of the scaling options (raw scales, divisions, the largest gap
// drawn). Divisions below 1 count as 1.
Graph_settings graph_settings_from_panel(Block_slot model);
