// Word blocks, compact blocks and block slots: layout, growth and
// relocation, paging, free-list upkeep, misuse reports and failures.
#include <gtest/gtest.h>
#include <malloc.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "runtime/blocks.h"
#include "runtime/globals.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"

namespace {

// Checks the block allocator by the raw words it leaves behind: header fields, free-list links,
// piece sizes and slot pages. A piece is named by its word index from the start of the block,
// while a slot holds the block's current address, so *slot and the header must be read again after
// a call that may grow the block. Word blocks hand out pieces by moving next_free up; compact
// blocks keep a free list, which check_compact walks and compares with the pieces a test still
// holds. Reports collect in the fixture's cap, and run_with_top_recovery turns a fatal one into
// its level, 9. Tests share the slot pages, so each has to clear the slots it started.
constexpr uint32_t P = BLOCK_PAGE_WORDS;

bool has_message(const Message_capture &cap, int level, int number) {
    auto all = cap.numbers();
    return std::find(all.begin(), all.end(), std::make_pair(level, number)) != all.end();
}

// Counts the messages of one level whose text starts with prefix; rfind with position 0 compares
// at the start only, so a code further inside a text does not count.
int count_text(const Message_capture &cap, int level, const char *prefix) {
    int n = 0;
    for (auto &m : cap.messages())
        if (m.level == level && m.text.rfind(prefix, 0) == 0) n++;
    return n;
}

// Each test gets its own fixture object and so an empty capture. The failure switch and the
// once-only report flag outlive a test, which is why they are reset by hand.
class Blocks : public ::testing::Test {
protected:
    static void SetUpTestSuite() { setup_mutex(); }
    void SetUp() override {
        // 0 disarms the switch; a count left armed would make some later allocation of another
        // test fail.
        pool_mem_fail_next(0);
        // While this flag is set, further bad frees stay silent, so a report made by one test
        // would hide the next test's.
        SS.cblk_free_reported = 0;
    }
    void TearDown() override { pool_mem_fail_next(0); }
    Message_capture cap;
};

// ------------------------------------------------------------ word blocks

TEST_F(Blocks, NewDefaultBlock) {
    Block_slot slot = _hblk_start_raw(0, 0, 0);
    Word_block_header *h = block_header(slot);
    // The header takes words 0 to 4 and the default size is 500 words, hence 505; the first piece
    // starts at word 5.
    EXPECT_EQ(h->capacity, 505u);
    EXPECT_EQ(h->next_free, 5u);
    EXPECT_EQ(h->grow_step, 500u);
    EXPECT_EQ(h->guard, BLOCK_GUARD);
    EXPECT_EQ(h->compact_mark, 0);
    EXPECT_EQ(h->paged, 0);
    for (uint32_t w = 5; w < 505; w++) ASSERT_EQ((*slot)[w], 0u);
    // Index 0 lies in the header, so it can never be a piece and serves as the answer for nothing
    // handed out.
    EXPECT_EQ(_hblk_alloc_raw(slot, 0, 0), 0u) << "0 bytes is no piece";
    EXPECT_EQ(_hblk_alloc_raw(slot, 4, 0), 5u);
    // 5 bytes round up to 2 words, 6 and 7, which leaves next_free at 8.
    EXPECT_EQ(_hblk_alloc_raw(slot, 5, 0), 6u);
    EXPECT_EQ(block_header(slot)->next_free, 8u);
    _hblk_clear(slot);
    EXPECT_EQ(*slot, nullptr);
    // A null slot is accepted and does nothing.
    _hblk_clear(nullptr);
    EXPECT_TRUE(cap.messages().empty());
}

// Sizes and steps are given in bytes and kept in words, rounded up: 5 bytes with step 8 give
// capacity 5 + 2 = 7 and step 2. A step of 0, a negative one or one above 64000 bytes becomes 500
// words, while 64000 itself is kept as 16000.
TEST_F(Blocks, StartSizesAndGrowthSteps) {
    struct Case {
        uint32_t bytes;
        int32_t step;
        int paged;
        uint32_t capacity, step_words;
    } cases[] = {
        {0, 0, 0, 505, 500},     {1, 1, 0, 6, 1},         {4, 4, 1, 6, 1},
        {5, 8, 0, 7, 2},         {100, -1, 0, 30, 500},   {100, 64000, 0, 30, 16000},
        {100, 64001, 0, 30, 500}, {4000, 2000, 1, 1005, 500},
    };
    for (auto c : cases) {
        Block_slot slot = _hblk_start_raw(c.bytes, c.step, c.paged);
        Word_block_header *h = block_header(slot);
        EXPECT_EQ(h->capacity, c.capacity) << c.bytes;
        EXPECT_EQ(h->grow_step, c.step_words) << c.step;
        EXPECT_EQ(h->paged, c.paged ? 1 : 0);
        EXPECT_EQ(h->next_free, 5u);
        _hblk_clear(slot);
    }
}

TEST_F(Blocks, GrowthCapacityIsNextFreePlusWordsPlusStep) {
    Block_slot slot = _hblk_start_raw(40, 40, 0);  // capacity 15, step 10 words
    EXPECT_EQ(_hblk_alloc_raw(slot, 32, 0), 5u);
    // 32 bytes took words 5 to 12. These 5 words would end at 18, beyond capacity 15, so the block
    // grows to 13 + 5 + 10 = 28.
    EXPECT_EQ(_hblk_alloc_raw(slot, 20, 0), 13u);
    // Fetched only after the growth, since a header pointer from before it may point into the old
    // memory.
    Word_block_header *h = block_header(slot);
    EXPECT_EQ(h->capacity, 13u + 5u + 10u);
    EXPECT_EQ(h->next_free, 18u);
    // Covers the new piece and the spare room behind it: later pieces are expected zeroed, so
    // grown memory has to be zero up to the new capacity.
    for (uint32_t w = 13; w < 28; w++) EXPECT_EQ((*slot)[w], 0u) << w;

    // A step that came from elsewhere above 64000 words is replaced by 500.
    h->grow_step = 70000;
    // 80 bytes are 20 words, and 18 + 20 exceeds 28, so this call grows the block and meets the
    // oversized step.
    EXPECT_EQ(_hblk_alloc_raw(slot, 80, 0), 18u);
    h = block_header(slot);
    EXPECT_EQ(h->grow_step, 500u);
    EXPECT_EQ(h->capacity, 18u + 20u + 500u);
    _hblk_clear(slot);
}

// Two blocks with a step of one word grow in turn, which makes it likely that neither can always
// be extended in place. The indexes noted on the way must still lead to their values after the
// moves.
TEST_F(Blocks, IndexesStayValidWhileBlocksGrowAndMove) {
    std::mt19937 rng(12345);
    Block_slot a = _hblk_start_raw(8, 4, 0);
    Block_slot b = _hblk_start_raw(8, 4, 0);
    std::vector<std::pair<uint32_t, uint32_t>> written[2];
    int moves = 0;
    for (int i = 0; i < 4000; i++) {
        int k = (int)(rng() % 2);
        Block_slot s = k ? b : a;
        uint32_t *before = *s;
        uint32_t bytes = 1 + rng() % 40;
        uint32_t w = _hblk_alloc_raw(s, bytes, 0);
        if (*s != before) moves++;
        for (uint32_t j = 0; j < (bytes + 3) / 4; j++) ASSERT_EQ((*s)[w + j], 0u) << "new piece is zeroed";
        // The low bit is set so that the value is never 0 and cannot be mistaken for untouched,
        // zeroed memory.
        uint32_t value = rng() | 1;
        (*s)[w] = value;  // through the reloaded address
        written[k].push_back({w, value});
    }
    // Without at least one move the checks below would say nothing about relocation.
    EXPECT_GT(moves, 0);
    for (int k = 0; k < 2; k++) {
        Block_slot s = k ? b : a;
        for (auto &e : written[k]) ASSERT_EQ((*s)[e.first], e.second) << e.first;
    }
    _hblk_clear(a);
    _hblk_clear(b);
}

// A piece that would reach or pass the next page boundary starts on that boundary instead. From
// 16380, 4 words would end exactly at 16384 and are moved there, while 3 words stay. A piece that
// already starts on a boundary is left in place even when it fills the whole page.
TEST_F(Blocks, PagedBlockKeepsPiecesInsideOnePage) {
    struct Case {
        uint32_t next_free, bytes, index;
    } cases[] = {
        {16380, 16, 16384},  {16379, 16, 16379},  {16380, 12, 16380}, {16368, 64, 16384},
        {32760, 40, 32768},  {16384, 65536, 16384},  // exactly one page from a boundary
        {100, 80000, 16384},                          // larger than a page: starts on the next boundary
    };
    for (auto c : cases) {
        Block_slot slot = _hblk_start_raw(0, 0, 1);
        // A mark above next_free moves next_free up, which puts the block just short of a boundary
        // without filling it with pieces first.
        _hblk_highwater(slot, c.next_free);
        EXPECT_EQ(_hblk_alloc_raw(slot, c.bytes, 1), c.index) << c.next_free << " + " << c.bytes;
        // The words skipped before the boundary are not handed out later; next_free simply goes on
        // behind the moved piece.
        EXPECT_EQ(block_header(slot)->next_free, c.index + (c.bytes + 3) / 4);
        _hblk_clear(slot);
    }

    std::mt19937 rng(7);
    Block_slot slot = _hblk_start_raw(0, 64000, 1);
    for (int i = 0; i < 800; i++) {
        // At most 500 words, far below a page, so every piece can be kept inside one; the average
        // of about 250 over 800 pieces carries the block well past three pages.
        uint32_t words = 1 + rng() % 500;
        uint32_t w = _hblk_alloc_raw(slot, words * 4, 1);
        // The first and the last word of the piece must have the same page number.
        ASSERT_EQ(w / P, (w + words - 1) / P) << "piece at " << w << " of " << words;
    }
    EXPECT_GT(block_header(slot)->capacity, 3 * P);
    EXPECT_TRUE(cap.messages().empty());
    _hblk_clear(slot);
}

TEST_F(Blocks, HighwaterMarkCutsBackAndZeroes) {
    Block_slot slot = _hblk_start_raw(0, 0, 0);
    uint32_t keep = _hblk_alloc_raw(slot, 8, 0);
    (*slot)[keep] = 11;
    // Mark 0 changes nothing and returns the current next_free: 5 + 2 words for the 8 bytes above.
    uint32_t mark = _hblk_highwater(slot, 0);
    EXPECT_EQ(mark, 7u);
    for (int i = 0; i < 300; i++) {
        uint32_t w = _hblk_alloc_raw(slot, 12, 0);
        // Every word is set to ones, so that any word the cut below fails to clear shows up.
        for (int j = 0; j < 3; j++) (*slot)[w + j] = 0xFFFFFFFFu;
    }
    uint32_t top = block_header(slot)->next_free;
    EXPECT_EQ(_hblk_highwater(slot, mark), mark);
    EXPECT_EQ(block_header(slot)->next_free, mark);
    // The words given up have to be zero again because the next pieces are cut from them and are
    // promised zeroed. The range runs from 7 to 907, so it also covers the words gained by growth.
    for (uint32_t w = mark; w < top; w++) ASSERT_EQ((*slot)[w], 0u) << w;
    EXPECT_EQ((*slot)[keep], 11u);
    EXPECT_EQ(_hblk_alloc_raw(slot, 4, 0), mark);

    // A mark inside the header leaves the header whole.
    EXPECT_EQ(_hblk_highwater(slot, 2), 5u);
    EXPECT_EQ(block_header(slot)->guard, BLOCK_GUARD);
    EXPECT_EQ(_hblk_alloc_raw(slot, 4, 0), 5u);
    _hblk_clear(slot);
}

TEST_F(Blocks, StringCopies) {
    Block_slot slot = _hblk_start_raw(8, 4, 0);
    uint32_t w = _hblk_alloc_strcpy(slot, "abcdef");
    EXPECT_EQ(w, 5u);
    EXPECT_STREQ((char *)(*slot + w), "abcdef");
    // A null text still gets a piece of one word holding an empty string; _cblk_alloc_strcpy
    // answers 0 instead.
    uint32_t e = _hblk_alloc_strcpy(slot, nullptr);
    EXPECT_EQ(e, 7u);
    EXPECT_STREQ((char *)(*slot + e), "");
    // A text taken from the block itself survives the block moving.
    std::string long_text(3000, 'x');
    uint32_t big = _hblk_alloc_strcpy(slot, long_text.c_str());
    for (int i = 0; i < 20; i++) {
        // The source address is taken before the call and goes stale if the block moves during it,
        // so the copy has to find the text again in the new memory.
        uint32_t again = _hblk_alloc_strcpy(slot, (char *)(*slot + big));
        ASSERT_EQ(std::string((char *)(*slot + again)), long_text);
    }
    _hblk_clear(slot);
}

// These reports do not stop the call: each row still receives the first piece at word 5. A wrong
// guard gives two messages, a level 0 line with the address and the level 10 report, so it has two
// rows.
TEST_F(Blocks, WordBlockMisuseIsReportedAndIgnored) {
    struct Case {
        const char *what;
        int block_paged, arg_paged;
        uint8_t mark;
        bool bad_guard;
        int level;
        const char *text;
    } cases[] = {
        {"paged argument on a plain block", 0, 1, 0, false, 10, "HBA3031"},
        {"plain argument on a paged block", 1, 0, 0, false, 10, "HBA3031"},
        {"wrong guard", 0, 0, 0, true, 10, "HBA3033="},
        {"wrong guard, first line", 0, 0, 0, true, 0, "blk = 0x"},
        {"compact mark", 0, 0, 'C', false, 10, "HBA3035"},
    };
    for (auto &c : cases) {
        // Emptied for each row so that the count of 1 belongs to this row's call alone.
        cap.clear();
        Block_slot slot = _hblk_start_raw(0, 0, c.block_paged);
        Word_block_header *h = block_header(slot);
        h->compact_mark = c.mark;
        if (c.bad_guard) h->guard = 0;
        EXPECT_EQ(_hblk_alloc_raw(slot, 4, c.arg_paged), 5u) << c.what;
        EXPECT_EQ(count_text(cap, c.level, c.text), 1) << c.what;
        _hblk_clear(slot);
    }
}

TEST_F(Blocks, WordBlockFailuresAreFatal) {
    Block_slot slot = _hblk_start_raw(0, 0, 0);
    // 2000 bytes are exactly the 500 free words, which leaves next_free at the capacity, 505.
    _hblk_alloc_raw(slot, 2000, 0);  // full: the next piece must grow it
    uint32_t *before = *slot;
    // Makes the next memory request fail; the switch is used up by it and must be armed again for
    // another failure.
    pool_mem_fail_next(1);
    EXPECT_EQ(run_with_top_recovery([&] { _hblk_alloc_raw(slot, 4, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 210));
    // A failed growth must leave the old block in place with its counters unchanged, since its
    // pieces are still in use.
    EXPECT_EQ(*slot, before);
    EXPECT_EQ(block_header(slot)->capacity, 505u);
    EXPECT_EQ(block_header(slot)->next_free, 505u);

    // Capacity beyond 32 bits, checked before any memory is asked for.
    Word_block_header *h = block_header(slot);
    h->capacity = 0xFFFFFF00u;
    h->next_free = 0xFFFFFF00u;
    // 4096 bytes are 1024 words; added to 0xFFFFFF00 they pass the 32-bit limit, which would wrap
    // to a small capacity if it were not tested first.
    EXPECT_EQ(run_with_top_recovery([&] { _hblk_alloc_raw(slot, 4096, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 209));
    // The block never had the pretended size; its real capacity is put back before it is cleared.
    h->capacity = 505;
    _hblk_clear(slot);

    cap.clear();
    pool_mem_fail_next(1);
    EXPECT_EQ(run_with_top_recovery([] { _hblk_start_raw(0, 0, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 208));
}

// Blocks grown piece by piece (a large model's names, its equations) are
// copied a logarithmic number of times, not once per step: where the
// allocator cannot grow in place, each growth copied the whole block.
TEST_F(Blocks, BlocksGrownStepByStepMoveRarely) {
    const struct {
        const char *what;
        bool compact;
    } cases[] = {{"word block", false}, {"compact block", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Block_slot slot = c.compact ? _cblk_start_raw(64, 0, 0) : _hblk_start_raw(64, 0, 0);
        int moves = 0;
        // With the default step of 500 words, 100000 pieces of 6 words or more need over a
        // thousand growths, so fewer than 40 moves means nearly all of them happened in place.
        for (int k = 0; k < 100000; k++) {
            uint32_t *before = *slot;
            if (c.compact)
                ASSERT_NE(_cblk_alloc_strcpy(slot, "a name of some length", 0), 0u);
            else
                ASSERT_NE(_hblk_alloc_raw(slot, 24, 0), 0u);
            moves += *slot != before;
        }
        EXPECT_LT(moves, 40);
        if (c.compact)
            _cblk_clear(slot);
        else
            _hblk_clear(slot);
    }
    // A piece that must move gets room to grow in place afterwards.
    void *p = pool_mem_zalloc(1000);
    ASSERT_NE(p, nullptr);
    p = pool_mem_grow(p, 4000);
    ASSERT_NE(p, nullptr);
    // Asked for 4000 bytes, the move takes at least half as much again, 6000, so the growth to
    // 5000 below keeps its address.
    EXPECT_GE(malloc_usable_size(p), 6000u);
    void *again = pool_mem_grow(p, 5000);
    EXPECT_EQ(again, p);
    pool_mem_free(again);
}

// The copy is a block of its own in a slot of its own, but it carries the same header, so every
// index valid in the original is valid in the copy. The same call serves compact blocks, whose
// free list is made of indexes and therefore survives the copying.
TEST_F(Blocks, CopyDuplicatesEverything) {
    EXPECT_EQ(_hblk_copy(nullptr), nullptr);
    Block_slot slot = _hblk_start_raw(0, 64, 1);
    uint32_t w = _hblk_alloc_raw(slot, 40, 1);
    for (uint32_t j = 0; j < 10; j++) (*slot)[w + j] = 100 + j;
    Block_slot copy = _hblk_copy(slot);
    ASSERT_NE(copy, slot);
    ASSERT_NE(*copy, *slot);
    uint32_t capacity = block_header(slot)->capacity;
    EXPECT_EQ(memcmp(*copy, *slot, capacity * 4), 0) << "header included";
    (*copy)[w] = 7;
    EXPECT_EQ((*slot)[w], 100u);
    // The copy continues from its own next_free, which still equals the original's because the
    // original has handed out nothing since.
    EXPECT_EQ(_hblk_alloc_raw(copy, 4, 1), block_header(slot)->next_free);

    Block_slot compact = _cblk_start_raw(0, 0, 1);
    uint32_t t = _cblk_alloc_strcpy(compact, "text", 0);
    Block_slot compact_copy = _hblk_copy(compact);
    EXPECT_EQ(block_header(compact_copy)->compact_mark, 'H');
    EXPECT_STREQ((char *)(*compact_copy + t), "text");
    // Frees the text in the copy only, after which the copy is again one free piece of 1984 bytes.
    _cblk_free(compact_copy, t);
    EXPECT_EQ(_cblk_piece_size(compact_copy, 7), 1984u);
    EXPECT_TRUE(cap.messages().empty());
    for (Block_slot s : {slot, copy, compact, compact_copy}) _hblk_clear(s);
}

// ------------------------------------------------------------ slots

TEST_F(Blocks, ClearedSlotsAreHandedOutAgain) {
    Block_slot a = _hblk_start_raw(0, 0, 0);
    Block_slot b = _hblk_start_raw(0, 0, 0);
    Block_slot c = _hblk_start_raw(0, 0, 0);
    _hblk_clear(b);
    EXPECT_EQ(*b, nullptr);
    Block_slot d = _hblk_start_raw(0, 0, 0);
    // The emptied slot is reused before a fresh one is taken, so a slot pointer kept after its
    // block was cleared may come to name another block.
    EXPECT_EQ(d, b);

    // Across pages: a slot cleared in an earlier page is found first.
    std::vector<Block_slot> many;
    for (int i = 0; i < 120; i++) many.push_back(_hblk_start_raw(16, 0, 0));
    Block_slot early = many[3];
    _hblk_clear(early);
    // Slots are shared by both kinds of block: a compact block takes the place of a word block
    // here. It is still listed in many, so the loop below clears it too.
    EXPECT_EQ(_cblk_start_raw(0, 0, 0), early);
    for (Block_slot s : many) _hblk_clear(s);
    for (Block_slot s : {a, c, d}) _hblk_clear(s);

    // A slot of no page: the block is freed, the word is not ours to change.
    Block_slot own = _hblk_start_raw(0, 0, 0);
    Block_base outside = *own;
    *own = nullptr;
    // The block's address was moved out of its slot first; left in both places, it would be freed
    // twice. Afterwards outside still holds the old address and may only be compared, not
    // followed.
    _hblk_clear(&outside);
    EXPECT_NE(outside, nullptr);
    _hblk_clear(own);
}

TEST_F(Blocks, SlotPagesChainAndAreReleasedAtShutdown) {
    // Every block of the other tests has been cleared by now.
    _clean_all_memory();
    // Set so that the clean-up can be seen to release and reset it along with the slot pages.
    SS.ini_path = (char *)_handle_alloc(32);
    std::vector<Block_slot> slots;
    // A page holds 50 slots, so the 51st forces a second page.
    for (int i = 0; i < 51; i++) slots.push_back(_hblk_start_raw(4, 0, 0));
    // slot_pages stays at the first page of the chain, while slot_page names the latest one.
    EXPECT_EQ(slots[0], (Block_slot)SS.slot_pages);
    for (int i = 1; i < 50; i++) EXPECT_EQ(slots[i], slots[0] + i);
    EXPECT_EQ((Block_slot)SS.slot_page, slots[50]) << "a second page";
    EXPECT_EQ(slots[0][50], (Block_base)slots[50]) << "linked from the first page's last word";
    for (Block_slot s : slots) _hblk_clear(s);
    _clean_all_memory();
    EXPECT_EQ(SS.slot_pages, nullptr);
    EXPECT_EQ(SS.slot_page, nullptr);
    EXPECT_EQ(SS.ini_path, nullptr);
    // The allocator must start over with a new first page after the clean-up.
    Block_slot again = _hblk_start_raw(0, 0, 0);
    EXPECT_EQ(again, (Block_slot)SS.slot_pages);
    _hblk_clear(again);
}

// ------------------------------------------------------------ compact blocks

// Checks a compact block against the pieces its user holds (index -> bytes
// asked): the free list ascends and ends with the marker, no pieces overlap,
// no piece crosses a page, no two free pieces touch, and the space between
// pieces is only the small gaps the layout allows. Returns the free bytes.
uint64_t check_compact(Block_slot slot, const std::map<uint32_t, uint32_t> &live) {
    uint32_t *b = *slot;
    Word_block_header *h = block_header(slot);
    EXPECT_EQ(h->guard, BLOCK_GUARD);
    EXPECT_EQ(h->compact_mark, h->paged ? 'H' : 'C');
    EXPECT_EQ(h->next_free, h->capacity);
    uint32_t capacity = h->capacity;

    struct Piece {
        uint32_t w, size;
        bool free;
    };
    std::vector<Piece> pieces;
    uint64_t free_bytes = 0;
    // Word 5 holds the head of the list and the size of the first piece ends just before word 7,
    // so no free piece may lie at 6 or below.
    uint32_t prev = 6;
    // A free piece keeps the index of the next one in its first word.
    for (uint32_t w = b[5];; w = b[w]) {
        // Requiring every link to rise also ends the walk on a damaged list, which could otherwise
        // run in a circle or out of the block.
        if (w <= prev || w >= capacity) {
            ADD_FAILURE() << "free list link " << w << " after " << prev;
            return 0;
        }
        // The last word of the block is the end marker: a piece of size 0 with link 0.
        if (w == capacity - 1) {
            EXPECT_EQ(_cblk_piece_size(slot, w), 0u) << "end marker";
            EXPECT_EQ(b[w], 0u) << "end marker";
            break;
        }
        pieces.push_back({w, _cblk_piece_size(slot, w), true});
        free_bytes += pieces.back().size;
        prev = w;
    }
    for (auto &l : live) {
        pieces.push_back({l.first, _cblk_piece_size(slot, l.first), false});
        // Strictly larger, as the allocator never serves a request from a piece of just the same
        // size.
        EXPECT_GT(pieces.back().size, l.second) << "piece " << l.first;
    }
    std::sort(pieces.begin(), pieces.end(), [](const Piece &x, const Piece &y) { return x.w < y.w; });
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece &a = pieces[i];
        EXPECT_GE(a.w, 7u);
        if (a.size) {
            EXPECT_EQ(a.w / P, (4ull * a.w + a.size - 1) / 4 / P) << "piece " << a.w << " crosses a page";
        }
        uint32_t next_w = i + 1 < pieces.size() ? pieces[i + 1].w : capacity - 1;
        // The size of a piece sits in the 2 bytes before it, so the room of one piece ends 2 bytes
        // short of the next. For a piece of 6 bytes at word 7 followed by one at word 9: 36 - 2 -
        // (28 + 6) = 0.
        int64_t gap = (int64_t)(4ull * next_w - 2) - (int64_t)(4ull * a.w + a.size);
        EXPECT_GE(gap, 0) << "piece " << a.w << " overlaps " << next_w;
        // Within a page at most 2 bytes may be lost; up to 12 are allowed where the next piece
        // lies on another page.
        EXPECT_LE(gap, a.w / P == next_w / P ? 2 : 12) << "space lost after " << a.w;
        if (i + 1 < pieces.size() && a.free && pieces[i + 1].free) {
            EXPECT_NE(gap, 0) << "free pieces " << a.w << " and " << next_w << " not merged";
        }
    }
    return free_bytes;
}

TEST_F(Blocks, NewCompactBlockLayout) {
    struct Case {
        int paged;
        uint8_t mark;
    } cases[] = {{0, 'C'}, {1, 'H'}};
    for (auto c : cases) {
        Block_slot slot = _cblk_start_raw(0, 0, c.paged);
        uint32_t *b = *slot;
        Word_block_header *h = block_header(slot);
        EXPECT_EQ(h->compact_mark, c.mark);
        EXPECT_EQ(h->paged, c.paged);
        EXPECT_EQ(h->capacity, 505u);
        EXPECT_EQ(h->next_free, 505u);
        EXPECT_EQ(b[5], 7u);
        // Marker at word 504, piece at word 7: 2016 - 28 - 4 = 1984 bytes.
        EXPECT_EQ(_cblk_piece_size(slot, 7), 1984u);
        EXPECT_EQ(b[7], 504u);
        EXPECT_EQ(check_compact(slot, {}), 1984u);
        _cblk_clear(slot);
    }
}

TEST_F(Blocks, StringPieceSplitsAndMergesBack) {
    Block_slot slot = _cblk_start_raw(0, 0, 0);
    uint32_t w = _cblk_alloc_strcpy(slot, "abc", 0);
    EXPECT_EQ(w, 7u);
    // 4 bytes with the final zero, plus 2 that would be padding: the piece covers bytes 28 to 33,
    // bytes 34 and 35 hold the next size, and the rest starts at word 9.
    EXPECT_EQ(_cblk_piece_size(slot, 7), 6u);
    EXPECT_STREQ((char *)(*slot + w), "abc");
    EXPECT_EQ((*slot)[5], 9u);
    EXPECT_EQ(_cblk_piece_size(slot, 9), 1976u);
    check_compact(slot, {{7, 3}});
    _cblk_free(slot, w);
    EXPECT_EQ((*slot)[5], 7u);
    EXPECT_EQ(_cblk_piece_size(slot, 7), 1984u);
    EXPECT_EQ((*slot)[7], 504u);
    EXPECT_TRUE(cap.messages().empty());
    _cblk_clear(slot);
}

// Splitting off a tiny rest would only litter the free list, so the whole piece goes to the
// caller. For 11 bytes, 13 would remain: the request is rounded to 12, the piece gets 12 + 2 = 14
// bytes, and the rest starts at word 11 with 8.
TEST_F(Blocks, PieceTakenWholeWhenAtMostTwelveBytesWouldRemain) {
    // A block of 40 bytes has one free piece of 24 bytes at index 7.
    struct Case {
        uint32_t n;
        bool whole;
        uint32_t size, rest_at, rest_size;
    } cases[] = {
        {12, true, 24, 0, 0},   // 12 left: whole
        {23, true, 24, 0, 0},
        {11, false, 14, 11, 8},  // 13 left: split at n rounded to 12
        {1, false, 6, 9, 16},
    };
    for (auto c : cases) {
        Block_slot slot = _cblk_start_raw(40, 0, 0);
        ASSERT_EQ(_cblk_piece_size(slot, 7), 24u);
        // Dirties exactly the rest of the 24 bytes, so the zero check below proves that the
        // allocator clears the piece; a byte more would run into what follows it.
        memset((char *)(*slot + 8), 0x6D, 20);  // behind the link word
        uint32_t w = _cblk_alloc_raw(slot, c.n, 1, 0);
        EXPECT_EQ(w, 7u) << c.n;
        EXPECT_EQ(_cblk_piece_size(slot, 7), c.size) << c.n;
        for (uint32_t i = 0; i < c.size; i++) ASSERT_EQ(((char *)(*slot + 7))[i], 0) << "zeroed piece, n " << c.n;
        if (c.whole) {
            EXPECT_EQ((*slot)[5], 14u) << "only the end marker is left";
        } else {
            EXPECT_EQ((*slot)[5], c.rest_at) << c.n;
            EXPECT_EQ(_cblk_piece_size(slot, c.rest_at), c.rest_size) << c.n;
        }
        check_compact(slot, {{7, c.n}});
        _cblk_clear(slot);
    }
    // A piece must be larger than the request: 24 bytes do not hold 24, so
    // the block grows first.
    Block_slot slot = _cblk_start_raw(40, 0, 0);
    uint32_t w = _cblk_alloc_raw(slot, 24, 1, 0);
    EXPECT_GT(block_header(slot)->capacity, 15u);
    check_compact(slot, {{w, 24}});
    _cblk_clear(slot);
}

TEST_F(Blocks, DoubleFreeIsReportedOnceOnly) {
    Block_slot slot = _cblk_start_raw(0, 0, 0);
    uint32_t a = _cblk_alloc_strcpy(slot, "first text", 0);
    uint32_t b = _cblk_alloc_strcpy(slot, "second text", 0);
    _cblk_free(slot, a);
    _cblk_free(slot, a);
    _cblk_free(slot, a);
    EXPECT_EQ(count_text(cap, 10, "CBF2023"), 1);
    // This piece touches a's free piece before it and the large rest behind it, and all three
    // become one.
    _cblk_free(slot, b);  // merges with a's piece and the rest
    EXPECT_EQ(_cblk_piece_size(slot, 7), 1984u);
    // Freed again after the merge: it lies inside a free piece now.
    _cblk_free(slot, b);
    _cblk_free(slot, 3);
    _cblk_free(slot, 0);
    EXPECT_EQ(count_text(cap, 10, "CBF2023"), 1);
    EXPECT_EQ(check_compact(slot, {}), 1984u);

    SS.cblk_free_reported = 0;
    cap.clear();
    _cblk_free(slot, b);
    EXPECT_EQ(count_text(cap, 10, "CBF2023"), 1) << "the merged-away piece is caught too";
    EXPECT_EQ(check_compact(slot, {}), 1984u);
    _cblk_clear(slot);
}

TEST_F(Blocks, CompactMisuseIsReported) {
    Block_slot plain = _hblk_start_raw(0, 0, 0);
    uint32_t w = _hblk_alloc_raw(plain, 8, 0);
    // A word block has no free list, so the free is refused with a report.
    _cblk_free(plain, w);
    EXPECT_EQ(count_text(cap, 10, "CBF1013"), 1);
    _hblk_clear(plain);

    Block_slot slot = _cblk_start_raw(0, 0, 0);
    block_header(slot)->guard = 1;
    // A wrong guard is reported, yet the piece is handed out all the same.
    EXPECT_EQ(_cblk_alloc_raw(slot, 10, 1, 0), 7u);
    EXPECT_EQ(count_text(cap, 10, "CBLKNM1033"), 1);
    _cblk_free(slot, 7);
    EXPECT_EQ(count_text(cap, 10, "CBF1013"), 2);
    block_header(slot)->guard = BLOCK_GUARD;
    _cblk_clear(slot);

    // A free list that links backwards (a damaged block) is not followed.
    Block_slot broken = _cblk_start_raw(0, 0, 0);
    (*broken)[7] = 3;
    cap.clear();
    // 5000 bytes do not fit the piece at 7, so the search has to take its link to word 3. The
    // third argument is 0, meaning the caller can do without the piece, and the answer is 0; with
    // 1 the same failure is fatal.
    EXPECT_EQ(_cblk_alloc_raw(broken, 5000, 0, 0), 0u);
    EXPECT_EQ(count_text(cap, 10, "CBLKNM1033"), 1);
    EXPECT_EQ(run_with_top_recovery([&] { _cblk_alloc_raw(broken, 5000, 1, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 214));
    _cblk_free(broken, 100);
    EXPECT_EQ(count_text(cap, 10, "CBF1013"), 1);
    _cblk_clear(broken);
}

TEST_F(Blocks, CompactLimitsAndFailures) {
    Block_slot slot = _cblk_start_raw(0, 0, 0);
    // 65000 bytes is the largest request; the call near the end of this test shows that the limit
    // itself still works.
    EXPECT_EQ(run_with_top_recovery([&] { _cblk_alloc_raw(slot, 65001, 1, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 212));
    EXPECT_EQ(_cblk_alloc_raw(slot, 0, 1, 0), 0u);
    // An empty text takes no piece even when spare bytes are asked for.
    EXPECT_EQ(_cblk_alloc_strcpy(slot, "", 5), 0u);
    EXPECT_EQ(_cblk_alloc_strcpy(slot, nullptr, 5), 0u);

    // Growth that fails: fatal when the piece must be had, else 0.
    cap.clear();
    uint32_t *before = *slot;
    pool_mem_fail_next(1);
    EXPECT_EQ(_cblk_alloc_raw(slot, 3000, 0, 0), 0u);
    EXPECT_EQ(*slot, before);
    // The failed growth must not have touched the free list, or later calls would follow a
    // half-changed one.
    EXPECT_EQ(check_compact(slot, {}), 1984u);
    pool_mem_fail_next(1);
    EXPECT_EQ(run_with_top_recovery([&] { _cblk_alloc_raw(slot, 3000, 1, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 214));
    EXPECT_EQ(check_compact(slot, {}), 1984u);

    // Beyond 0x0FFFFFFF words, checked before any memory is asked for.
    block_header(slot)->capacity = 0x0FFFFF00u;
    // 4000 bytes are 1000 words, and 0x0FFFFF00 + 1000 exceeds 0x0FFFFFFF.
    EXPECT_EQ(run_with_top_recovery([&] { _cblk_alloc_raw(slot, 4000, 1, 0); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 213));
    block_header(slot)->capacity = 505;

    uint32_t big = _cblk_alloc_raw(slot, 65000, 1, 0);
    EXPECT_GT(_cblk_piece_size(slot, big), 65000u);
    check_compact(slot, {{big, 65000}});
    _cblk_clear(slot);
}

TEST_F(Blocks, StringReplacement) {
    Block_slot slot = _cblk_start_raw(0, 0, 0);
    uint32_t w = _cblk_strcpy(slot, 0, "hello", 10);
    EXPECT_EQ(w, 7u);
    // 5 letters, the final zero and 10 spare bytes make 16, and a split piece has 2 more: 18. The
    // 12 bytes of the next text therefore fit without a move.
    EXPECT_EQ(_cblk_piece_size(slot, w), 18u) << "room for the spare bytes";
    EXPECT_EQ(_cblk_strcpy(slot, w, "hello world", 0), w) << "fits in place";
    EXPECT_STREQ((char *)(*slot + w), "hello world");
    uint32_t other = _cblk_alloc_strcpy(slot, "x", 0);
    // 31 bytes no longer fit in 18, so the text gets a new piece. The old index w is dead
    // afterwards and callers must keep the returned one.
    uint32_t moved = _cblk_strcpy(slot, w, "a much longer text than before", 0);
    EXPECT_NE(moved, w);
    EXPECT_STREQ((char *)(*slot + moved), "a much longer text than before");
    // Since w is not listed as held, its space has to be on the free list; had it been lost, the
    // gap check would fail.
    check_compact(slot, {{moved, 30}, {other, 1}});
    // Replacing a text by an empty or null one frees its piece and returns 0.
    EXPECT_EQ(_cblk_strcpy(slot, moved, "", 0), 0u);
    EXPECT_EQ(_cblk_strcpy(slot, other, nullptr, 0), 0u);
    EXPECT_EQ(check_compact(slot, {}), 1984u);

    // A text taken from the block itself, copied while the block grows.
    uint32_t src = _cblk_alloc_strcpy(slot, std::string(1500, 'q').c_str(), 0);
    for (int i = 0; i < 10; i++) {
        uint32_t c = _cblk_alloc_strcpy(slot, (char *)(*slot + src), 0);
        ASSERT_EQ(std::string((char *)(*slot + c)), std::string(1500, 'q'));
    }
    EXPECT_TRUE(cap.messages().empty());
    _cblk_clear(slot);
}

// Fills a piece with a pattern of its own so that overlaps show.
unsigned char pattern(uint32_t w, uint32_t n) { return (unsigned char)(w * 31 + n * 7 + 1); }

// Each round randomly frees or allocates while the map live records what is held. A piece's
// pattern is checked just before it is freed, so a neighbour that wrote over it, or a wrong move
// during growth, is found then.
TEST_F(Blocks, RandomAllocAndFreeKeepTheFreeListSound) {
    struct Case {
        unsigned seed;
        int paged;
        uint32_t small_max, big_max;
        int free_percent;
    } cases[] = {
        {1, 0, 40, 3000, 45}, {2, 1, 200, 8000, 45}, {3, 0, 16, 600, 60}, {4, 1, 1000, 65000, 40},
    };
    for (auto c : cases) {
        std::mt19937 rng(c.seed);
        Block_slot slot = _cblk_start_raw(0, 0, c.paged);
        std::map<uint32_t, uint32_t> live;
        for (int op = 0; op < 4000; op++) {
            // With nothing held the round always allocates, so the random choice below never
            // divides by an empty map's size.
            if (!live.empty() && (int)(rng() % 100) < c.free_percent) {
                auto it = live.begin();
                std::advance(it, rng() % live.size());
                const unsigned char *data = (const unsigned char *)(*slot + it->first);
                for (uint32_t i = 0; i < it->second; i++)
                    ASSERT_EQ(data[i], pattern(it->first, it->second)) << "seed " << c.seed << " op " << op;
                _cblk_free(slot, it->first);
                live.erase(it);
            } else {
                // One request in ten may be large, which forces growth and leaves holes of very
                // different sizes; no big_max exceeds the 65000-byte limit.
                uint32_t n = rng() % 10 == 0 ? 1 + rng() % c.big_max : 1 + rng() % c.small_max;
                uint32_t w = _cblk_alloc_raw(slot, n, 1, 0);
                ASSERT_NE(w, 0u);
                ASSERT_EQ(live.count(w), 0u) << "handed out twice";
                unsigned char *data = (unsigned char *)(*slot + w);
                for (uint32_t i = 0; i < n; i++) ASSERT_EQ(data[i], 0) << "zeroed";
                memset(data, pattern(w, n), n);
                live[w] = n;
            }
            // The full check walks every piece, so it runs only each hundredth round; the return
            // keeps one damaged block from flooding the output.
            if (op % 100 == 0) {
                check_compact(slot, live);
                if (HasFailure()) return;
            }
        }
        check_compact(slot, live);
        for (auto &l : live) _cblk_free(slot, l.first);
        check_compact(slot, {});
        EXPECT_TRUE(cap.messages().empty()) << "seed " << c.seed;
        _cblk_clear(slot);
    }
}

TEST_F(Blocks, PagedCompactBlockGrowsPastPagesWithPiecesInsidePages) {
    Block_slot slot = _cblk_start_raw(0, 0, 1);
    std::map<uint32_t, uint32_t> live;
    std::mt19937 rng(99);
    // Grows until the block reaches into a fourth page, so that three boundaries lie inside it.
    while (block_header(slot)->capacity < 3 * P + 100) {
        uint32_t n = 1 + rng() % 700;
        live[_cblk_alloc_raw(slot, n, 1, 0)] = n;
    }
    check_compact(slot, live);
    // Freed pieces never merge across a page boundary.
    for (auto &l : live) _cblk_free(slot, l.first);
    check_compact(slot, {});
    _cblk_clear(slot);
}

TEST_F(Blocks, GrowthOverSeveralPagesCutsAtEachBoundary) {
    Block_slot slot = _cblk_start_raw(65000, 0, 0);  // capacity 16255
    ASSERT_EQ(block_header(slot)->capacity, 16255u);
    uint32_t a = _cblk_alloc_raw(slot, 60000, 1, 0);
    // The next piece grows the block past two page boundaries.
    uint32_t b = _cblk_alloc_raw(slot, 65000, 1, 0);
    EXPECT_GT(block_header(slot)->capacity, 2 * P);
    // The size of b is in the last 2 bytes of word P, so the piece itself can start no earlier
    // than P + 1.
    EXPECT_EQ(b, P + 1);
    check_compact(slot, {{a, 60000}, {b, 65000}});
    // a takes 60002 bytes from word 7 on, which puts the rest at word 15008. Growth extends that
    // rest, but only to 4 bytes before the boundary: 60032 + 5500 = 65532. It is too small for b.
    EXPECT_EQ(_cblk_piece_size(slot, 15008), 5500u) << "cut before the first boundary";
    _cblk_clear(slot);
}

// The blocks are filled in turn up to a common page allowance, and only when none has room is the
// allowance raised and the first block tried again. Null entries are started when first needed,
// and start remembers where the next search begins.
TEST_F(Blocks, PiecesSpreadOverSeveralCompactBlocks) {
    Block_slot blocks[2] = {nullptr, nullptr};
    int out = -1, start = 0, pages = 0;
    EXPECT_EQ(_mult_cblk_alloc(blocks, 2, 60000, &out, &start, &pages), 7u);
    EXPECT_EQ(out, 0);
    ASSERT_NE(blocks[0], nullptr);
    EXPECT_EQ(blocks[1], nullptr);
    // 60000 bytes are 15000 words of a 16384-word page, so a second such piece would push the
    // first block onto another page.
    EXPECT_EQ(_mult_cblk_alloc(blocks, 2, 60000, &out, &start, &pages), 7u);
    EXPECT_EQ(out, 1) << "the first block is at its page cap";
    EXPECT_EQ(start, 1);
    ASSERT_NE(blocks[1], nullptr);
    EXPECT_EQ(pages, 0);
    EXPECT_LE(block_header(blocks[0])->capacity, P);
    EXPECT_EQ(_mult_cblk_alloc(blocks, 2, 60000, &out, &start, &pages), P + 1);
    EXPECT_EQ(out, 0) << "a new pass with one more page";
    EXPECT_EQ(start, 0);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(_mult_cblk_alloc(blocks, 2, 0, &out, &start, &pages), 0u);
    for (Block_slot s : blocks) _cblk_clear(s);

    int none_out = -1, none_start = 0, none_pages = 0;
    // With no blocks to try, each pass fails and the allowance climbs to 100 before the call gives
    // up with a fatal message.
    EXPECT_EQ(run_with_top_recovery([&] { _mult_cblk_alloc(nullptr, 0, 10, &none_out, &none_start, &none_pages); }), 9);
    EXPECT_TRUE(has_message(cap, 9, 211));
    EXPECT_EQ(none_pages, 100);
}

}  // namespace
