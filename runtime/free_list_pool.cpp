// Free-list pools: a chunk pool whose every chunk carries one sub-pool with
// an address-ordered list of free pieces, so that single pieces can be freed
// and reused (delay and queue state records). The pool is freed as a whole
// with blk_clear.
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

inline uint64_t round8(uint64_t x) { return (x + 7) & ~(uint64_t)7; }

inline Subpool_record *record_of(Chunk_header *c) {
    return (Subpool_record *)(chunk_data(c) + MM_RECORD_OFFSET);
}
inline char *area_of(Subpool_record *s) { return (char *)(s + 1); }
inline uint32_t *size_word(char *piece) { return (uint32_t *)(piece + MM_PIECE_HEADER - 4); }

// Room between a chunk's standard piece area and the chunk's end, enough for
// the pool header and the sub-pool record.
constexpr uint32_t CHUNK_EXTRA = 2020;
// The largest piece area: the chunk holding it must stay within 32 bits.
constexpr uint64_t MAX_CAPACITY = (POOL_MAX_REQUEST & ~(uint64_t)7) - CHUNK_EXTRA - 8;

void init_subpool(Subpool_record *s, Chunk_pool pool, uint32_t capacity) {
    s->capacity = capacity;
    s->pool = pool;
    Free_piece *f = (Free_piece *)area_of(s);
    f->guard = MM_GUARD;
    f->size = capacity;
    f->next = nullptr;
    s->free_head = f;
}

// Adds a sub-pool in a fresh chunk; the record lies at the same offset from
// the chunk's data as in the first chunk.
Subpool_record *add_mmblk(Chunk_pool pool, uint64_t request) {
    uint64_t capacity = record_of(pool->first_chunk)->capacity;
    if (request > capacity) capacity = round8(request);
    char *piece = (char *)_blk_alloc(pool, (uint32_t)(capacity + MM_RECORD_OFFSET + sizeof(Subpool_record)), 0);
    Subpool_record *s = (Subpool_record *)(piece + MM_RECORD_OFFSET);
    init_subpool(s, pool, (uint32_t)capacity);
    return s;
}

// Hands out s bytes of free piece f (prev is its predecessor or null): cut
// from the end when the rest stays worth keeping, else the whole piece.
void *take_piece(Subpool_record *s, Free_piece *prev, Free_piece *f, uint32_t size) {
    char *piece;
    if (f->size > size + 32) {
        f->size -= size;
        piece = (char *)f + f->size;
    } else {
        if (prev)
            prev->next = f->next;
        else
            s->free_head = f->next;
        size = f->size;
        piece = (char *)f;
    }
    memset(piece, 0, size);
    *size_word(piece) = size;
    return piece + MM_PIECE_HEADER;
}

}  // namespace

Chunk_pool _mmblk_start(uint32_t capacity) {
    uint64_t cap = capacity < MM_MIN_CAPACITY ? MM_MIN_CAPACITY : round8(capacity);
    if (cap > MAX_CAPACITY) v_error(9, fsid2str(206), capacity);
    Chunk_pool pool = _blk_start((uint32_t)(cap + CHUNK_EXTRA));
    // The first piece follows the pool header, so its record is at
    // MM_RECORD_OFFSET like in every later chunk.
    Subpool_record *s = (Subpool_record *)_blk_alloc(pool, (uint32_t)(cap + sizeof(Subpool_record)), 0);
    init_subpool(s, pool, (uint32_t)cap);
    return pool;
}

void *_mmblk_alloc(Chunk_pool pool, uint32_t n) {
    uint64_t s = round8(round4(n)) + MM_PIECE_HEADER;
    if (n > POOL_MAX_REQUEST || s > MAX_CAPACITY) v_error(9, fsid2str(207), round4(n));
    if (s < MM_MIN_PIECE) s = MM_MIN_PIECE;
    uint32_t size = (uint32_t)s;

    for (Chunk_header *c = pool->first_chunk; c; c = c->next) {
        Subpool_record *rec = record_of(c);
        Free_piece *prev = nullptr;
        for (Free_piece *f = rec->free_head; f; prev = f, f = f->next)
            if (f->size >= size) return take_piece(rec, prev, f, size);
    }

    uint64_t first = record_of(pool->first_chunk)->capacity;
    uint64_t want = s + 12 < first ? first : (2 * s > first ? 2 * s : first);
    if (want > MAX_CAPACITY) want = MAX_CAPACITY;
    Subpool_record *rec = add_mmblk(pool, want);
    Free_piece *f = rec->free_head;
    f->size -= size;
    char *piece = (char *)f + f->size;
    memset(piece, 0, size);
    *size_word(piece) = size;
    return piece + MM_PIECE_HEADER;
}

void _mmblk_free(Chunk_pool pool, void *p) {
    if (!pool || !p) return;
    char *data = (char *)p;
    Subpool_record *rec = nullptr;
    for (Chunk_header *c = pool->first_chunk; c && !rec; c = c->next) {
        Subpool_record *s = record_of(c);
        if ((char *)s < data && data < area_of(s) + s->capacity) rec = s;
    }
    if (!rec) return;

    // A piece whose size word does not fit its sub-pool, or that overlaps a
    // free piece (freed twice), is left alone: taking it would corrupt the list.
    char *piece = data - MM_PIECE_HEADER;
    char *area = area_of(rec);
    uint32_t size = *size_word(piece);
    if (piece < area || size < MM_MIN_PIECE || size % 8 != 0 || size > (uint64_t)(area + rec->capacity - piece))
        return;
    Free_piece *prev = nullptr;
    Free_piece *next = rec->free_head;
    while (next && (char *)next < piece) {
        prev = next;
        next = next->next;
    }
    if (prev && (char *)prev + prev->size > piece) return;
    if (next && piece + size > (char *)next) return;

    Free_piece *f = (Free_piece *)piece;
    f->guard = MM_GUARD;
    f->size = size;
    f->next = next;
    if (prev)
        prev->next = f;
    else
        rec->free_head = f;
    if (next && (char *)next == piece + size) {
        f->size += next->size;
        f->next = next->next;
    }
    if (prev && (char *)prev + prev->size == piece) {
        prev->size += f->size;
        prev->next = f->next;
    }
}

void *_mmblk_realloc(Chunk_pool pool, void *p, uint32_t n) {
    void *q = _mmblk_alloc(pool, n);
    if (!p) return q;
    uint32_t old = *size_word((char *)p - MM_PIECE_HEADER) - MM_PIECE_HEADER;
    memcpy(q, p, n < old ? n : old);
    _mmblk_free(pool, p);
    return q;
}
