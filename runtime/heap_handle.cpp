// Heap handles: single zero-filled blocks whose byte size sits in the 32-bit
// word right before the data. Eight bytes lie in front of the data (the size
// word is the last four of them), which keeps the data 8-byte aligned.
#include <string.h>

#include "runtime/errors.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"

namespace {

constexpr size_t FRONT = 8;

inline char *base_of(const void *h) { return (char *)h - FRONT; }
inline uint32_t *handle_size_word(const void *h) { return (uint32_t *)((char *)h - 4); }

// A zero-filled block of size bytes with the size word written, or null.
void *make_handle(uint32_t size) {
    char *base = (char *)pool_mem_zalloc((size_t)size + FRONT);
    if (!base) return nullptr;
    void *h = base + FRONT;
    *handle_size_word(h) = size;
    return h;
}

}  // namespace

void *_handle_alloc(uint32_t n) {
    uint32_t r = round4(n);
    void *h = n <= POOL_MAX_REQUEST ? make_handle(r) : nullptr;
    if (!h) v_error(9, fsid2str(203), r);  // text 203 takes the size (%u)
    return h;
}

void *_handle_alloc_raw(uint32_t n) { return make_handle(n); }

void *_handle_realloc(void *h, uint32_t n) {
    if (!h) return _handle_alloc(n);
    uint32_t r = round4(n);
    uint32_t old = *handle_size_word(h);
    char *base = n <= POOL_MAX_REQUEST ? (char *)pool_mem_resize(base_of(h), (size_t)r + FRONT) : nullptr;
    if (!base) v_error(9, fsid2str(204), r);  // text 204 takes the size (%u)
    h = base + FRONT;
    // Zero exactly the bytes that were not data before; a raw handle's size
    // is exact, so its last data bytes are kept.
    if (r > old) memset((char *)h + old, 0, r - old);
    *handle_size_word(h) = r;
    return h;
}

void _handle_free(void *h) {
    if (h) pool_mem_free(base_of(h));
}

uint32_t _handle_size(const void *h) { return h ? *handle_size_word(h) : 0; }

// Copies the first n bytes into a new handle; bytes beyond the source's own
// size are not read (they stay zero).
void *_handle_copy(const void *h, uint32_t n) {
    if (!h) return nullptr;
    void *copy = _handle_alloc(n);
    uint32_t have = _handle_size(h);
    uint32_t todo = n < have ? n : have;
    for (uint32_t done = 0; done < todo;) {
        uint32_t step = todo - done < 16384 ? todo - done : 16384;
        memcpy((char *)copy + done, (const char *)h + done, step);
        done += step;
    }
    return copy;
}

// The data's first word is its total size in bytes.
void *_sized_handle_copy(const void *h) {
    if (!h) return nullptr;
    uint32_t total = 0;
    if (_handle_size(h) >= 4) memcpy(&total, h, 4);
    return _handle_copy(h, total);
}
