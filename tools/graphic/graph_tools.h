// The bar graph, Gantt chart, strip graph and sensitivity graph of a
// variable filled from runs: the variable's elements and causes found in
// the model, values read from the runs, and the pictures drawn for the
// windows and for the headless driver.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/gantt.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/strip_graph.h"
#include "tools/text/text_tools.h"

// Messages of these tools.
// 1050 (8) the first run is not a sensitivity run
// 1743 (question, "%d") the strips need that many windows
// 635 (8) the Gantt chart does not fit
constexpr int MSG_SENS_NOT_SENSITIVITY = 1050;
constexpr int MSG_SENS_ASK_WINDOWS = 1051;
constexpr int MSG_STRIP_ASK_WINDOWS = 1743;
constexpr int MSG_GANTT_NO_FIT = 635;
// 1745, 1746 (texts) the x axis of autocorrelations (lags) and of spectra
constexpr int MSG_STRIP_LAG_X = 1745;
constexpr int MSG_STRIP_SPECTRUM_X = 1746;
// 218 (0, "%s") an element without values over time: its bar does not follow the run
constexpr int MSG_BAR_NOT_FOLLOWING = 218;
// 219 (text) the x axis of a histogram shown as a graph
constexpr int MSG_BAR_GRAPH_VALUES = 219;

// The runs a tool shows: handles and the names the legend shows.
// The most values of a sensitivity run's simulations held in memory at
// once (simulations x saved times).
constexpr uint64_t SENS_VALUES_LIMIT = 200000000;

struct Tool_runs {
    std::vector<int> handles;
    std::vector<std::string> names;
};

// The full element names of a variable (a name with subscripts, or a bare
// subscripted name for all its elements) and the text of each element's
// subscripts ("North,Cars"); the name itself when it has no elements.
std::vector<std::string> variable_elements(Block_slot st, const char *name, std::vector<std::string> *labels);

// The time range of the settings' axis, or of the first run's saved times.
void tool_time_range(const Graph_settings &settings, const Tool_runs &runs, const char *name, double *t0, double *t1);

// The bars of the variable's elements (histograms as the options ask);
// false when the variable has no values in any run. A run handle of
// GRAPH_LIVE_RUN stands for the run under way: its bars show the values
// saved last and keep their value slots, so that they follow the run;
// the bars of run live_handle (the live simulation's run) keep their value
// slots too, for the live refresh.
bool bar_of_variable(Block_slot st, const char *name, const Tool_runs &runs, const Bar_options &options,
                     const Graph_settings &settings, Bar_part *out, int live_handle = -1);

// A bar graph as a tool window keeps it: the bars and what they were made
// of, so that bars following a run are made again from its file at its end.
struct Bar_tool {
    Bar_part bars;
    Block_slot model = nullptr;
    std::string name;
    std::string shown;  // what the bars show: the name with its varying ranges
    Tool_runs runs;
    Bar_options options;
    Graph_settings settings;
};
// One update of bars following the run under way (on the run's thread, at
// a saved time, the values of the run's current state); final: the run
// ended, final_run its file's handle (-1 none: the bars stay). 1 when the
// bars changed.
int bar_wip_update(Bar_tool *tool, int final, int final_run);

// The Gantt chart of the variable's elements; false when there is nothing
// to show.
bool gantt_of_variable(Block_slot st, const char *name, const Tool_runs &runs, const Gantt_options &options,
                       const Graph_settings &settings, Gantt_chart *out);

struct Strip_options {
    int max_graphs = 6, max_windows = 2;
    int graph_width = 60, graph_height = 25;  // millimetres
    bool dots = false, show_comments = false;
    // 0 with its causes, 1 with its uses, 3 every variable, 4 the selected
    // variables of the diagram, 5 all the diagram's; other the variable alone.
    int var_choice = 0;
    // The cause switches of var_choice 0 (the causes of initial values, of
    // the levels' flows) and the type filter of the causes and uses listed.
    uint8_t cause_initial = 1, cause_rate = 1;
    uint8_t type_filter[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    // The x axis: time, or each series' spectrum or autocorrelation (no
    // constants or lookups then), with the largest lag and whether the
    // spectrum is of the series less its mean.
    int x_kind = STRIP_X_TIME;
    float max_lag = 40;
    bool remove_mean = false;
};
// The variables a strip or sensitivity window shows for the variable by the
// choice of the options (each once, in order; the causes are what its
// equation uses).
std::vector<std::string> strip_variables(Block_slot st, const char *name, const Tool_listing &listing);
// The strip windows of the variables over the runs, planned as the options
// ask (ask answers the question of too many windows); empty after Cancel.
std::vector<Strip_window> strip_windows(Block_slot st, const std::vector<std::string> &variables,
                                        const Tool_runs &runs, const Strip_options &options,
                                        const Graph_settings &settings, const std::function<Plan_answer(int)> &ask);

// The value slot + 1 of an element to follow in live simulation: a
// variable of a type from 1 to max_type that is not a data variable; else 0.
int32_t live_slot_of(Block_slot st, const std::string &element, int max_type);
// The strips of run live_run (its place in the window's runs) follow the
// live simulation: their live slots are set (none in sensitivity windows).
void strip_mark_live(Block_slot st, Strip_window *w, size_t live_run);
// The live refresh: each strip of the live run is mapped again from its
// live points over the window's x range (no points: it stays). False when
// the window has no live strips.
bool strip_live_refresh(Strip_window *w, const Live_points &points);

struct Sens_options {
    int band_pct[STRIP_MAX_BANDS] = {500, 750, 950, 1000, 0, 0, 0, 0};
    uint32_t band_colour[STRIP_MAX_BANDS] = {0x80FFFF, 0x00FF00, 0xFF0000, 0x808080,
                                             0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    uint32_t lines_colour = 0, mean_colour = 0;
    int max_graphs = 6, max_windows = 2;
    int graph_width = 152, graph_height = 66;
    int var_choice = 4;
    uint8_t cause_initial = 1, cause_rate = 1;
    uint8_t type_filter[8] = {1, 1, 1, 1, 1, 1, 0, 0};
    bool show_comments = false, show_mean = false, use_bands = false, hide_base = false;
};
// The sensitivity windows of the variables: the first run must be a
// sensitivity run (else message 1050 and none); the other runs are drawn
// over its bands or lines.
std::vector<Strip_window> sens_windows(Block_slot st, const std::vector<std::string> &variables,
                                       const Tool_runs &runs, const Sens_options &options,
                                       const Graph_settings &settings, const std::function<Plan_answer(int)> &ask);

// Drawings of the tools, for windows and pictures.
Draw_fn bar_drawing(const Bar_part &bars);
Draw_fn gantt_drawing(const Gantt_chart &chart);
Draw_fn strip_drawing(const Strip_window &window);

// The pictures of the tools for the headless driver (png, pdf or gtx by
// the path's ending): the graph at its medium size; all graphs of a strip or sensitivity list in one
// picture; the sensitivity picture shows bands and the mean. False with
// *error set when there is nothing to draw or the file is not written.
bool write_graph_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                         const char *path, std::string *error);
bool write_bar_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                       const char *path, std::string *error);
bool write_gantt_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                         const char *path, std::string *error);
bool write_strip_graph_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                               const char *path, std::string *error);
bool write_sens_picture(Block_slot st, const char *var, const Tool_runs &runs, const Graph_settings &settings,
                        const char *path, std::string *error);

// What the strip and sensitivity tools list by their options: the choice
// (var_choice other than 0, 1, 3, 4 and 5: the variable alone), the cause
// switches and the type filter.
template <class O>
Tool_listing strip_listing(const O &o, int var_choice) {
    Tool_listing l;
    l.selection = (uint8_t)var_choice;
    l.initial_causes = o.cause_initial;
    l.flow_causes = o.cause_rate;
    for (int i = 0; i < 8; i++) l.var_filter[i] = o.type_filter[i];
    return l;
}
