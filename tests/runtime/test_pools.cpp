// Memory pools: heap handles, chunk pools, the scratch pool and free-list
// pools (rounding, zero fill, search starts, clearing rules, failures).
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/globals.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"

namespace {

bool all_zero(const void *p, size_t n) {
    const unsigned char *c = (const unsigned char *)p;
    for (size_t i = 0; i < n; i++)
        if (c[i]) return false;
    return true;
}

bool aligned8(const void *p) { return ((uintptr_t)p & 7) == 0; }

bool has_message(const Message_capture &cap, int level, int number) {
    auto all = cap.numbers();
    return std::find(all.begin(), all.end(), std::make_pair(level, number)) != all.end();
}

// The level-10 messages whose text starts with prefix.
int count_internal(const Message_capture &cap, const char *prefix) {
    int n = 0;
    for (auto &m : cap.messages())
        if (m.level == 10 && m.text.rfind(prefix, 0) == 0) n++;
    return n;
}

class Pools : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override { pool_mem_fail_next(0); }
    void TearDown() override { pool_mem_fail_next(0); }
    Message_capture cap;
};

// ------------------------------------------------------------ heap handles

TEST_F(Pools, RoundingKeepsZeroAndGoesUpToFour) {
    struct Case {
        uint32_t n, r;
    } cases[] = {{0, 0}, {1, 4}, {3, 4}, {4, 4}, {5, 8}, {8, 8}, {2001, 2004}, {0xFFFFFFFCu, 0xFFFFFFFCu}};
    for (auto c : cases) EXPECT_EQ(round4(c.n), c.r) << c.n;
}

TEST_F(Pools, HandleStoresRoundedSizeAndIsZeroFilledAndAligned) {
    for (uint32_t n : {0u, 1u, 5u, 8u, 100u, 16385u}) {
        unsigned char *h = (unsigned char *)_handle_alloc(n);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(_handle_size(h), round4(n)) << n;
        uint32_t word;
        memcpy(&word, h - 4, 4);
        EXPECT_EQ(word, round4(n)) << "the size word sits right before the data";
        EXPECT_TRUE(aligned8(h));
        EXPECT_TRUE(all_zero(h, round4(n)));
        memset(h, 0xEE, round4(n));
        _handle_free(h);
    }
}

TEST_F(Pools, RawHandleFreesAndFreeIgnoresNull) {
    void *h = _handle_alloc_raw(5);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(_handle_size(h), 5u);
    EXPECT_TRUE(all_zero(h, 5));
    _handle_free(h);
    _handle_free(nullptr);
    EXPECT_EQ(_handle_size(nullptr), 0u);
}

TEST_F(Pools, ReallocGrowthZeroesExactlyTheNewBytesAndShrinkKeepsContents) {
    unsigned char *h = (unsigned char *)_handle_alloc(64);
    memset(h, 0xAB, 64);
    h = (unsigned char *)_handle_realloc(h, 14);
    EXPECT_EQ(_handle_size(h), 16u);
    for (int i = 0; i < 16; i++) ASSERT_EQ(h[i], 0xAB) << i;
    // Growing again must not bring back the bytes cut off before.
    h = (unsigned char *)_handle_realloc(h, 64);
    EXPECT_EQ(_handle_size(h), 64u);
    for (int i = 0; i < 16; i++) EXPECT_EQ(h[i], 0xAB) << i;
    EXPECT_TRUE(all_zero(h + 16, 48));
    _handle_free(h);

    void *fresh = _handle_realloc(nullptr, 5);
    EXPECT_EQ(_handle_size(fresh), 8u);
    EXPECT_TRUE(all_zero(fresh, 8));
    _handle_free(fresh);
}

TEST_F(Pools, ReallocOfRawHandleKeepsItsLastBytes) {
    unsigned char *h = (unsigned char *)_handle_alloc_raw(5);
    for (int i = 0; i < 5; i++) h[i] = (unsigned char)(i + 1);
    h = (unsigned char *)_handle_realloc(h, 12);
    EXPECT_EQ(_handle_size(h), 12u);
    for (int i = 0; i < 5; i++) EXPECT_EQ(h[i], i + 1) << i;
    EXPECT_TRUE(all_zero(h + 5, 7));
    _handle_free(h);
}

TEST_F(Pools, HandleCopies) {
    EXPECT_EQ(_handle_copy(nullptr, 10), nullptr);
    EXPECT_EQ(_sized_handle_copy(nullptr), nullptr);

    std::vector<unsigned char> big(40000);
    for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7);
    void *h = _handle_alloc((uint32_t)big.size());
    memcpy(h, big.data(), big.size());
    void *c = _handle_copy(h, 35001);  // several 16384-byte steps
    EXPECT_EQ(_handle_size(c), 35004u);
    EXPECT_EQ(memcmp(c, big.data(), 35001), 0);
    EXPECT_TRUE(all_zero((char *)c + 35001, 3));
    _handle_free(c);

    // A count beyond the source reads nothing past it.
    void *small = _handle_alloc(8);
    memset(small, 0x55, 8);
    c = _handle_copy(small, 16);
    EXPECT_EQ(_handle_size(c), 16u);
    EXPECT_EQ(memcmp(c, small, 8), 0);
    EXPECT_TRUE(all_zero((char *)c + 8, 8));
    _handle_free(c);

    uint32_t total = 10;
    memcpy(h, &total, 4);
    c = _sized_handle_copy(h);
    EXPECT_EQ(_handle_size(c), 12u);
    EXPECT_EQ(memcmp(c, h, 10), 0);
    EXPECT_TRUE(all_zero((char *)c + 10, 2));
    _handle_free(c);
    _handle_free(small);
    _handle_free(h);
}

// ------------------------------------------------------------ failures

TEST_F(Pools, FailuresAreFatalWithTheirMessage) {
    struct Case {
        const char *what;
        int fail_requests;
        std::function<void()> call;
        int number;
    } cases[] = {
        {"handle", 1, [] { _handle_alloc(16); }, 203},
        {"oversized handle", 0, [] { _handle_alloc(0xFFFFFFFDu); }, 203},
        {"handle growth", 0,
         [] {
             void *h = _handle_alloc(16);
             pool_mem_fail_next(1);
             struct Free {
                 void *h;
                 ~Free() { _handle_free(h); }
             } keep{h};
             _handle_realloc(h, 64);
         },
         204},
        {"scratch", 0, [] { _scr_alloc(0xFFFFFFFFu); }, 205},
        {"chunk pool", 1, [] { _blk_start(0); }, 206},
        {"chunk piece", 0,
         [] {
             Chunk_pool pool = _blk_start(100);
             struct Clear {
                 Chunk_pool p;
                 ~Clear() { blk_clear(p); }
             } keep{pool};
             pool_mem_fail_next(1);
             _blk_alloc(pool, 200, 0);
         },
         207},
    };
    for (auto &c : cases) {
        cap.clear();
        pool_mem_fail_next(c.fail_requests);
        EXPECT_EQ(run_with_top_recovery(c.call), 9) << c.what;
        EXPECT_TRUE(has_message(cap, 9, c.number)) << c.what;
        pool_mem_fail_next(0);
    }
}

TEST_F(Pools, QuietVariantsReturnZeroWithoutMessage) {
    pool_mem_fail_next(1);
    EXPECT_EQ(_handle_alloc_raw(16), nullptr);

    Chunk_pool pool = _blk_start(100);
    pool_mem_fail_next(1);
    EXPECT_EQ(_blk_alloc(pool, 200, 1), nullptr);
    EXPECT_EQ(_blk_alloc(pool, 0xFFFFFFFFu, 1), nullptr);
    EXPECT_NE(_blk_alloc(pool, 200, 1), nullptr) << "the pool still works";
    blk_clear(pool);
    EXPECT_TRUE(cap.messages().empty());
}

// ------------------------------------------------------------ chunk pools

// The chunk of pool that holds address p, or null.
Chunk_header *chunk_holding(Chunk_pool pool, const void *p) {
    for (Chunk_header *c = pool->first_chunk; c; c = c->next)
        if ((const char *)p >= chunk_data(c) && (const char *)p < chunk_data(c) + pool->chunk_size) return c;
    return nullptr;
}

TEST_F(Pools, ChunkPoolCutsZeroedAlignedPiecesAfterItsHeader) {
    Chunk_pool pool = _blk_start(0);
    EXPECT_EQ(pool->chunk_size, 2000u);
    Chunk_header *first = pool->first_chunk;
    EXPECT_EQ((char *)pool, chunk_data(first)) << "the header is the first piece";
    EXPECT_EQ(pool->search_chunk, first);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->remaining, 2000u - sizeof(Chunk_pool_header));

    char *a = (char *)_blk_alloc(pool, 5, 0);
    char *b = (char *)_blk_alloc(pool, 5, 0);
    EXPECT_EQ(a, chunk_data(first) + sizeof(Chunk_pool_header));
    EXPECT_EQ(b, a + 8);
    EXPECT_TRUE(all_zero(a, 16));
    EXPECT_TRUE(aligned8(b));
    char *s = _blk_alloc_strcpy(pool, "hello");
    EXPECT_STREQ(s, "hello");
    EXPECT_STREQ(_blk_alloc_strcpy(pool, nullptr), "");
    blk_clear(pool);
    blk_clear(nullptr);
}

TEST_F(Pools, LargePieceGetsPrivateChunkThatLaterPiecesSkip) {
    Chunk_pool pool = _blk_start(200);
    Chunk_header *first = pool->first_chunk;
    char *big = (char *)_blk_alloc(pool, 300, 0);
    Chunk_header *priv = first->next;
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(chunk_data(priv), big);
    EXPECT_EQ(priv->remaining, 0u);
    EXPECT_TRUE(all_zero(big, 300));
    memset(big, 0x77, 300);

    char *small = (char *)_blk_alloc(pool, 8, 0);
    EXPECT_EQ(chunk_holding(pool, small), first);
    // A piece that fits no chunk gets a standard chunk behind the private one.
    char *more = (char *)_blk_alloc(pool, 190, 0);
    ASSERT_NE(priv->next, nullptr);
    EXPECT_EQ(chunk_data(priv->next), more);
    EXPECT_EQ(priv->next->remaining, 200u - 192u);
    blk_clear(pool);
}

TEST_F(Pools, SmallPiecesMoveTheSearchStartLargeOnesDoNot) {
    struct Case {
        uint32_t third;      // the piece that lands in the second chunk
        bool search_moves;
    } cases[] = {{24, true}, {32, true}, {40, false}};
    for (auto c : cases) {
        Chunk_pool pool = _blk_start(200);  // 176 bytes free after the header
        Chunk_header *a = pool->first_chunk;
        _blk_alloc(pool, 160, 0);           // a keeps 16
        _blk_alloc(pool, 48, 0);            // fits only a new chunk b
        Chunk_header *b = a->next;
        ASSERT_NE(b, nullptr);
        void *third = _blk_alloc(pool, c.third, 0);
        EXPECT_EQ(chunk_holding(pool, third), b);
        EXPECT_EQ(pool->search_chunk, c.search_moves ? b : a) << c.third;
        // An 8-byte piece would fit a; it comes from a only while a is searched.
        void *last = _blk_alloc(pool, 8, 0);
        EXPECT_EQ(chunk_holding(pool, last), c.search_moves ? b : a) << c.third;
        blk_clear(pool);
    }
}

TEST_F(Pools, LargePiecesGivenBackAreHandedOutAgainZeroed) {
    const size_t big = POOL_MEM_KEEP_MIN + 1000;
    char *a = (char *)pool_mem_zalloc(big);
    ASSERT_NE(a, nullptr);
    memset(a, 0x5A, big);
    const size_t before = pool_mem_kept_bytes();
    pool_mem_free(a);
    EXPECT_GT(pool_mem_kept_bytes(), before);
    // The same size again: the kept piece, zeroed as a fresh one is.
    char *b = (char *)pool_mem_zalloc(big);
    EXPECT_EQ(b, a);
    EXPECT_TRUE(all_zero(b, big));
    EXPECT_EQ(pool_mem_kept_bytes(), before);
    // A request much smaller than a kept piece does not take it.
    pool_mem_free(b);
    char *huge = (char *)pool_mem_zalloc(2 * POOL_MEM_KEEP_MIN);
    pool_mem_free(huge);
    char *smaller = (char *)pool_mem_zalloc(POOL_MEM_KEEP_MIN + 10);
    EXPECT_NE(smaller, huge);
    pool_mem_free(smaller);
    // What is kept stays within its bound however much is given back.
    std::vector<void *> many;
    for (size_t i = 0; i < POOL_MEM_KEEP_LIMIT / big + 8; i++) many.push_back(pool_mem_zalloc(big));
    for (void *p : many) pool_mem_free(p);
    EXPECT_LE(pool_mem_kept_bytes(), POOL_MEM_KEEP_LIMIT);
    // A failure a test asks for still fails, kept pieces or not.
    pool_mem_fail_next(1);
    EXPECT_EQ(pool_mem_zalloc(big), nullptr);
}

TEST_F(Pools, PiecesOfHugePagesAreZeroedAndKeepTheirContentsAsTheyGrowAndShrink) {
    // A block grown step by step across the size of a huge page, then past
    // several, then cut down again: its contents stay as they were written.
    const size_t page = POOL_MEM_HUGE_PAGE;
    char *a = (char *)pool_mem_zalloc(3 * page + 5);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(all_zero(a, 3 * page + 5));
    memset(a, 0x11, 3 * page + 5);
    char *b = (char *)pool_mem_resize(a, 5 * page);  // the new bytes need not be zero
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[0], 0x11);
    EXPECT_EQ(b[3 * page + 4], 0x11);
    char *c = (char *)pool_mem_resize(b, 1000);  // back to an ordinary piece
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 1000; i++) ASSERT_EQ(c[i], 0x11) << i;
    for (size_t size = page - 4096; size < 2 * page + 8192; size += 4096) {
        c = (char *)pool_mem_grow(c, size);
        ASSERT_NE(c, nullptr);
        c[size - 1] = (char)(size >> 12);
    }
    for (size_t size = page - 4096; size < 2 * page + 8192; size += 4096) ASSERT_EQ(c[size - 1], (char)(size >> 12));
    pool_mem_free(c);
    // A failure a test asks for fails at this size too.
    pool_mem_fail_next(1);
    EXPECT_EQ(pool_mem_zalloc(2 * page), nullptr);
    pool_mem_fail_next(1);
    EXPECT_EQ(pool_mem_grow(nullptr, 2 * page), nullptr);
}

TEST_F(Pools, PiecesFilledAtOnceAreZeroedAndGrowAndShrinkLikeAnyOther) {
    // Sizes below, at and above the points where such a piece has its pages
    // made ready in one call and where it is mapped on its own: each is
    // zero, keeps what is written as it grows past its mapping and shrinks,
    // and is given back.
    const size_t page = POOL_MEM_HUGE_PAGE;
    for (size_t size : {size_t(1000), size_t(64 * 1024 + 5), size_t(300 * 1024), page / 2 - 4, page / 2,
                        page / 2 + 4096 + 3, 3 * page / 2, 2 * page + 12}) {
        SCOPED_TRACE(size);
        char *a = (char *)pool_mem_zalloc_filled(size);
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(all_zero(a, size));
        for (size_t i = 0; i < size; i++) a[i] = (char)(i * 7 + 1);
        char *b = (char *)pool_mem_grow(a, size + page + 100);
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < size; i++) ASSERT_EQ(b[i], (char)(i * 7 + 1)) << i;
        b[size + page + 99] = 5;
        char *c = (char *)pool_mem_resize(b, 500);
        ASSERT_NE(c, nullptr);
        for (size_t i = 0; i < 500; i++) ASSERT_EQ(c[i], (char)(i * 7 + 1)) << i;
        pool_mem_free(c);
    }
    pool_mem_fail_next(1);
    EXPECT_EQ(pool_mem_zalloc_filled(page), nullptr);
}

// The mapping of this process that holds p: its name and flags, and the
// bytes of it backed by huge pages.
struct Mapping_of {
    std::string name, flags;
    long huge_kb = -1;
};
Mapping_of mapping_of(const void *p) {
    Mapping_of m;
    FILE *f = fopen("/proc/self/smaps", "r");
    if (!f) return m;
    char line[512];
    bool inside = false;
    while (fgets(line, sizeof line, f)) {
        unsigned long lo, hi;
        char name[256] = "";
        if (sscanf(line, "%lx-%lx %*s %*s %*s %*s %255s", &lo, &hi, name) >= 2 && strchr(line, ':') > strchr(line, ' ')) {
            inside = (uintptr_t)p >= lo && (uintptr_t)p < hi;
            if (inside) m.name = name;
        } else if (inside && strncmp(line, "AnonHugePages:", 14) == 0) {
            m.huge_kb = atol(line + 14);
        } else if (inside && strncmp(line, "VmFlags:", 8) == 0) {
            m.flags = line + 8;
            break;
        }
    }
    fclose(f);
    return m;
}

long vmstat(const char *name) {
    FILE *f = fopen("/proc/vmstat", "r");
    char key[128];
    long value, found = -1;
    while (f && fscanf(f, "%127s %ld", key, &value) == 2)
        if (strcmp(key, name) == 0) found = value;
    if (f) fclose(f);
    return found;
}

// The heap moves once per process: the checks run in a process of their
// own, so that the test can be run again in one.
void heap_moves_once() {
    // A small expectation changes nothing: a piece of a few megabytes is
    // still mapped on its own, the heap is not advised.
    pool_mem_expect_heap(1u << 20);
    std::unique_ptr<char, void (*)(void *)> before((char *)malloc(100000), free);
    EXPECT_EQ(mapping_of(before.get()).flags.find(" hg"), std::string::npos);
    void *own = pool_mem_zalloc_filled(3u << 20);
    ASSERT_NE(own, nullptr);
    EXPECT_NE(mapping_of(own).name, "[heap]");
    pool_mem_free(own);

    // Pieces given back, larger than the heap's top, wait in malloc's lists
    // between pieces still held.
    std::vector<std::unique_ptr<char, void (*)(void *)>> held;
    for (size_t size : {50000, 600000}) {
        std::unique_ptr<char, void (*)(void *)> freed((char *)malloc(size), free);
        held.emplace_back((char *)malloc(64), free);
    }
    malloc_trim(0);
    // Megabytes expected: pieces made afterwards lie in the heap, advised,
    // and touching 4 MB of them fresh takes whole huge pages, unless the
    // system had none to give at that moment.
    pool_mem_expect_heap(16u << 20);
    pool_mem_expect_heap(64u << 20);  // once only: nothing more happens
    const long fallbacks = vmstat("thp_fault_fallback");
    std::vector<std::unique_ptr<char, void (*)(void *)>> pieces;
    for (int i = 0; i < 40; i++) {
        pieces.emplace_back((char *)malloc(100000), free);
        ASSERT_NE(pieces.back().get(), nullptr);
        memset(pieces.back().get(), i + 1, 100000);
    }
    const Mapping_of heap = mapping_of(pieces.back().get());
    EXPECT_EQ(heap.name, "[heap]");
    EXPECT_NE(heap.flags.find(" hg"), std::string::npos) << heap.flags;
    if (vmstat("thp_fault_fallback") == fallbacks) {
        EXPECT_GE(heap.huge_kb, 4096);
    }
    for (int i = 0; i < 40; i++) EXPECT_EQ(pieces[i].get()[99999], (char)(i + 1));

    // A piece of a few megabytes filled at once now comes from the heap too,
    // zeroed, and grows and is given back like any other.
    char *filled = (char *)pool_mem_zalloc_filled(3u << 20);
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(mapping_of(filled).name, "[heap]");
    EXPECT_TRUE(all_zero(filled, 3u << 20));
    filled[(3u << 20) - 1] = 9;
    char *grown = (char *)pool_mem_grow(filled, 5u << 20);
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[(3u << 20) - 1], 9);
    pool_mem_free(grown);
}

TEST_F(Pools, AHeapExpectedToHoldMegabytesMovesIntoHugePagesOnce) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer's allocator stands in for malloc";
#endif
    FILE *thp = fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    char mode[128] = "";
    if (thp) {
        if (!fgets(mode, sizeof mode, thp)) mode[0] = 0;
        fclose(thp);
    }
    if (!thp || strstr(mode, "[never]")) GTEST_SKIP() << "no huge pages on this system";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            heap_moves_once();
            // The child's failures are told on stderr, which the death test shows.
            const testing::TestResult *result = testing::UnitTest::GetInstance()->current_test_info()->result();
            for (int i = 0; i < result->total_part_count(); i++)
                if (result->GetTestPartResult(i).failed())
                    fprintf(stderr, "%s:%d: %s\n", result->GetTestPartResult(i).file_name(),
                            result->GetTestPartResult(i).line_number(), result->GetTestPartResult(i).message());
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Pools, ManyLargerPiecesFillChunksInTurnWithoutWalkingTheWholeChain) {
    // 20,000 pieces of 100 bytes: each chunk of 2,000 bytes takes 19 of
    // them, so the chain grows by one chunk per 19 pieces, never one per
    // piece, and every piece is whole inside its own chunk of the chain.
    Chunk_pool pool = _blk_start(0);
    std::vector<char *> pieces;
    for (int i = 0; i < 20000; i++) {
        char *p = (char *)_blk_alloc(pool, 100, 0);
        memset(p, i & 0xFF, 100);
        pieces.push_back(p);
    }
    int chunks = 0;
    Chunk_header *tail = nullptr;
    for (Chunk_header *c = pool->first_chunk; c; c = c->next) {
        chunks++;
        tail = c;
    }
    EXPECT_EQ(pool->last_chunk, tail);
    EXPECT_LE(chunks, 20000 / 19 + 2);
    for (size_t i = 0; i < pieces.size(); i += 997) {
        Chunk_header *c = chunk_holding(pool, pieces[i]);
        ASSERT_NE(c, nullptr) << i;
        EXPECT_LE(pieces[i] + 100, chunk_data(c) + pool->chunk_size);
        EXPECT_EQ((uint8_t)pieces[i][99], (uint8_t)(i & 0xFF)) << "no piece overlaps another";
    }
    // A small piece still finds the room left at the end of a chunk the
    // search starts from.
    void *small = _blk_alloc(pool, 8, 0);
    EXPECT_NE(chunk_holding(pool, small), nullptr);
    blk_clear(pool);
}

TEST_F(Pools, ClearOfPoolWithoutItsHeaderChunkReportsInternalError) {
    Chunk_pool pool = _blk_start(200);
    Chunk_header *header_chunk = pool->first_chunk;
    _blk_alloc(pool, 300, 0);
    // Damage: the chain no longer starts with the chunk holding the header.
    pool->first_chunk = header_chunk->next;
    header_chunk->next = nullptr;
    blk_clear(pool);
    EXPECT_EQ(count_internal(cap, "BLK1032"), 1);
    pool_mem_free(header_chunk);
}

// ------------------------------------------------------------ scratch pool

class Scratch : public Pools {
protected:
    void SetUp() override {
        Pools::SetUp();
        // A known state: everything freed, the count parked.
        GV.busy_count = 0;
        _scr_clear();
        ASSERT_EQ(SS.scratch_chain, nullptr);
        ASSERT_EQ(GV.busy_count.load(), -10000);
        cap.clear();
    }
    void TearDown() override {
        GV.busy_count = 0;
        _scr_clear();
        GV.busy_count = 0;
        Pools::TearDown();
    }
};

bool in_chunk(Chunk_header *c, const void *p, uint32_t size = SCRATCH_CHUNK_SIZE) {
    return (const char *)p >= chunk_data(c) && (const char *)p < chunk_data(c) + size;
}

// Holds the scratch mutex on another thread until released (got() tells
// whether it could be had within 2 s).
class Foreign_holder {
public:
    Foreign_holder() : t_([this] {
          got_ = kestro_mutex_lock_raw(&GV.scratch_mutex, 2000) == 1;
          ready_ = true;
          while (!release_) std::this_thread::yield();
          if (got_) kestro_mutex_unlock(&GV.scratch_mutex);
      }) {
        while (!ready_) std::this_thread::yield();
    }
    ~Foreign_holder() {
        release_ = true;
        t_.join();
    }
    bool got() const { return got_; }

private:
    std::atomic<bool> got_{false}, ready_{false}, release_{false};
    std::thread t_;
};

TEST_F(Scratch, AllocationLiftsParkedCountAndCutsZeroedPieces) {
    char *a = (char *)_scr_alloc(5);
    EXPECT_EQ(GV.busy_count.load(), 0);
    EXPECT_EQ(SS.scratch_chunks, 1);
    ASSERT_NE(SS.scratch_chain, nullptr);
    EXPECT_EQ(SS.scratch_search, SS.scratch_chain);
    EXPECT_EQ(a, chunk_data(SS.scratch_chain));
    char *b = (char *)_scr_alloc(5);
    EXPECT_EQ(b, a + 8);
    EXPECT_TRUE(all_zero(a, 16));
    EXPECT_STREQ(_scr_alloc_strcpy("xyz"), "xyz");
    EXPECT_STREQ(_scr_alloc_strcpy(nullptr), "");
    EXPECT_EQ(GV.busy_count.load(), 0) << "lifted once only";
}

TEST_F(Scratch, LargeRequestGetsPrivateChunkThatIsNeverSearched) {
    char *small = (char *)_scr_alloc(8);
    Chunk_header *standard = SS.scratch_chain;
    char *big = (char *)_scr_alloc(2001);
    Chunk_header *priv = SS.scratch_chain;
    ASSERT_NE(priv, standard);
    EXPECT_EQ(priv->next, standard) << "pushed at the head of the chain";
    EXPECT_EQ(chunk_data(priv), big);
    EXPECT_EQ(priv->remaining, 0u);
    EXPECT_TRUE(all_zero(big, 2001));
    EXPECT_EQ(SS.scratch_search, standard);
    EXPECT_EQ(SS.scratch_chunks, 2);
    char *next = (char *)_scr_alloc(8);
    EXPECT_EQ(next, small + 8);
}

TEST_F(Scratch, SearchStartMovesWhenRequestIsSmallForChunksPassed) {
    // Three chunks left with 8 bytes each.
    for (int i = 0; i < 3; i++) _scr_alloc(1992);
    Chunk_header *a = SS.scratch_chain;
    ASSERT_EQ(SS.scratch_chunks, 3);
    _scr_alloc(16);  // fits none: a fourth chunk, the start stays
    EXPECT_EQ(SS.scratch_search, a);
    Chunk_header *d = a->next->next->next;
    ASSERT_NE(d, nullptr);
    char *p = (char *)_scr_alloc(16);  // found after passing three chunks: 16 < 99
    EXPECT_TRUE(in_chunk(d, p));
    EXPECT_EQ(SS.scratch_search, d);
    char *q = (char *)_scr_alloc(8);  // would fit a, which is no longer searched
    EXPECT_TRUE(in_chunk(d, q));
}

TEST_F(Scratch, ClearFreesOnlyWhenNothingIsBusy) {
    struct Case {
        const char *what;
        int busy;
        bool foreign_lock;
        bool freed;
    } cases[] = {
        {"idle", 0, false, true},
        {"a job counted busy", 1, false, false},
        {"two jobs counted busy", 2, false, false},
        {"scratch mutex held by another thread", 0, true, false},
    };
    for (auto &c : cases) {
        GV.busy_count = 0;
        _scr_clear();
        char *piece = (char *)_scr_alloc(100);
        memset(piece, 0x42, 100);
        Chunk_header *chain = SS.scratch_chain;
        busy_count_add(c.busy);
        {
            std::unique_ptr<Foreign_holder> holder(c.foreign_lock ? new Foreign_holder : nullptr);
            if (holder) {
                ASSERT_TRUE(holder->got());
            }
            _scr_clear();
        }
        if (c.freed) {
            EXPECT_EQ(SS.scratch_chain, nullptr) << c.what;
            EXPECT_EQ(SS.scratch_chunks, 0) << c.what;
            EXPECT_EQ(GV.busy_count.load(), -10000) << c.what;
        } else {
            EXPECT_EQ(SS.scratch_chain, chain) << c.what;
            EXPECT_EQ(SS.scratch_chunks, 1) << c.what;
            EXPECT_EQ(GV.busy_count.load(), c.busy) << c.what;
            for (int i = 0; i < 100; i++) ASSERT_EQ(piece[i], 0x42) << c.what;
        }
        busy_count_add(-c.busy);
    }
    EXPECT_TRUE(cap.messages().empty());
}

TEST_F(Scratch, SecondClearWithoutAllocationFreesNothing) {
    _scr_alloc(8);
    _scr_clear();
    EXPECT_EQ(SS.scratch_chain, nullptr);
    EXPECT_EQ(GV.busy_count.load(), -10000);
    // A job that starts and ends in between leaves the count parked.
    busy_count_add(1);
    busy_count_add(-1);
    _scr_clear();
    EXPECT_EQ(GV.busy_count.load(), -10000) << "parked once, not twice";
    _scr_alloc(8);
    EXPECT_EQ(GV.busy_count.load(), 0);
    EXPECT_NE(SS.scratch_chain, nullptr);
    _scr_clear();
    EXPECT_EQ(SS.scratch_chain, nullptr);
    EXPECT_TRUE(cap.messages().empty());
}

TEST_F(Scratch, FatalFailureInAllocationLeavesScratchMutexFree) {
    _scr_alloc(8);
    pool_mem_fail_next(1);
    EXPECT_EQ(run_with_top_recovery([] { _scr_alloc(3000); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 205));
    int locked = -1;
    std::thread other([&] {
        locked = kestro_mutex_lock_raw(&GV.scratch_mutex, 1);
        if (locked == 1) kestro_mutex_unlock(&GV.scratch_mutex);
    });
    other.join();
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(SS.scratch_chunks, 1) << "the failed chunk was not counted";
}

TEST_F(Scratch, AllocationGivesUpWhenMutexStaysTaken) {
    Foreign_holder holder;
    ASSERT_TRUE(holder.got());
    EXPECT_EQ(run_with_top_recovery([] { _scr_alloc(8); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 205));
}

TEST_F(Scratch, ClearReportsLeftOverChunkCount) {
    _scr_alloc(8);
    SS.scratch_chunks++;
    _scr_clear();
    EXPECT_EQ(count_internal(cap, "Left over blocks in scratch memory"), 1);
    EXPECT_EQ(SS.scratch_chain, nullptr);
}

// ------------------------------------------------------------ free-list pools

Subpool_record *subpool(Chunk_header *c) { return (Subpool_record *)(chunk_data(c) + MM_RECORD_OFFSET); }
char *area(Subpool_record *s) { return (char *)(s + 1); }
uint32_t piece_size(void *p) {
    uint32_t s;
    memcpy(&s, (char *)p - 4, 4);
    return s;
}

struct Free_span {
    char *at;
    uint32_t size;
    bool operator==(const Free_span &o) const { return at == o.at && size == o.size; }
};

std::vector<Free_span> free_list(Subpool_record *s) {
    std::vector<Free_span> out;
    for (Free_piece *f = s->free_head; f; f = f->next) {
        EXPECT_EQ(f->guard, MM_GUARD);
        if (!out.empty()) {
            EXPECT_GT((char *)f, out.back().at + out.back().size) << "ascending and apart";
        }
        out.push_back({(char *)f, f->size});
    }
    return out;
}

TEST_F(Pools, FreeListPoolStartsWithOneFreePieceOverTheWholeArea) {
    Chunk_pool pool = _mmblk_start(1000);
    Subpool_record *s = subpool(pool->first_chunk);
    EXPECT_EQ(s->capacity, 64000u) << "raised to the minimum";
    EXPECT_EQ(s->pool, pool);
    EXPECT_EQ(free_list(s), (std::vector<Free_span>{{area(s), 64000}}));
    blk_clear(pool);

    pool = _mmblk_start(100000);
    EXPECT_EQ(subpool(pool->first_chunk)->capacity, 100000u);
    blk_clear(pool);
}

TEST_F(Pools, FreeListPieceIsCutFromTheEndAndSmallestHoldsAFreeRecord) {
    Chunk_pool pool = _mmblk_start(0);
    Subpool_record *s = subpool(pool->first_chunk);
    char *p = (char *)_mmblk_alloc(pool, 1);
    EXPECT_EQ(piece_size(p), MM_MIN_PIECE);
    EXPECT_EQ(MM_MIN_PIECE, 16u) << "guard, size and a native next pointer";
    EXPECT_EQ(p, area(s) + 64000 - MM_MIN_PIECE + MM_PIECE_HEADER);
    EXPECT_TRUE(aligned8(p));
    char *q = (char *)_mmblk_alloc(pool, 13);
    EXPECT_EQ(piece_size(q), 24u);
    EXPECT_EQ(q + 24, p);
    EXPECT_TRUE(all_zero(q, 16));
    EXPECT_EQ(free_list(s), (std::vector<Free_span>{{area(s), 64000 - 40}}));
    blk_clear(pool);
}

TEST_F(Pools, FreePieceUpToThirtyTwoBytesLargerIsGivenWhole) {
    // One free piece of 96 bytes is the only free space of the pool.
    struct Case {
        uint32_t n;
        uint32_t piece;     // size word of the piece handed out
        uint32_t left;      // bytes left free of the 96 (0: none)
    } cases[] = {
        {88, 96, 0},   // s = 96: exact
        {56, 96, 0},   // s = 64: 32 more, given whole
        {48, 56, 40},  // s = 56: 40 more, split
        {1, 16, 80},
    };
    for (auto c : cases) {
        Chunk_pool pool = _mmblk_start(0);
        Subpool_record *s = subpool(pool->first_chunk);
        char *hole = (char *)_mmblk_alloc(pool, 96 - MM_PIECE_HEADER);
        ASSERT_EQ(piece_size(hole), 96u);
        _mmblk_alloc(pool, 64000 - 96 - MM_PIECE_HEADER);  // takes all the rest
        ASSERT_TRUE(free_list(s).empty());
        memset(hole, 0x5A, 88);
        _mmblk_free(pool, hole);
        ASSERT_EQ(free_list(s), (std::vector<Free_span>{{hole - MM_PIECE_HEADER, 96}}));

        char *p = (char *)_mmblk_alloc(pool, c.n);
        EXPECT_EQ(piece_size(p), c.piece) << c.n;
        EXPECT_TRUE(all_zero(p, c.piece - MM_PIECE_HEADER)) << c.n;
        if (c.left)
            EXPECT_EQ(free_list(s), (std::vector<Free_span>{{hole - MM_PIECE_HEADER, c.left}})) << c.n;
        else
            EXPECT_TRUE(free_list(s).empty()) << c.n;
        EXPECT_EQ(pool->first_chunk->next, nullptr) << "no sub-pool added";
        blk_clear(pool);
    }
}

TEST_F(Pools, FreeingAdjacentPiecesInAnyOrderLeavesOneFreePiece) {
    int orders[][3] = {{0, 2, 1}, {0, 1, 2}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (auto &order : orders) {
        Chunk_pool pool = _mmblk_start(0);
        Subpool_record *s = subpool(pool->first_chunk);
        // Cut from the end: later pieces lie lower. The separator keeps the
        // big free piece away from the three.
        void *third = _mmblk_alloc(pool, 100);
        void *second = _mmblk_alloc(pool, 100);
        void *first = _mmblk_alloc(pool, 100);
        _mmblk_alloc(pool, 8);
        void *pieces[3] = {first, second, third};
        uint32_t each = piece_size(first);
        for (int i : order) _mmblk_free(pool, pieces[i]);
        std::vector<Free_span> list = free_list(s);
        ASSERT_EQ(list.size(), 2u) << order[0] << order[1] << order[2];
        EXPECT_EQ(list[1], (Free_span{(char *)first - MM_PIECE_HEADER, 3 * each}));
        blk_clear(pool);
    }
}

TEST_F(Pools, FreeListPoolAddsSubPoolsWhenFull) {
    Chunk_pool pool = _mmblk_start(0);
    // A piece too large for the first sub-pool: a sub-pool of twice its size.
    char *big = (char *)_mmblk_alloc(pool, 100000);
    Chunk_header *second = pool->first_chunk->next;
    ASSERT_NE(second, nullptr);
    Subpool_record *s2 = subpool(second);
    EXPECT_EQ(s2->capacity, 2u * 100008u);
    EXPECT_EQ(s2->pool, pool);
    EXPECT_EQ(big, area(s2) + s2->capacity - 100008 + MM_PIECE_HEADER);
    EXPECT_EQ(free_list(s2), (std::vector<Free_span>{{area(s2), 100008}}));

    // Pieces go to the first sub-pool that has room, in chain order.
    void *p = _mmblk_alloc(pool, 30000);
    EXPECT_EQ(pool->first_chunk->next, second);
    EXPECT_GT((char *)p, area(subpool(pool->first_chunk)));
    EXPECT_LT((char *)p, area(subpool(pool->first_chunk)) + 64000);
    _mmblk_alloc(pool, 30000);
    _mmblk_alloc(pool, 30000);  // first is full now; the second has room
    EXPECT_EQ(second->next, nullptr);
    _mmblk_alloc(pool, 90000);  // nothing left that fits: a new one
    ASSERT_NE(second->next, nullptr);
    EXPECT_EQ(subpool(second->next)->capacity, 2u * 90008u);
    blk_clear(pool);
}

TEST_F(Pools, FreeIgnoresForeignAndRepeatedPieces) {
    Chunk_pool pool = _mmblk_start(0);
    Subpool_record *s = subpool(pool->first_chunk);
    void *a = _mmblk_alloc(pool, 40);
    _mmblk_alloc(pool, 40);
    std::vector<Free_span> before = free_list(s);
    uint64_t outside[4] = {0, 0, 0, 0};
    _mmblk_free(pool, &outside[2]);
    _mmblk_free(pool, nullptr);
    EXPECT_EQ(free_list(s), before);
    _mmblk_free(pool, a);
    std::vector<Free_span> after = free_list(s);
    EXPECT_EQ(after.size(), 2u);
    _mmblk_free(pool, a);
    EXPECT_EQ(free_list(s), after) << "a second free changes nothing";
    blk_clear(pool);
}

TEST_F(Pools, FreeListReallocCopiesAndFreesTheOldPiece) {
    Chunk_pool pool = _mmblk_start(0);
    Subpool_record *s = subpool(pool->first_chunk);
    unsigned char *p = (unsigned char *)_mmblk_realloc(pool, nullptr, 16);
    EXPECT_EQ(piece_size(p), 24u);
    _mmblk_alloc(pool, 8);  // keeps p away from the big free piece
    for (int i = 0; i < 16; i++) p[i] = (unsigned char)(i + 1);
    unsigned char *q = (unsigned char *)_mmblk_realloc(pool, p, 64);
    for (int i = 0; i < 16; i++) EXPECT_EQ(q[i], i + 1);
    EXPECT_TRUE(all_zero(q + 16, 48));
    std::vector<Free_span> list = free_list(s);
    EXPECT_TRUE(std::find(list.begin(), list.end(), Free_span{(char *)p - MM_PIECE_HEADER, 24}) != list.end());
    unsigned char *r = (unsigned char *)_mmblk_realloc(pool, q, 4);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r[i], i + 1);
    blk_clear(pool);
}

}  // namespace
