// Custom graphs and custom bar graphs made from their definitions: the
// variables, runs, scales and options of a definition turned into the
// graph tool's graph part or the bar graph tool's bars, drawn by those
// tools for windows, pictures and printouts.
//
// Messages: 714 (8) the graph could not be made; 715 (8) no loaded run for
// a variable without a run name; 717 (8) no variable has values; 718 (6)
// some variables have no run while a run is followed; 220 (8) the bar
// graph has no run.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"
#include "tools/graphic/bar_graph.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/custom_defs.h"

constexpr int MSG_CUSTOM_GRAPH_FAILED = 714;
constexpr int MSG_CUSTOM_GRAPH_NO_RUN = 715;
constexpr int MSG_CUSTOM_GRAPH_NO_LINE = 717;
constexpr int MSG_CUSTOM_GRAPH_SOME_WITHOUT_RUN = 718;
constexpr int MSG_CUSTOM_BAR_NO_RUN = 220;

// The runs opened for one graph or table, closed whichever way it is left.
struct Opened_runs {
    std::vector<int> handles;
    ~Opened_runs();
};

// The run a definition's reference names: its run file opened (and added
// to opened), or a loaded run by position; -1 for none.
int custom_run_handle(const std::string &run, uint8_t position, const Tool_runs &loaded, std::vector<int> *opened);
// The name a run reference shows: its label, a run file's name without
// ending, or the loaded run's name.
std::string custom_run_name(const std::string &run, const std::string &label, uint8_t position,
                            const Tool_runs &loaded);

// How a variable's line is drawn: its LINE-COLOR, LINE-WIDTH or
// LINE-STYLE, and its SHAPE when the graph's point style draws markers.
void line_look(const Custom_graph_var &v, int point_style, Graph_line *line);
// The run under way when a graph is made while runs are followed, with
// the name its lines show.
struct Live_run {
    bool on = false;
    std::string name;
};
// The graph of a GRAPH definition over the loaded runs, filled with the
// values; the pixel size of its picture. The number of lines that found
// values (0 after message 717 or 715, -1 when stacked lines do not share
// their times). While a run is under way (live.on) only a definition
// marked WIP is made, and its variables without a run of their own follow
// the run under way; wip_flags says which ends may grow as it goes.
// With given series, line k draws the k-th series instead of run data:
// each VAR is one line of its name, and no run is needed.
struct SuppliedSeries {
    std::vector<float> times, values;
};
int custom_graph_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                      Graph_part *out, int *width, int *height, const Live_run &live = Live_run(),
                      const std::vector<SuppliedSeries> *given = nullptr);
// The bars of a BAR-GRAPH definition; false after message 220 or when no
// variable has a value. While a run is under way (live.on) the bars of a
// definition that takes it show the values it saved last.
bool custom_bar_part(Block_slot st, const Custom_def &def, const Tool_runs &loaded, const Graph_settings &settings,
                     Bar_part *out, const Live_run &live = Live_run());
// True when the bar graph takes the run under way: it names no runs, or a
// run item without a file or a position (bars over time do not).
bool custom_bar_follows(const Custom_def &def);
// The picture of a graph or bar graph definition written to path (png,
// pdf or gtx by its ending); false with *error set.
bool write_custom_picture(Block_slot st, const Custom_def &def, const Tool_runs &loaded,
                          const Graph_settings &settings, const char *path, std::string *error);
