// The model's times as the tools show them. See model_times.h.
#include "tools/graphic/model_times.h"

#include "dialogs/time_axis.h"
#include "shell/model_calendar.h"
#include "shell/runs_list.h"

// Gathers a model's chosen time base, calendar and date format, and builds the graph settings on
// top of them, so text tools and graphs show the same times. Without a model both functions return
// their defaults; without a chosen base the name stays empty and the default values stand.
Tool_times model_tool_times(Block_slot model) {
    Tool_times times;
    if (!model) return times;
    uint32_t symbol = 0;
    const Time_basis basis = model_time_basis(model, &symbol);
    if (symbol) {
        const char *name = _varformat(model, symbol, 0);
        times.base = name ? name : "";
        times.value_a = basis.value_a;
        times.value_b = basis.value_b;
    }
    if (!times.base.empty()) times.title = times.base;
    times.dates = model_shows_dates(model, &times.calendar, &times.date_format);
    return times;
}

Graph_settings model_graph_settings(Block_slot model) {
    Graph_settings s;
    if (!model) return s;
    const Tool_times times = model_tool_times(model);
    s.time_base = times.base;
    s.base_a = times.value_a;
    s.base_b = times.value_b;
    s.dates = times.dates;
    s.calendar = times.calendar;
    s.date_format = times.date_format;
    const Model_runs *runs = find_model_runs(model);
    // An empty or reversed stretch sets no axis. The stored times pass through times.shown, so the
    // axis is in the same units as the base.
    if (runs && runs->axis_end > runs->axis_start) {
        s.has_axis = true;
        s.axis_start = times.shown(runs->axis_start);
        s.axis_end = times.shown(runs->axis_end);
        s.axis_current = times.shown(runs->axis_special);
    }
    return s;
}
