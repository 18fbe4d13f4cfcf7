// The system allocator under every pool and block, with a hook that lets
// tests make the next requests fail without exhausting memory.
#include "runtime/pool_memory.h"

#include <stdlib.h>

#include <atomic>

namespace {

std::atomic<int> fail_next{0};

// True when the request must fail because a test asked for it.
bool forced_failure() {
    int n = fail_next.load(std::memory_order_relaxed);
    while (n > 0) {
        if (fail_next.compare_exchange_weak(n, n - 1)) return true;
    }
    return false;
}

}  // namespace

void *pool_mem_zalloc(size_t bytes) {
    if (forced_failure()) return nullptr;
    return calloc(1, bytes ? bytes : 1);
}

void *pool_mem_resize(void *p, size_t bytes) {
    if (forced_failure()) return nullptr;
    return realloc(p, bytes ? bytes : 1);
}

void pool_mem_free(void *p) { free(p); }

void pool_mem_fail_next(int n) { fail_next.store(n < 0 ? 0 : n); }
