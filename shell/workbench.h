// The workbench variable: the variable most output tools show, with one
// choice per subscript dimension, kept per model and restored by name when
// the model becomes current again.
//
// Messages: 2088 (5) no variable to choose; 2089 (8) no name matches;
// 2090 (8) a range no variable uses; 2091 (8) an empty group.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "model/model.h"

constexpr int WORKBENCH_DIMS = 8;

struct Workbench {
    uint32_t var = 0;                       // symbol of the variable, 0 none
    uint32_t subs[WORKBENCH_DIMS] = {};     // element or range chosen per dimension, 0 none
    int dims = 0;
    std::string name;                       // its text, to set it again later
};

Workbench *model_workbench(Block_slot model);
void forget_workbench(Block_slot model);

// The workbench variable as text: "name[e1,?,r]" ("" without one).
std::string _benchvar();
// Sets the workbench variable from text[start, end). mode 1 lets a range
// list the variables that use it; a group always lists its members into
// *listed. 0 nothing done, else 1 or the number listed.
int _set_wb_item(const char *text, int start, int end, int mode, std::vector<std::string> *listed);
// After a model became current: the stored name again, else the first
// level, auxiliary, data, constant or initial in sorted order.
void _reset_workbench_vars();
// Variables of one type code (-1: every variable; constants bring type 24
// along unless type_chosen), in name order; the number listed.
int _type_select(Block_slot model, int type, bool type_chosen, std::vector<std::string> *out);
// Variables whose whole name matches the wildcard pattern ("*" any run of
// characters, "?" one; without case), in name order; message 2089 when
// none and not quiet.
int _var_match(Block_slot model, const char *pattern, bool with_ranges, bool quiet, std::vector<std::string> *out);
