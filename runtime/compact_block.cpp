// Compact blocks: word blocks marked 'C' (or 'H' when paged) that keep a
// free list of pieces, so that single pieces, mostly strings, can be freed
// and reused. A piece at word index w has its byte size (16 bits) in the
// upper half of word w - 1; a free piece's first word links to the next free
// piece in ascending order; word 5 is the list head; the list ends with a
// size-0 marker at index capacity - 1. Free space that growth adds is cut at
// 16384-word page boundaries, so no piece crosses a page.
#include <string.h>

#include <string>

#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"

namespace {

constexpr uint32_t HEAD = 5;            // word holding the first free piece's index
constexpr uint32_t FIRST_PIECE = 7;
constexpr uint64_t MAX_WORDS = 0x0FFFFFFF;
constexpr uint32_t MAX_STEP = 64000;
constexpr uint32_t DEFAULT_STEP = 500;
// The first free piece (capacity x 4 - 36 bytes) must fit its size field and
// hold at least one word.
constexpr uint32_t MIN_START_BYTES = 20;
constexpr uint32_t MAX_START_BYTES = 65016;

inline uint16_t *size_field(uint32_t *b, uint32_t w) { return (uint16_t *)b + (2 * (size_t)w - 1); }
inline uint32_t psize(uint32_t *b, uint32_t w) { return *size_field(b, w); }
inline void set_psize(uint32_t *b, uint32_t w, uint64_t size) { *size_field(b, w) = (uint16_t)size; }

inline bool marks_ok(const Word_block_header *h) {
    return h->guard == BLOCK_GUARD && h->compact_mark == (h->paged ? 'H' : 'C');
}

// A link of the free list that cannot be right: not above the previous
// piece, or outside the block.
inline bool bad_link(uint32_t link, uint32_t low, uint32_t capacity) { return link < low || link >= capacity; }

// Handles a free list found broken: internal error, then no piece.
uint32_t damaged_list(Block_slot slot, int must, uint32_t n) {
    v_error(10, "CBLKNM1033%x,%s", (unsigned)(uintptr_t)slot, fsid2str(202));
    if (must) v_error(9, fsid2str(214), n, (void *)slot);
    return 0;
}

// Lays out the free space between piece q and the new end marker at
// capacity - 1, cutting it at every page boundary on the way: the piece
// before a boundary B ends with word B - 2, words B - 1 and B belong to no
// piece, the next piece starts at B + 1.
void lay_out_free_space(uint32_t *b, uint32_t q, uint64_t capacity) {
    for (;;) {
        uint64_t boundary = ((uint64_t)q / BLOCK_PAGE_WORDS + 1) * BLOCK_PAGE_WORDS;
        if (boundary + 3 <= capacity) {
            set_psize(b, q, (boundary - 1 - q) * 4);
            b[q] = (uint32_t)(boundary + 1);
            q = (uint32_t)(boundary + 1);
            continue;
        }
        uint64_t size = (capacity - q - 2) * 4;
        // Only a piece starting on a boundary could span a whole page.
        if (size > 0xFFFF) size = (boundary - 1 - q) * 4;
        set_psize(b, q, size);
        b[q] = (uint32_t)(capacity - 1);
        return;
    }
}

}  // namespace

Block_slot _cblk_start_raw(uint32_t bytes, int32_t step_bytes, int paged) {
    if (bytes != 0 && bytes < MIN_START_BYTES) bytes = MIN_START_BYTES;
    if (bytes > MAX_START_BYTES) bytes = MAX_START_BYTES;
    Block_slot slot = _hblk_start_raw(bytes, step_bytes, 0);
    uint32_t *b = *slot;
    Word_block_header *h = (Word_block_header *)b;
    if (paged) {
        h->paged = 1;
        h->compact_mark = 'H';
    } else {
        h->compact_mark = 'C';
    }
    uint32_t capacity = h->capacity;
    b[HEAD] = FIRST_PIECE;
    set_psize(b, FIRST_PIECE, capacity * 4 - 36);
    b[FIRST_PIECE] = capacity - 1;
    // The plain word-block allocator never hands out a compact block's words.
    h->next_free = capacity;
    return slot;
}

uint32_t _cblk_alloc_raw(Block_slot slot, uint32_t n, int must, uint32_t pages) {
    if (n == 0) return 0;
    uint64_t limit = (uint64_t)pages * BLOCK_PAGE_WORDS + (BLOCK_PAGE_WORDS - 1);
    if (block_header(slot)->guard != BLOCK_GUARD)
        v_error(10, "CBLKNM1033%x,%s", (unsigned)(uintptr_t)slot, fsid2str(202));
    if (n > COMPACT_MAX_PIECE) v_error(9, fsid2str(212), n);  // text 212 takes the byte count (%u)

    for (;;) {
        uint32_t *b = *slot;
        Word_block_header *h = (Word_block_header *)b;
        uint32_t capacity = h->capacity;

        // First fit; a piece must be strictly larger than n, which leaves
        // room for a string terminator.
        uint32_t prev = HEAD;
        uint32_t last_size = 0;
        for (uint32_t w = b[HEAD]; w != 0; prev = w, w = b[w]) {
            if (bad_link(w, prev == HEAD ? FIRST_PIECE : prev + 1, capacity)) return damaged_list(slot, must, n);
            uint32_t size = psize(b, w);
            if (4ull * w + size > 4ull * capacity) return damaged_list(slot, must, n);
            if (size <= n) {
                if (size) last_size = size;
                continue;
            }
            if (size - n <= 12) {
                b[prev] = b[w];
                memset(b + w, 0, size);
            } else {
                uint32_t n4 = round4(n);
                uint32_t rest = w + 1 + n4 / 4;
                b[rest] = b[w];
                set_psize(b, rest, size - n4 - 4);
                set_psize(b, w, n4 + 2);
                b[prev] = rest;
                memset(b + w, 0, n4 + 2);
            }
            return w;
        }

        // No piece fits: grow.
        if (h->grow_step > MAX_STEP) h->grow_step = DEFAULT_STEP;
        uint64_t need = (uint64_t)capacity + ((n - 1) / 4) + 2;
        uint64_t grown = need + h->grow_step;
        if (!must && grown > limit) {
            grown = limit;
            if (limit + last_size / 4 < need) return 0;
        }
        if (grown / BLOCK_PAGE_WORDS > capacity / BLOCK_PAGE_WORDS && grown > BLOCK_PAGE_WORDS - 1) grown += 4;
        if (grown > MAX_WORDS) v_error(9, fsid2str(213), (unsigned)grown);  // text 213 takes the word count (%u)
        // A page cap that leaves no room to gain gives up rather than loop.
        if (grown <= capacity) return 0;
        b = (uint32_t *)pool_mem_grow(*slot, (size_t)grown * 4);
        if (!b) {
            // text 214 takes the word count (%u) and the slot (%p)
            if (must) v_error(9, fsid2str(214), (unsigned)grown, (void *)slot);
            return 0;
        }
        memset(b + capacity, 0, (size_t)(grown - capacity) * 4);
        *slot = b;
        h = (Word_block_header *)b;

        // The free piece that links to the old end marker either reaches it
        // and is extended, or the old marker becomes a free piece itself.
        uint32_t marker = capacity - 1;
        uint32_t before = HEAD;
        uint32_t w = b[HEAD];
        while (w != marker) {
            // The header keeps the old capacity: the words added stay unused.
            if (w == 0 || bad_link(w, before == HEAD ? FIRST_PIECE : before + 1, capacity))
                return damaged_list(slot, must, n);
            before = w;
            w = b[w];
        }
        uint32_t q = marker;
        if (before != HEAD && before + 2 + psize(b, before) / 4 == capacity) q = before;
        lay_out_free_space(b, q, grown);
        h->capacity = (uint32_t)grown;
        h->next_free = (uint32_t)grown;
    }
}

void _cblk_free(Block_slot slot, uint32_t w) {
    if (w == 0) return;
    uint32_t *b = *slot;
    Word_block_header *h = (Word_block_header *)b;
    if (!marks_ok(h)) {
        v_error(10, "CBF1013%s", fsid2str(202));
        return;
    }
    uint32_t capacity = h->capacity;
    uint32_t prev = HEAD;
    uint32_t next = b[HEAD];
    bool misuse = w < FIRST_PIECE || w >= capacity - 1;
    while (!misuse && next != 0 && next <= w) {
        if (bad_link(next, prev == HEAD ? FIRST_PIECE : prev + 1, capacity)) {
            v_error(10, "CBF1013%s", fsid2str(202));
            return;
        }
        if (next == w) misuse = true;
        prev = next;
        next = b[next];
    }
    // Freed twice, not a piece, or overlapping a free neighbour (a piece
    // inside a free piece, or a size reaching into the next free piece).
    uint32_t size = misuse ? 0 : psize(b, w);
    if (!misuse && (next == 0 || next >= capacity)) misuse = true;
    if (!misuse && prev != HEAD && 4ull * w < 4ull * prev + psize(b, prev) + 2) misuse = true;
    if (!misuse && 4ull * w + size + 2 > 4ull * next) misuse = true;
    if (misuse) {
        if (!SS.cblk_free_reported) {
            SS.cblk_free_reported = 1;
            v_error(10, "CBF2023%s", fsid2str(202));
        }
        return;
    }

    uint32_t piece = w;
    uint32_t merged = psize(b, prev) + size + 2;
    if (prev != HEAD && 4ull * w <= 4ull * prev + psize(b, prev) + 2 && merged <= 0xFFFF) {
        set_psize(b, prev, merged);
        piece = prev;  // already links to next
    } else {
        b[prev] = w;
    }
    uint32_t piece_size = psize(b, piece);
    uint32_t next_size = psize(b, next);
    if (next_size != 0 && 4ull * next <= 4ull * piece + piece_size + 2 && piece_size + next_size + 2 <= 0xFFFF) {
        set_psize(b, piece, piece_size + next_size + 2);
        b[piece] = b[next];
    } else {
        b[piece] = next;
    }
}

uint32_t _cblk_alloc_strcpy(Block_slot slot, const char *text, uint32_t spare) {
    if (!text || !*text) return 0;
    // The text may lie in this very block, which the allocation can move.
    std::string kept;
    if (block_holds(slot, text)) {
        kept = text;
        text = kept.c_str();
    }
    size_t len = strlen(text);
    uint64_t n = (uint64_t)len + spare;
    uint32_t w = _cblk_alloc_raw(slot, n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n, 1, 0);
    memcpy(*slot + w, text, len + 1);
    return w;
}

uint32_t _cblk_strcpy(Block_slot slot, uint32_t w, const char *text, uint32_t spare) {
    if (w == 0) return _cblk_alloc_strcpy(slot, text, spare);
    if (!text || !*text) {
        _cblk_free(slot, w);
        return 0;
    }
    std::string kept;
    if (block_holds(slot, text)) {
        kept = text;
        text = kept.c_str();
    }
    size_t len = strlen(text);
    if (w < block_header(slot)->capacity && len < psize(*slot, w)) {
        memcpy(*slot + w, text, len + 1);
        return w;
    }
    _cblk_free(slot, w);
    return _cblk_alloc_strcpy(slot, text, spare);
}

uint32_t _cblk_piece_size(Block_slot slot, uint32_t w) {
    if (!slot || w == 0 || w >= block_header(slot)->capacity) return 0;
    return psize(*slot, w);
}

uint32_t _mult_cblk_alloc(Block_slot *blocks, int count, uint32_t n, int *out_block, int *start, int *pages) {
    if (n == 0) return 0;
    while (*pages <= 99) {
        for (int i = *start < 0 ? 0 : *start; i < count; i++) {
            if (!blocks[i]) blocks[i] = _cblk_start_raw(0, 0, 0);
            uint32_t w = _cblk_alloc_raw(blocks[i], n, 0, (uint32_t)*pages);
            if (w) {
                *out_block = i;
                *start = i;
                return w;
            }
        }
        *start = 0;
        (*pages)++;
    }
    v_error(9, fsid2str(211), n);  // text 211 takes the byte count (%u)
    return 0;
}
