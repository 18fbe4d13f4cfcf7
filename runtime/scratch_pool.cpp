// The scratch pool: one program-wide chain of 2000-byte chunks for
// temporaries. Pieces are never freed singly; the whole chain is freed by
// _scr_clear at a moment when no job is counted busy. Allocation holds
// GV.scratch_mutex; GV.busy_count changes only under GV.busy_mutex; the lock
// order is scratch before busy.
#include <string.h>

#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/threads.h"

namespace {

// Added to GV.busy_count by a clear and taken back by the next allocation,
// so that a second clear with nothing allocated in between frees nothing.
constexpr int PARKED = 10000;

inline uint64_t scratch_piece_room(uint32_t r) { return ((uint64_t)r + 7) & ~(uint64_t)7; }

Chunk_header *new_scratch_chunk(uint64_t data_bytes, uint32_t remaining) {
    Chunk_header *c = (Chunk_header *)pool_mem_zalloc(sizeof(Chunk_header) + data_bytes);
    if (c) c->remaining = remaining;
    return c;
}

}  // namespace

void *_scr_alloc(uint32_t n) {
    uint32_t r = round4(n);
    // The hold releases the mutex on every way out, the fatal report included.
    Mutex_hold scratch(&GV.scratch_mutex, 100);
    if (!scratch.held()) v_error(9, fsid2str(205), r);  // text 205 takes the size (%u)
    {
        Mutex_hold busy(&GV.busy_mutex, -1);
        if (GV.busy_count < 0) GV.busy_count += PARKED;
    }

    uint64_t room = scratch_piece_room(r);
    Chunk_header *last = nullptr;
    uint64_t passed = 0;
    for (Chunk_header *c = SS.scratch_search; c; c = c->next, passed++) {
        if (c->remaining >= room) {
            char *piece = chunk_data(c) + (SCRATCH_CHUNK_SIZE - c->remaining);
            c->remaining -= (uint32_t)room;
            // The search start moves past full chunks once the request is
            // small against the number of chunks passed.
            if (r < 33 * passed) SS.scratch_search = c;
            return piece;
        }
        last = c;
    }

    bool is_private = room > SCRATCH_CHUNK_SIZE;
    Chunk_header *c = nullptr;
    if (n <= POOL_MAX_REQUEST)
        c = is_private ? new_scratch_chunk(room, 0) : new_scratch_chunk(SCRATCH_CHUNK_SIZE, SCRATCH_CHUNK_SIZE - (uint32_t)room);
    if (!c) v_error(9, fsid2str(205), r);
    if (!SS.scratch_chain) {
        SS.scratch_chain = c;
        SS.scratch_search = c;
    } else if (is_private) {
        // Kept at the head of the chain, before the search start: never searched.
        c->next = SS.scratch_chain;
        SS.scratch_chain = c;
    } else if (last) {
        last->next = c;
    } else {
        // The chain exists but has no search start: link at the head.
        c->next = SS.scratch_chain;
        SS.scratch_chain = c;
        SS.scratch_search = c;
    }
    SS.scratch_chunks++;
    return chunk_data(c);
}

char *_scr_alloc_strcpy(const char *text) {
    if (!text) text = "";
    size_t len = strlen(text);
    char *copy = (char *)_scr_alloc((uint32_t)(len + 1));
    memcpy(copy, text, len + 1);
    return copy;
}

void _scr_clear() {
    Chunk_header *chain = nullptr;
    int count = 0;
    {
        // Never waits: one try for each mutex.
        Mutex_hold scratch(&GV.scratch_mutex, 1);
        if (!scratch.held()) return;
        Mutex_hold busy(&GV.busy_mutex, 1);
        if (!busy.held()) return;
        if (GV.busy_count != 0) return;
        chain = SS.scratch_chain;
        SS.scratch_chain = nullptr;
        SS.scratch_search = nullptr;
        count = SS.scratch_chunks;
        SS.scratch_chunks = 0;
        GV.busy_count = -PARKED;
    }
    // The detached chain is no longer reachable by others: free it unlocked.
    for (Chunk_header *c = chain; c;) {
        if (--count < 0) {
            v_error(10, "Scratch memory allocation problem - tried to free too many blocks");
            return;
        }
        Chunk_header *next = c->next;
        pool_mem_free(c);
        c = next;
    }
    if (count != 0) v_error(10, "Left over blocks in scratch memory");
}
