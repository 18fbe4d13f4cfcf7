// The system allocator under every pool and block, with a hook that lets
// tests make the next requests fail without exhausting memory. Large
// pieces given back are kept for the next requests of about their size, up
// to a bound: a run that holds its results cuts tens of megabytes in pieces
// of a megabyte, and taking fresh pages for them again at every run made
// the first touch of each page cost more than the run's copying. Pieces
// of several megabytes (a large model's blocks, the code of its run) are
// mapped on their own in whole huge pages where the system gives them, so
// that touching them first costs a few faults instead of one per page.
// Memory a reader fills at once (a block read from a file) takes whole huge
// pages from half a huge page on, and smaller pieces have their pages made
// ready in one call instead of one fault per page. A process about to read
// a large model moves malloc's heap into huge pages instead, and its pieces
// of a few megabytes come from there, packed.
#include "runtime/pool_memory.h"

#include <errno.h>
#include <malloc.h>
#include <unistd.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include <atomic>
#include <mutex>
#include <vector>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
// A kept piece is poisoned while it waits, so a use after it was given
// back is still caught.
#define KEPT_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define KEPT_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#define KES_OWN_MAPPINGS 0  // the sanitizer sees every piece through malloc
#else
#define KES_OWN_MAPPINGS 1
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

// Pieces mapped on their own: from map_from bytes, in whole huge pages.
constexpr size_t HUGE_PAGE = POOL_MEM_HUGE_PAGE;
std::atomic<size_t> map_from{HUGE_PAGE};
// Pieces filled at once are mapped on their own from half a huge page: at
// most half the mapping stays unused, and the faults of each page are saved.
std::atomic<size_t> filled_map_from{HUGE_PAGE / 2};
// Smaller pieces filled at once are made ready in one call from this size.
constexpr size_t POPULATE_MIN = 64 * 1024;

struct Mapped_pieces {
    std::mutex mutex;
    std::vector<std::pair<void *, size_t>> pieces;  // start and mapped bytes
};
Mapped_pieces &mapped() {
    static Mapped_pieces *m = new Mapped_pieces;
    return *m;
}

// The mapped bytes of p, or 0 when malloc gave it.
size_t mapped_size(void *p) {
    // A mapped piece starts on a huge-page boundary.
    if (!KES_OWN_MAPPINGS || !p || ((uintptr_t)p & (HUGE_PAGE - 1))) return 0;
    Mapped_pieces &m = mapped();
    std::lock_guard<std::mutex> hold(m.mutex);
    for (const auto &piece : m.pieces)
        if (piece.first == p) return piece.second;
    return 0;
}

// A zeroed mapping of at least bytes in whole huge pages, on a huge-page
// boundary and advised to be backed by them; null when the system refuses.
void *map_piece(size_t bytes) {
    const size_t size = (bytes + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    char *area = (char *)mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED) return nullptr;
    char *p = (char *)(((uintptr_t)area + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
    if (p > area) munmap(area, (size_t)(p - area));
    if (p + size < area + size + HUGE_PAGE) munmap(p + size, (size_t)(area + size + HUGE_PAGE - (p + size)));
    madvise(p, size, MADV_HUGEPAGE);
    Mapped_pieces &m = mapped();
    std::lock_guard<std::mutex> hold(m.mutex);
    m.pieces.push_back({p, size});
    return p;
}

// Gives p back to whichever gave it.
void release(void *p) {
    if (const size_t size = mapped_size(p)) {
        Mapped_pieces &m = mapped();
        {
            std::lock_guard<std::mutex> hold(m.mutex);
            for (auto &piece : m.pieces)
                if (piece.first == p) {
                    piece = m.pieces.back();
                    m.pieces.pop_back();
                    break;
                }
        }
        munmap(p, size);
        return;
    }
    free(p);
}

// The bytes p can hold.
size_t usable(void *p) {
    const size_t size = mapped_size(p);
    return size ? size : malloc_usable_size(p);
}

// Zeroed memory for bytes: mapped on its own when large, else from malloc.
void *fresh(size_t bytes) {
    if (KES_OWN_MAPPINGS && bytes >= map_from)
        if (void *p = map_piece(bytes)) return p;
    return calloc(1, bytes ? bytes : 1);
}

// Makes the whole pages of p's first bytes present and writable in one
// call, where the system can (Linux 5.14 on); otherwise they are taken one
// fault at a time as before. The contents stay as they are.
void make_present(void *p, size_t bytes) {
#if defined(MADV_POPULATE_WRITE) && KES_OWN_MAPPINGS
    static std::atomic<bool> unsupported{false};
    if (bytes < POPULATE_MIN || unsupported.load(std::memory_order_relaxed)) return;
    static const uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
    const uintptr_t from = ((uintptr_t)p + page - 1) & ~(page - 1);
    const uintptr_t to = ((uintptr_t)p + bytes) & ~(page - 1);
    if (to > from && madvise((void *)from, to - from, MADV_POPULATE_WRITE) != 0 && errno == EINVAL)
        unsupported.store(true, std::memory_order_relaxed);
#else
    (void)p;
    (void)bytes;
#endif
}

// p moved into a piece of bytes (new bytes not zeroed), for a piece that is
// or becomes mapped on its own; null on failure, p then stays valid.
void *moved(void *p, size_t bytes) {
    void *q = fresh(bytes);
    if (!q) return nullptr;
    if (p) {
        const size_t have = usable(p);
        memcpy(q, p, have < bytes ? have : bytes);
        release(p);
    }
    return q;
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

// malloc keeps what it is given back for the process's next requests, up
// to a bound, instead of returning the top of its heap to the system and
// mapping every piece of a megabyte or less on its own: a model's analysis
// and code generation grow and drop lists of that size in turn, and each
// fresh page costs a fault. Set once at start, for every program.
constexpr int MALLOC_MAP_FROM = 1 << 20;
constexpr int MALLOC_KEEP_TOP = 8 << 20;
[[maybe_unused]] const bool malloc_keeps_freed = [] {
    mallopt(M_MMAP_THRESHOLD, MALLOC_MAP_FROM);
    mallopt(M_TRIM_THRESHOLD, MALLOC_KEEP_TOP);
    return true;
}();

// Once a process expects megabytes of small pieces, malloc's heap grows by
// a reserve advised to be backed by huge pages, and what it allocates next
// starts on a huge-page boundary inside it: a fault per 2 MB costs about a
// sixth of the faults of its 4 KB pages. The reserve stays mapped (malloc
// keeps that much at its top); pages never touched cost nothing. A small
// program never pays for a huge page it would barely use.
constexpr size_t HEAP_EXPECT_MIN = 4u << 20;
constexpr size_t HEAP_RESERVE_MIN = 32u << 20, HEAP_RESERVE_MAX = 1u << 30;
constexpr size_t MALLOC_TOP_PAD_DEFAULT = 128u << 10;
// With the heap in huge pages, pieces below this come from it, packed,
// rather than each taking whole huge pages of its own.
constexpr size_t HEAP_PIECES_BELOW = 8u << 20;
// The largest piece malloc can be made to cut from its heap.
constexpr size_t PROBE_MAX = 32u << 20;

// True when the heap's top now starts on a huge-page boundary in an
// advised reserve of at least reserve bytes.
bool heap_in_huge_pages(size_t reserve) {
#if KES_OWN_MAPPINGS
    // A piece larger than all the heap has free makes it grow by the
    // reserve; it is cut from the top, not from pieces given back.
    const size_t probe_size = mallinfo2().fordblks + 64;
    if (probe_size > PROBE_MAX) return false;
    mallopt(M_TOP_PAD, (int)reserve);
    mallopt(M_MMAP_THRESHOLD, (int)PROBE_MAX);
    const auto refused = [] {
        mallopt(M_TOP_PAD, (int)MALLOC_TOP_PAD_DEFAULT);
        mallopt(M_MMAP_THRESHOLD, MALLOC_MAP_FROM);
        return false;
    };
    char *probe = (char *)malloc(probe_size);
    char *end = (char *)sbrk(0);
    if (!probe || end == (char *)-1 || end < probe + reserve) {
        free(probe);
        return refused();
    }
    // The probe is resized in place to end just below the first boundary
    // past it and is kept, never touched again. The top's header is so
    // written below the boundary: a 2 MB range with a page touched before
    // the advice is never given a huge page. The top's header written when
    // the probe was cut lies at the probe's end, so the boundary is taken
    // past that page too.
    char *from = (char *)(((uintptr_t)probe + probe_size + 4096 + HUGE_PAGE - 1) & ~(uintptr_t)(HUGE_PAGE - 1));
    char *to = (char *)((uintptr_t)end & ~(uintptr_t)(HUGE_PAGE - 1));
    void *gap = realloc(probe, (size_t)(from - probe) - 8);
    if (gap != probe) {
        free(gap ? gap : probe);
        return refused();
    }
    return to > from && madvise(from, (size_t)(to - from), MADV_HUGEPAGE) == 0;
#else
    (void)reserve;
    return false;
#endif
}

// A forked worker (runtime/forked_jobs.h) starts with the lock free: it is
// held across the fork, so no other thread holds it at that moment.
[[maybe_unused]] const int pool_fork_handlers = pthread_atfork(
    [] {
        kept().mutex.lock();
        mapped().mutex.lock();
    },
    [] {
        mapped().mutex.unlock();
        kept().mutex.unlock();
    },
    [] {
        mapped().mutex.unlock();
        kept().mutex.unlock();
    });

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
    size_t size = usable(p);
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

namespace {

// A kept piece zeroed again, or fresh memory; for a piece the caller fills
// at once, taken ready in bulk.
void *zeroed(size_t bytes, bool filled) {
    if (bytes >= POOL_MEM_KEEP_MIN) {
        if (void *p = take_kept(bytes)) {
            memset(p, 0, bytes);
            return p;
        }
    }
    if (!filled) return fresh(bytes);
    if (KES_OWN_MAPPINGS && bytes >= filled_map_from)
        if (void *p = map_piece(bytes)) return p;
    // Present first, then cleared: calloc would take the pages one fault at
    // a time as it clears them.
    void *p = malloc(bytes ? bytes : 1);
    if (p) {
        make_present(p, bytes);
        memset(p, 0, bytes);
    }
    return p;
}

}  // namespace

void *pool_mem_zalloc(size_t bytes) {
    if (forced_failure()) return nullptr;
    return zeroed(bytes, false);
}

void *pool_mem_zalloc_filled(size_t bytes) {
    if (forced_failure()) return nullptr;
    return zeroed(bytes, true);
}

void *pool_mem_resize(void *p, size_t bytes) {
    if (forced_failure()) return nullptr;
    if (mapped_size(p) || (KES_OWN_MAPPINGS && bytes >= map_from)) {
        if (mapped_size(p) >= bytes && bytes >= map_from) return p;
        if (void *q = moved(p, bytes)) return q;
        return nullptr;
    }
    return realloc(p, bytes ? bytes : 1);
}

void *pool_mem_grow(void *p, size_t bytes) {
    if (forced_failure()) return nullptr;
    if (p && usable(p) >= bytes) return p;
    const size_t reserve = p ? bytes + bytes / 2 : bytes;
    if (mapped_size(p) || (KES_OWN_MAPPINGS && bytes >= map_from)) {
        if (void *q = moved(p, reserve)) return q;
        return moved(p, bytes);
    }
    void *grown = realloc(p, reserve > bytes ? reserve : bytes);
    // Without room for the reserve, the request alone.
    return grown ? grown : realloc(p, bytes ? bytes : 1);
}

void pool_mem_free(void *p) {
    if (p && keep(p)) return;
    if (p) release(p);
}

size_t pool_mem_kept_bytes() {
    Kept_pieces &k = kept();
    std::lock_guard<std::mutex> hold(k.mutex);
    return k.bytes;
}

void pool_mem_expect_heap(size_t bytes) {
    if (bytes < HEAP_EXPECT_MIN) return;
    static std::once_flag once;
    std::call_once(once, [bytes] {
        size_t reserve = bytes < HEAP_RESERVE_MAX / 2 ? 2 * bytes : HEAP_RESERVE_MAX;
        reserve = reserve < HEAP_RESERVE_MIN ? HEAP_RESERVE_MIN : (reserve + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        if (!heap_in_huge_pages(reserve)) return;
        mallopt(M_MMAP_THRESHOLD, (int)HEAP_PIECES_BELOW);
        map_from = HEAP_PIECES_BELOW;
        filled_map_from = HEAP_PIECES_BELOW;
    });
}

void pool_mem_fail_next(int n) { fail_next.store(n < 0 ? 0 : n); }

// The macros above are this file's own: the library compiles files together.
#undef KEPT_POISON
#undef KEPT_UNPOISON
#undef KES_OWN_MAPPINGS
