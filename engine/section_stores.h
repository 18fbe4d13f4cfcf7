// The value slots a section list stores, in the order they are computed,
// read from the destination addressing at the head of each block. The
// native code made from a list keeps the interpreter's order, so one walk
// answers for both. Only the failure path of a run asks (what did a
// stopped step compute?): nothing here runs while a run goes on.
#pragma once

#include <functional>

#include <stdint.h>

#include "model/codegen/code_block.h"

// Called for each value slot stored, in order; first is true at the first
// slot of a unit computed as a whole (one element; an element with the
// elements its vector function fills; a set of simultaneous equations).
typedef std::function<void(uint32_t slot, bool first)> Value_store_fn;

// Walks the zero-ended list. Stores outside GV.values (rates, test
// records) are left out. False when some block's destination cannot be read
// from its code (its stores are then left out; the others are given).
bool list_value_stores(Code_word *const *list, const Value_store_fn &store);
