// Calls out of native code (engine/native_compile.cpp): not for other folders.
#pragma once

#include "model/codegen/code_block.h"

// The function native code calls for op, with its count of stack
// arguments in *n_args: float(float) or float(float, float), and for
// OP_TABLE float(intptr_t element, float); null for an op it does not
// call out for.
const void *native_call_for(Code_word op, int *n_args);
