// The control panel's choices for the output tools. See panel_choices.h.
#include "dialogs/panel_choices.h"

#include <algorithm>

#include "dialogs/time_axis.h"
#include "runtime/globals.h"

// Gathers the model's time axis and the scaling options into one value. A null model leaves the
// axis fields at their defaults, and a stored division count of 0 or -3 becomes 1.
Graph_settings graph_settings_from_panel(Block_slot model) {
    Graph_settings s;
    if (model) {
        Time_axis axis = model_time_axis(model);
        s.has_axis = true;
        s.axis_start = axis.axis_start;
        s.axis_end = axis.axis_end;
        s.axis_current = axis.axis_current;
    }
    s.raw_scaling = EV.raw_scaling_flag[0];
    s.graph_div[0] = std::max(EV.graph_div[0], 1);
    s.graph_div[1] = std::max(EV.graph_div[1], 1);
    s.max_x_gap = EV.max_x_gap;
    return s;
}
