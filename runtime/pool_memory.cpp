// The system allocator under every pool and block, with a hook that lets
// tests make the next requests fail without exhausting memory. Large
// pieces given back are kept for the next requests of about their size, up
// to a bound: a run that holds its results cuts tens of megabytes in pieces
// of a megabyte, and taking fresh pages for them again at every run made
// the first touch of each page cost more than the run's copying.
#include "runtime/pool_memory.h"

#include <malloc.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
// A kept piece is poisoned while it waits, so a use after it was given
// back is still caught.
#define KEPT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KEPT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define KEPT_POISON(p, n) ((void)(p), (void)(n))
#define KEPT_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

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

struct Kept_piece {
    void *p;
    size_t size;  // usable bytes
};

struct Kept_pieces {
    std::mutex mutex;
    std::vector<Kept_piece> pieces;
    size_t bytes = 0;
};

// Made once and never destroyed: pieces can be given back by the
// destructors of other static objects at exit.
Kept_pieces &kept() {
    static Kept_pieces *k = new Kept_pieces;
    return *k;
}

// A forked worker (runtime/forked_jobs.h) starts with the lock free: it is
// held across the fork, so no other thread holds it at that moment.
[[maybe_unused]] const int pool_fork_handlers = pthread_atfork([] { kept().mutex.lock(); }, [] { kept().mutex.unlock(); },
                                         [] { kept().mutex.unlock(); });

// A kept piece of at least bytes and at most a quarter more, or null.
void *take_kept(size_t bytes) {
    Kept_pieces &k = kept();
    std::lock_guard<std::mutex> hold(k.mutex);
    for (size_t i = k.pieces.size(); i-- > 0;) {
        if (k.pieces[i].size < bytes || k.pieces[i].size - bytes > bytes / 4) continue;
        void *p = k.pieces[i].p;
        KEPT_UNPOISON(p, k.pieces[i].size);
        k.bytes -= k.pieces[i].size;
        k.pieces[i] = k.pieces.back();
        k.pieces.pop_back();
        return p;
    }
    return nullptr;
}

// True when p was kept for a later request.
bool keep(void *p) {
    size_t size = malloc_usable_size(p);
    if (size < POOL_MEM_KEEP_MIN) return false;
    Kept_pieces &k = kept();
    std::lock_guard<std::mutex> hold(k.mutex);
    if (k.bytes + size > POOL_MEM_KEEP_LIMIT) return false;
    k.pieces.push_back(Kept_piece{p, size});
    k.bytes += size;
    KEPT_POISON(p, size);
    return true;
}

}  // namespace

void *pool_mem_zalloc(size_t bytes) {
    if (forced_failure()) return nullptr;
    if (bytes >= POOL_MEM_KEEP_MIN) {
        if (void *p = take_kept(bytes)) {
            memset(p, 0, bytes);
            return p;
        }
    }
    return calloc(1, bytes ? bytes : 1);
}

void *pool_mem_resize(void *p, size_t bytes) {
    if (forced_failure()) return nullptr;
    return realloc(p, bytes ? bytes : 1);
}

void *pool_mem_grow(void *p, size_t bytes) {
    if (forced_failure()) return nullptr;
    if (p && malloc_usable_size(p) >= bytes) return p;
    const size_t reserve = p ? bytes + bytes / 2 : bytes;
    void *grown = realloc(p, reserve > bytes ? reserve : bytes);
    // Without room for the reserve, the request alone.
    return grown ? grown : realloc(p, bytes ? bytes : 1);
}

void pool_mem_free(void *p) {
    if (p && keep(p)) return;
    free(p);
}

size_t pool_mem_kept_bytes() {
    Kept_pieces &k = kept();
    std::lock_guard<std::mutex> hold(k.mutex);
    return k.bytes;
}

void pool_mem_fail_next(int n) { fail_next.store(n < 0 ? 0 : n); }

// The macros above are this file's own: the library compiles files together.
#undef KEPT_POISON
#undef KEPT_UNPOISON
