// Chunk pools: pieces are cut from the front of the free part of a chain of
// chunks and never freed singly; the owner frees the pool as a whole. The
// pool's header is the first piece of its first chunk.
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"

namespace {

// Room a piece of rounded size r takes in a chunk: pieces start on 8-byte
// boundaries.
inline uint64_t piece_room(uint32_t r) { return ((uint64_t)r + 7) & ~(uint64_t)7; }

// Chunks a request looks at before it takes a new chunk: a pool of many
// chunks would otherwise walk all of them for every larger piece (a run's
// code generation cuts tens of thousands of pieces).
constexpr int SEARCH_LIMIT = 16;

Chunk_header *new_chunk(uint64_t data_bytes, uint32_t remaining) {
    Chunk_header *c = (Chunk_header *)pool_mem_zalloc(sizeof(Chunk_header) + data_bytes);
    if (c) c->remaining = remaining;
    return c;
}

// The piece at the front of c's free part.
void *cut_piece(Chunk_pool pool, Chunk_header *c, uint32_t r, uint64_t room) {
    char *piece = chunk_data(c) + (pool->chunk_size - c->remaining);
    c->remaining -= (uint32_t)room;
    // Small pieces move the search start, so chunks that small requests
    // found full are not searched again.
    if (r <= 32) pool->search_chunk = c;
    return piece;
}

}  // namespace

Chunk_pool _blk_start(uint32_t size) {
    // The chunk size is kept a multiple of 8 so that pieces stay aligned, and
    // never below the header that the first chunk holds.
    uint64_t chunk_size = size == 0 ? 2000 : piece_room(round4(size));
    if (chunk_size < sizeof(Chunk_pool_header)) chunk_size = sizeof(Chunk_pool_header);
    Chunk_header *c = nullptr;
    if (size <= POOL_MAX_REQUEST && chunk_size <= POOL_MAX_REQUEST)
        c = new_chunk(chunk_size, (uint32_t)(chunk_size - sizeof(Chunk_pool_header)));
    if (!c) v_error(9, fsid2str(206), (uint32_t)chunk_size);  // text 206 takes the size (%u)
    Chunk_pool pool = (Chunk_pool)chunk_data(c);
    pool->first_chunk = c;
    pool->search_chunk = c;
    pool->last_chunk = c;
    pool->chunk_size = (uint32_t)chunk_size;
    return pool;
}

namespace {

// A request the quick path of _blk_alloc could not serve: the full search
// (its first check is the quick path's again, and fails again).
__attribute__((noinline)) void *alloc_searching(Chunk_pool pool, uint32_t n, int quiet) {
    uint32_t r = round4(n);
    if (n > POOL_MAX_REQUEST) {
        if (quiet) return nullptr;
        v_error(9, fsid2str(207), r);  // text 207 takes the size (%u)
    }
    uint64_t room = piece_room(r);
    // A larger piece tries the chain's last chunk first: that is where room
    // is when the earlier chunks have filled up.
    Chunk_header *tail = pool->last_chunk;
    if (r > 32 && tail && !tail->next && tail->remaining >= room) return cut_piece(pool, tail, r, room);
    Chunk_header *last = nullptr;
    int looked = 0;
    Chunk_header *c = pool->search_chunk;
    for (; c && looked < SEARCH_LIMIT; c = c->next, looked++) {
        if (c->remaining >= room) return cut_piece(pool, c, r, room);
        last = c;
    }
    if (c) {
        // Cut short: the search start moves one chunk on, so the walks do
        // not keep passing the same full chunks, and the chain's last chunk,
        // where room usually is, is tried before a new one is taken.
        pool->search_chunk = pool->search_chunk->next;
        if (tail && tail->remaining >= room) return cut_piece(pool, tail, r, room);
    }
    Chunk_header *fresh = room > pool->chunk_size
                              ? new_chunk(room, 0)
                              : new_chunk(pool->chunk_size, pool->chunk_size - (uint32_t)room);
    if (!fresh) {
        if (quiet) return nullptr;
        v_error(9, fsid2str(207), r);
    }
    if (!last) {
        v_error(10, "BLKN1013%s", fsid2str(202));
        return chunk_data(fresh);
    }
    // The new chunk goes behind the chain's last chunk (the walk may have
    // stopped before it).
    Chunk_header *end = tail && !tail->next ? tail : last;
    while (end->next) end = end->next;
    end->next = fresh;
    pool->last_chunk = fresh;
    return chunk_data(fresh);
}

}  // namespace

void *_blk_alloc(Chunk_pool pool, uint32_t n, int quiet) {
    // The quick path, with no call: the chunk the search would take first
    // (the last chunk for a larger piece, the search start for a small one)
    // has room.
    if (n <= POOL_MAX_REQUEST) {
        const uint32_t r = round4(n);
        const uint64_t room = piece_room(r);
        Chunk_header *c = r > 32 ? pool->last_chunk : pool->search_chunk;
        if (c && (r <= 32 || !c->next) && c->remaining >= room) return cut_piece(pool, c, r, room);
    }
    return alloc_searching(pool, n, quiet);
}

char *_blk_alloc_strcpy(Chunk_pool pool, const char *text) {
    if (!text) text = "";
    size_t len = strlen(text);
    char *copy = (char *)_blk_alloc(pool, (uint32_t)(len + 1), 0);
    memcpy(copy, text, len + 1);
    return copy;
}

void blk_clear(Chunk_pool pool) {
    if (!pool) return;
    bool header_found = false;
    Chunk_header *c = pool->first_chunk;
    // The header lives in one of the chunks: read nothing from it after that
    // chunk is freed.
    while (c) {
        Chunk_header *next = c->next;
        if (chunk_data(c) == (char *)pool) header_found = true;
        pool_mem_free(c);
        c = next;
    }
    if (!header_found) v_error(10, "BLK1032%s", fsid2str(202));
}
