// Helpers shared by the symbol-table files of this folder: the handle ids of
// the blocks and heap handles a table owns, and the hash structure.
#pragma once

#include <stdint.h>

#include "model/store/store.h"

// A new block or heap handle registered under a handle id.
uint32_t st_put_block(Block_slot slot);
uint32_t st_put_handle(void *data);
// A duplicate of what an id names, under a new id (0 for 0).
uint32_t st_copy_block(uint32_t id);
uint32_t st_copy_handle(uint32_t id, uint32_t bytes);

// Makes sure the names and tokens of GGV are set (tests and tools that do
// not go through start-up).
void model_strings_ready();

// Enters symbol index into the hash structure at the bucket of its name's
// hash (which the caller computed): into the empty bucket, else the first
// free entry of the bucket's overflow chain, growing the area as needed.
void hash_enter(Block_slot st, uint32_t bucket, uint32_t index);

// Text length of a symbol name piece, bounded by the names block.
bool st_name_ok(Block_slot st, uint32_t name_word);

// The family range of an element or range symbol (word 0 of the range list
// its value_a names), or 0.
uint32_t symbol_family(Block_slot st, uint32_t index);
