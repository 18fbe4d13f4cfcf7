// Plain word blocks: relocatable arrays of 32-bit words with a five-word
// header, grown by reallocation. Pieces are handed out from next_free
// upwards and addressed by word index; in a paged block no piece crosses a
// 16384-word page boundary.
#include <string.h>

#include <string>

#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/pool_memory.h"

namespace {

constexpr uint32_t DEFAULT_WORDS = 500;
constexpr uint32_t WORD_DEFAULT_STEP = 500;
constexpr uint32_t WORD_MAX_STEP = 64000;

// Grows the block so that words more words fit from start; the block may
// move, so the caller reloads its address from the slot.
void grow(Block_slot slot, uint32_t start, uint32_t words) {
    Word_block_header *h = block_header(slot);
    if (h->grow_step > WORD_MAX_STEP) h->grow_step = WORD_DEFAULT_STEP;
    uint64_t capacity = (uint64_t)start + words + h->grow_step;
    if (capacity > 0xFFFFFFFFu) v_error(9, fsid2str(209), (void *)slot);  // text 209 takes the slot (%p)
    uint32_t old = h->capacity;
    uint32_t *b = (uint32_t *)pool_mem_grow(*slot, (size_t)capacity * 4);
    // text 210 takes the word count (%u) and the slot (%p)
    if (!b) v_error(9, fsid2str(210), (unsigned)capacity, (void *)slot);
    if (capacity > old) memset(b + old, 0, (size_t)(capacity - old) * 4);
    *slot = b;
    ((Word_block_header *)b)->capacity = (uint32_t)capacity;
}

// A new block with room for bytes, its memory taken by take.
Block_slot start_block(uint32_t bytes, int32_t step_bytes, int paged, void *(*take)(size_t)) {
    uint32_t words = bytes == 0 ? DEFAULT_WORDS : ((bytes - 1) / 4) + 1;
    uint32_t capacity = words + BLOCK_HEADER_WORDS;
    Block_slot slot = new_blk_ptr();
    uint32_t *b = (uint32_t *)take((size_t)capacity * 4);
    if (!b) v_error(9, fsid2str(208));
    *slot = b;
    Word_block_header *h = (Word_block_header *)b;
    h->paged = paged ? 1 : 0;
    h->guard = BLOCK_GUARD;
    h->capacity = capacity;
    h->next_free = BLOCK_HEADER_WORDS;
    h->grow_step = step_bytes < 1 || step_bytes > (int32_t)WORD_MAX_STEP ? WORD_DEFAULT_STEP : ((uint32_t)(step_bytes - 1) / 4) + 1;
    return slot;
}

}  // namespace

Block_slot _hblk_start_raw(uint32_t bytes, int32_t step_bytes, int paged) {
    return start_block(bytes, step_bytes, paged, pool_mem_zalloc);
}

Block_slot hblk_start_filled(uint32_t bytes) { return start_block(bytes, 0, 0, pool_mem_zalloc_filled); }

uint32_t _hblk_alloc_raw(Block_slot slot, uint32_t bytes, int paged) {
    if (bytes == 0) return 0;
    uint32_t words = ((bytes - 1) / 4) + 1;
    Word_block_header *h = block_header(slot);
    // Misuse and damage are reported and then ignored.
    if ((paged != 0) != (h->paged != 0)) v_error(10, "HBA3031%s", fsid2str(202));
    if (h->guard != BLOCK_GUARD) {
        v_error(0, "blk = 0x%x, bhead->size = %u,bhead->curind  %u", (unsigned)(uintptr_t)slot, h->capacity,
                h->next_free);
        v_error(10, "HBA3033=%x%s", (unsigned)(uintptr_t)slot, fsid2str(202));
    }
    if (h->compact_mark) v_error(10, "HBA3035%s", fsid2str(202));

    for (;;) {
        h = block_header(slot);
        uint32_t start = h->next_free;
        uint64_t end = (uint64_t)start + words;
        if (end > h->capacity) {
            grow(slot, start, words);
            continue;
        }
        // A piece that would end in a later page starts on the next page. A
        // piece that starts on a page boundary stays there: no later page
        // would hold it better.
        if (h->paged && start % BLOCK_PAGE_WORDS != 0 && end / BLOCK_PAGE_WORDS != start / BLOCK_PAGE_WORDS) {
            h->next_free = (start / BLOCK_PAGE_WORDS + 1) * BLOCK_PAGE_WORDS;
            continue;
        }
        h->next_free = (uint32_t)end;
        return start;
    }
}

uint32_t _hblk_alloc_strcpy(Block_slot slot, const char *text) {
    if (!text) text = "";
    // The text may lie in this very block, which the allocation can move.
    std::string kept;
    if (block_holds(slot, text)) {
        kept = text;
        text = kept.c_str();
    }
    uint32_t len = (uint32_t)strlen(text);
    uint32_t w = _hblk_alloc_raw(slot, len + 1, 0);
    memcpy(*slot + w, text, (size_t)len + 1);
    return w;
}

uint32_t _hblk_highwater(Block_slot slot, uint32_t index) {
    Word_block_header *h = block_header(slot);
    if (index == 0) return h->next_free;
    // The header is never cut away.
    if (index < BLOCK_HEADER_WORDS) index = BLOCK_HEADER_WORDS;
    uint32_t top = h->next_free < h->capacity ? h->next_free : h->capacity;
    if (index < top) memset(*slot + index, 0, (size_t)(top - index) * 4);
    h->next_free = index;
    return index;
}

Block_slot _hblk_copy(Block_slot slot) {
    if (!slot) return nullptr;
    uint32_t capacity = block_header(slot)->capacity;
    Block_slot copy = new_blk_ptr();
    uint32_t *b = (uint32_t *)pool_mem_zalloc((size_t)capacity * 4);
    if (!b) v_error(9, fsid2str(208));
    memcpy(b, *slot, (size_t)capacity * 4);
    *copy = b;
    return copy;
}
