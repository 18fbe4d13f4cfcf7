// Word blocks and compact blocks: relocatable, growable arrays of 32-bit
// words reached through a Block_slot. Pieces are addressed by word index;
// index 0 is "none"; words 0..4 are the header. Reload the block's address
// from its slot after every allocation.
#pragma once

#include <stddef.h>
#include <stdint.h>

// The header of every word block, in memory and in stored blocks.
struct Word_block_header {
    uint8_t reserved0;
    uint8_t reserved1;
    uint8_t compact_mark;   // 0 plain, 'C' compact, 'H' paged compact
    uint8_t paged;          // 1: no piece crosses a 16384-word page
    uint32_t guard;         // BLOCK_GUARD
    uint32_t capacity;      // words, header included
    uint32_t next_free;     // first free word index
    uint32_t grow_step;     // words added when growing
};
static_assert(sizeof(Word_block_header) == 20, "stored block header is 20 bytes");
static_assert(offsetof(Word_block_header, guard) == 4, "guard at byte 4");
static_assert(offsetof(Word_block_header, capacity) == 8, "capacity at byte 8");
static_assert(offsetof(Word_block_header, next_free) == 12, "next_free at byte 12");
static_assert(offsetof(Word_block_header, grow_step) == 16, "grow_step at byte 16");

constexpr uint32_t BLOCK_GUARD = 0xBF4C37A1u;
constexpr uint32_t BLOCK_PAGE_WORDS = 16384;
constexpr uint32_t BLOCK_HEADER_WORDS = 5;
constexpr uint32_t COMPACT_MAX_PIECE = 65000;

// A slot holds the block's current address; the slot's address is the
// block's identity.
typedef uint32_t *Block_base;
typedef Block_base *Block_slot;

inline Word_block_header *block_header(Block_slot slot) { return (Word_block_header *)*slot; }
inline uint32_t *block_words(Block_slot slot) { return *slot; }
// True when p points into the block's words.
inline bool block_holds(Block_slot slot, const void *p) {
    uintptr_t b = (uintptr_t)*slot, q = (uintptr_t)p;
    return q >= b && q < b + (uintptr_t)block_header(slot)->capacity * 4;
}

// A free slot (never null: failure is fatal, message 208).
Block_slot new_blk_ptr();
Block_slot _hblk_start_raw(uint32_t bytes, int32_t step_bytes, int paged);
// A plain block of bytes that the caller fills at once (a block read from
// a file): its memory is taken ready for writing in bulk.
Block_slot hblk_start_filled(uint32_t bytes);
uint32_t _hblk_alloc_raw(Block_slot slot, uint32_t bytes, int paged);
uint32_t _hblk_alloc_strcpy(Block_slot slot, const char *text);
uint32_t _hblk_highwater(Block_slot slot, uint32_t index);
Block_slot _hblk_copy(Block_slot slot);
void _hblk_clear(Block_slot slot);

Block_slot _cblk_start_raw(uint32_t bytes, int32_t step_bytes, int paged);
uint32_t _cblk_alloc_raw(Block_slot slot, uint32_t n, int must, uint32_t pages);
void _cblk_free(Block_slot slot, uint32_t w);
uint32_t _cblk_alloc_strcpy(Block_slot slot, const char *text, uint32_t spare);
uint32_t _cblk_strcpy(Block_slot slot, uint32_t w, const char *text, uint32_t spare);
void _cblk_clear(Block_slot slot);
// Size in bytes of the compact piece at w (the upper half of word w - 1).
uint32_t _cblk_piece_size(Block_slot slot, uint32_t w);
uint32_t _mult_cblk_alloc(Block_slot *blocks, int count, uint32_t n, int *out_block, int *start, int *pages);

void _clean_all_memory();
