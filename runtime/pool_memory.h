// The system allocator under every pool and block: zero-filled requests,
// resizing, release. Pools and blocks call only these, so that one place
// decides how memory is obtained and tests can make requests fail.
#pragma once

#include <stddef.h>

// Zero-filled memory of the given size, or null.
void *pool_mem_zalloc(size_t bytes);
// The same for memory the caller fills at once (a block read from a file):
// its pages are taken ready in bulk rather than one fault at a time.
void *pool_mem_zalloc_filled(size_t bytes);
// Resizes p (null allocates); null on failure, p then stays valid. New bytes
// are not zeroed.
void *pool_mem_resize(void *p, size_t bytes);
void pool_mem_free(void *p);
// Grows p to at least bytes for a block that grows by small steps: the
// request is met in place while the piece has room, and a piece that must
// move gets half as much again, so a block grown step by step is copied a
// logarithmic number of times. null on failure, p then stays valid.
void *pool_mem_grow(void *p, size_t bytes);

// Pieces of POOL_MEM_HUGE_PAGE bytes and more are mapped on their own in
// whole pages of that size: a pool that cuts chunks that large sizes them
// just under a multiple of it.
constexpr size_t POOL_MEM_HUGE_PAGE = 2u << 20;

// Freed pieces of at least POOL_MEM_KEEP_MIN bytes are kept, up to
// POOL_MEM_KEEP_LIMIT bytes in all, and handed out zeroed again.
constexpr size_t POOL_MEM_KEEP_MIN = 256 * 1024;
constexpr size_t POOL_MEM_KEEP_LIMIT = 64u << 20;
// Bytes kept for later requests.
size_t pool_mem_kept_bytes();

// The process is about to allocate about bytes in many pieces (a large
// model read and analysed): from a few megabytes on, malloc's heap is moved
// once into memory backed by huge pages, and pieces of a few megabytes come
// from it rather than being mapped on their own.
void pool_mem_expect_heap(size_t bytes);

// Test hook: the next n requests of pool_mem_zalloc (filled or not) and
// pool_mem_resize fail.
void pool_mem_fail_next(int n);
