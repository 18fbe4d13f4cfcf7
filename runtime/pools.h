// Memory pools: heap handles, chunk pools, the program-wide scratch pool and
// free-list pools. Sizes round up to 4 bytes; memory is zero-filled; failure
// to get memory is fatal (level 9) except in the raw and quiet variants.
//
// 64-bit build: pieces of chunk pools, of the scratch pool and of free-list
// pools start on 8-byte boundaries (their place advances by the rounded size
// taken up to a multiple of 8), and heap-handle data is 8-byte aligned, so
// that callers may keep doubles and pointers in them.
#pragma once

#include <stdint.h>

// Rounds a byte count up to a multiple of 4 in unsigned 32-bit arithmetic
// (0 stays 0).
inline uint32_t round4(uint32_t n) { return ((n - 1) & ~3u) + 4; }

// The largest request any pool accepts: above it the rounded size would
// wrap to a small number, so such a request fails like a failed allocation.
constexpr uint32_t POOL_MAX_REQUEST = 0xFFFFFFFCu;

// Heap handles: the data area follows a 32-bit size word.
void *_handle_alloc(uint32_t n);
void *_handle_alloc_raw(uint32_t n);
void *_handle_realloc(void *h, uint32_t n);
void _handle_free(void *h);
void *_handle_copy(const void *h, uint32_t n);
void *_sized_handle_copy(const void *h);
// The size word of a handle (0 for null).
uint32_t _handle_size(const void *h);

// A chunk of a chunk pool or of the scratch pool; its data area follows the
// record. A private chunk holds one large piece and has remaining 0.
struct Chunk_header {
    uint32_t remaining;     // free bytes left at the end of the data area
    Chunk_header *next;     // next chunk of the chain, or null
};
static_assert(sizeof(Chunk_header) % 8 == 0, "chunk data stays 8-byte aligned");
inline char *chunk_data(Chunk_header *c) { return (char *)(c + 1); }

// The header of a chunk pool, kept as the first piece of its first chunk;
// its address is the pool's handle.
struct Chunk_pool_header {
    Chunk_header *first_chunk;   // first chunk of the chain
    Chunk_header *search_chunk;  // where the search for room starts
    Chunk_header *last_chunk;    // end of the chain, where new chunks go
    uint32_t chunk_size;         // data bytes of a standard chunk
};
static_assert(sizeof(Chunk_pool_header) % 8 == 0, "pieces after the header stay aligned");
typedef Chunk_pool_header *Chunk_pool;

// Chunk pools: bump allocation, freed as a whole.
Chunk_pool _blk_start(uint32_t chunk_size);
void *_blk_alloc(Chunk_pool pool, uint32_t n, int quiet);
char *_blk_alloc_strcpy(Chunk_pool pool, const char *text);
void blk_clear(Chunk_pool pool);

// The scratch pool: temporaries that live while their job is counted busy.
constexpr uint32_t SCRATCH_CHUNK_SIZE = 2000;
void *_scr_alloc(uint32_t n);
char *_scr_alloc_strcpy(const char *text);
void _scr_clear();

// Free-list pools: single pieces can be freed (delay and queue records).
// Every chunk carries one sub-pool whose record lies right behind the room
// of the chunk pool's header, at the same place in every chunk.
struct Free_piece {
    uint32_t guard;         // MM_GUARD
    uint32_t size;          // bytes of the whole free piece
    Free_piece *next;       // next free piece of the sub-pool, ascending
};
struct Subpool_record {
    uint32_t capacity;      // bytes of the piece area behind the record
    Chunk_pool pool;        // the owning pool
    Free_piece *free_head;  // first free piece, or null
};
// An allocated piece starts with 8 bytes whose last 4 hold its size in
// bytes, header included; the caller gets the address after them. The
// smallest piece can hold a free-piece record.
constexpr uint32_t MM_GUARD = 0xBF4C37A1u;
constexpr uint32_t MM_PIECE_HEADER = 8;
constexpr uint32_t MM_MIN_PIECE = sizeof(Free_piece);
constexpr uint32_t MM_MIN_CAPACITY = 64000;
// Offset of the sub-pool record from the start of a chunk's data area.
constexpr uint32_t MM_RECORD_OFFSET = sizeof(Chunk_pool_header);

Chunk_pool _mmblk_start(uint32_t capacity);
void *_mmblk_alloc(Chunk_pool pool, uint32_t n);
void _mmblk_free(Chunk_pool pool, void *piece);
void *_mmblk_realloc(Chunk_pool pool, void *piece, uint32_t n);

// Frees a tool instance handle, closing its mutex first when it owns one.
void _tool_handle_free(void *h);
