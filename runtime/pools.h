// Memory pools: heap handles, chunk pools, the program-wide scratch pool and
// free-list pools. Sizes round up to 4 bytes; memory is zero-filled; failure
// to get memory is fatal (level 9) except in the raw and quiet variants.
#pragma once

#include <stdint.h>

// Rounds a byte count up to a multiple of 4 in unsigned 32-bit arithmetic
// (0 stays 0).
inline uint32_t round4(uint32_t n) { return ((n - 1) & ~3u) + 4; }

// Heap handles: the data area follows a 32-bit size word.
void *_handle_alloc(uint32_t n);
void *_handle_alloc_raw(uint32_t n);
void *_handle_realloc(void *h, uint32_t n);
void _handle_free(void *h);
void *_handle_copy(const void *h, uint32_t n);
void *_sized_handle_copy(const void *h);
uint32_t _handle_size(const void *h);

// Chunk pools: bump allocation, freed as a whole.
struct Chunk_header;
typedef struct Chunk_pool_header *Chunk_pool;
Chunk_pool _blk_start(uint32_t chunk_size);
void *_blk_alloc(Chunk_pool pool, uint32_t n, int quiet);
char *_blk_alloc_strcpy(Chunk_pool pool, const char *text);
void blk_clear(Chunk_pool pool);

// The scratch pool: temporaries that live while their job is counted busy.
void *_scr_alloc(uint32_t n);
char *_scr_alloc_strcpy(const char *text);
void _scr_clear();

// Free-list pools: single pieces can be freed (delay and queue records).
Chunk_pool _mmblk_start(uint32_t capacity);
void *_mmblk_alloc(Chunk_pool pool, uint32_t n);
void _mmblk_free(Chunk_pool pool, void *piece);
void *_mmblk_realloc(Chunk_pool pool, void *piece, uint32_t n);

// Frees a tool instance handle, closing its mutex first when it owns one.
void _tool_handle_free(void *h);
