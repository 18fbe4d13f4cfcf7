// The graph tools' options from the option records their tool-set entries
// keep: the bar graph, the Gantt chart, the strip and sensitivity graphs
// and the tree diagram read their record each time they open.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "tools/graphic/bar_graph.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/gantt.h"
#include "tools/graphic/graph_tool.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/runs_compare.h"
#include "tools/graphic/tree_diagram.h"

// A record of the wrong size (or none: null) gives the defaults.
Bar_options bar_options_of(const std::vector<uint8_t> *record);
Gantt_options gantt_options_of(const std::vector<uint8_t> *record);
Strip_options strip_options_of(const std::vector<uint8_t> *record);
Sens_options sens_options_of(const std::vector<uint8_t> *record);
Tree_diagram_options tree_options_of(const std::vector<uint8_t> *record);
Comprun_options comprun_options_of(const std::vector<uint8_t> *record);

// The graph's options from its record and the texts its entry keeps
// (title, footer, stamp; missing ones empty).
Graph_tool_options graph_tool_options_of(const std::vector<uint8_t> *record, const std::vector<std::string> *texts);

// The look of a tool's drawing with the fonts of its record: font k of the
// count fonts (40 bytes each, in the record's order) becomes the drawing's
// font k when it has a size (bold by its style); the first font's face,
// when it names one, and its colour are those of every text.
Graph_look look_with_fonts(const Graph_look &base, const uint8_t *fonts, int count);
// The looks of the tools' drawings from their records (null or a record
// of another size: the default fonts of the record): the bar graph's main
// and small font, the strip and sensitivity graphs' three fonts, the Gantt
// chart's one font, and the tree diagram's five fonts, whose sizes also go
// into points (the layout picks the largest that fits).
Graph_look bar_look_of(const std::vector<uint8_t> *record);
Graph_look strip_look_of(const std::vector<uint8_t> *record);
Graph_look sens_look_of(const std::vector<uint8_t> *record);
Graph_look gantt_look_of(const std::vector<uint8_t> *record);
// The graph's six fonts, in their order (legend large, medium, small,
// title, axis, stamp).
Graph_look graph_look_of(const std::vector<uint8_t> *record);
Graph_look tree_look_of(const std::vector<uint8_t> *record, int points[TREE_FONTS]);
