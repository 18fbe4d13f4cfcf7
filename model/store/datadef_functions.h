// The data-definition functions (GET DIRECT DATA and its kin), written in
// model text as the whole right side of a data, constant, lookup or range
// definition. Their symbol types (DD_ in model/store/symbol_types.h) are
// also the node kinds of their calls.
#pragma once

#include "model/store/function_table.h"

// The function of that name (compared without case), or null.
const Builtin_function *datadef_function_by_name(const char *name);
