// Calls out of native code (engine/native_compile.cpp): not for other folders.
#pragma once

#include "model/codegen/code_block.h"

// The function native code calls for op, with its count of stack
// arguments in *n_args: float(float) or float(float, float), and for
// OP_TABLE float(intptr_t element, float); null for an op it does not
// call out for.
const void *native_call_for(Code_word op, int *n_args);
// The function native code calls for the entries the interpreter runs in
// its place: void(uintptr_t *const *list).
const void *native_interpreter_call();
// Runs native code: an exception raised in any call out of it (a level-8 or
// level-9 message, bad_alloc) leaves the native frames first and is thrown
// again from here.
void native_call_list(void (*run)());
