// The graphs of a reality check's comparisons shown as custom graphs: each
// element's left side and right side as two given lines on one scale,
// titled by the element's name, with times in the time base the runs are
// shown in.
#pragma once

#include <vector>

#include "analysis/plausitest.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_graphs.h"

// The definition and the two series of a graph; time_base a TIME BASE
// symbol's index maps each time t to value_b x t + value_a (any other
// index leaves times as they are).
void ptest_graph_definition(Block_slot model, const Ptest_graph &graph, uint32_t time_base, Custom_def *def,
                            std::vector<SuppliedSeries> *series);
// Opens a window for each graph; how many opened.
int show_ptest_graphs(Block_slot model, const std::vector<Ptest_graph> &graphs);
