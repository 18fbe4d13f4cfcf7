// How the output tools show a model's times now: in the time base chosen on
// the control panel's time axis page, over the stretch of time shown there,
// as dates when the model asks for them. The text tools take the times, the
// graphs the settings made of them.
#pragma once

#include "model/model.h"
#include "tools/graphic/graph.h"
#include "tools/text/text_tools.h"

// The time base chosen (its name, value at TIME 0 and units per unit of
// TIME) and the model's dates.
Tool_times model_tool_times(Block_slot model);
// The graph settings of the model now: the time axis set (start, end and
// marked time, in the time base's units), the time base and the dates.
Graph_settings model_graph_settings(Block_slot model);
