// A range dragged across a graph window's axis. See axis_drag.h.
#include "tools/graphic/axis_drag.h"

#include <algorithm>
#include <vector>

#include "dialogs/control_panel.h"
#include "dialogs/subscript_panel.h"
#include "dialogs/time_axis.h"
#include "shell/live_compare.h"
#include "tools/graphic/tool_entries.h"

namespace {

// The time axis from low to high in the units of the time base (Time
// itself included).
bool time_axis_dragged(Block_slot model, uint32_t base, double low, double high) {
    const Time_basis b = time_basis_of(model, base);
    if (!(b.value_b != 0)) return false;
    double start = (low - b.value_a) / b.value_b, end = (high - b.value_a) / b.value_b;
    if (end < start) std::swap(start, end);
    if (!(start < end)) return false;
    Time_axis axis = model_time_axis(model);
    axis.axis_start = start;
    axis.axis_end = end;
    store_time_axis(model, axis);
    _show_globals(0);
    live_compare_axis_moved();
    return true;
}

}  // namespace

bool axis_range_dragged(Block_slot model, int axis, double low, double high, const std::string &x_word) {
    if (!(low < high)) return false;
    if (axis != 0) {
        graph_zoom() = Graph_zoom{true, (float)low, (float)high};
        return true;
    }
    if (!model || !*model || x_word.empty()) return false;
    std::vector<char> name(x_word.begin(), x_word.end());
    name.push_back(0);
    const uint32_t symbol = _hfind(model, name.data());
    if (!symbol) return false;
    switch (symbol_at(model, symbol)->type) {
    case SYM_TIME_BASE: return time_axis_dragged(model, symbol, low, high);
    case SYM_RANGE:
        // The positions of the elements, whole.
        if (!_set_sub_range(model, symbol, (int)low, (int)high)) return false;
        panel_shows_selection(model);
        return true;
    default: return false;
    }
}
