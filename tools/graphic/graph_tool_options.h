// The graph tools' options from the option records their tool-set entries
// keep: the bar graph, the Gantt chart, the strip and sensitivity graphs
// and the tree diagram read their record each time they open.
#pragma once

#include <stdint.h>

#include <vector>

#include "tools/graphic/bar_graph.h"
#include "tools/graphic/gantt.h"
#include "tools/graphic/graph_tools.h"
#include "tools/graphic/tree_diagram.h"

// A record of the wrong size (or none: null) gives the defaults.
Bar_options bar_options_of(const std::vector<uint8_t> *record);
Gantt_options gantt_options_of(const std::vector<uint8_t> *record);
Strip_options strip_options_of(const std::vector<uint8_t> *record);
Sens_options sens_options_of(const std::vector<uint8_t> *record);
Tree_diagram_options tree_options_of(const std::vector<uint8_t> *record);
