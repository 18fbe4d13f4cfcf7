// The data-definition functions (GET DIRECT DATA and its kin), written in
// model text as the whole right side of a data, constant, lookup or range
// definition. Node kinds and symbol types by what they define.
#pragma once

#include "model/store/function_table.h"

enum : uint8_t {
    DD_CONSTANT = 147,   // constants: right side of a kind-23 equation
    DD_DATA = 148,       // a data series: right side of a kind-6 equation
    DD_LOOKUP = 161,     // a lookup: body of a kind-26 equation
    DD_SUBSCRIPT = 163,  // the elements of a range: ends its definition
};

// The function of that name (compared without case), or null.
const Builtin_function *datadef_function_by_name(const char *name);
