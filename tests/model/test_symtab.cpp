// The symbol table: name normalisation and hashing, find and insert, the
// sorted index, rehashing, cleaning and reuse of records, numbered ranges,
// deep copies, freeing, and the record walk across 16384-word pages.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/handle_ids.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/model/symtab_fixture.h"
#include "tests/support/message_capture.h"

namespace {

// Gives the TEST_F cases a fresh table in st, built without a file name or time controls, so it
// starts with two symbols, Time and the default group ".". The cases work through st and the
// fixture helpers, where a symbol is a word index and 0 means not found. Two things outlive a
// table and are shared: model_hooks, reset before and after each case, and GV, whose time_base is
// set when a table is created.
class Symtab : public ::testing::Test {
protected:
    void SetUp() override {
        // The order matters: the hooks are cleared before _new_st because creating a table inserts
        // names, and inserting a new name calls names_changed and constraints_changed. A hook left
        // over from another case would otherwise be called here.
        setup_mutex();
        cap.reset_counts();
        model_hooks = Model_hooks{};
        st = _new_st(nullptr, 0);
    }
    void TearDown() override {
        // The table is freed while the case's hooks are still installed, so whatever a hook writes
        // to must still exist after the test body has returned.
        _free_st(st);
        model_hooks = Model_hooks{};
    }
    // Level 10 is the level at which the sort reports a repeated name, so this tells a case
    // whether the sorted index ever met two equal names.
    bool any_internal_error() const {
        for (auto &m : cap.messages())
            if (m.level == 10) return true;
        return false;
    }
    Message_capture cap;
    Block_slot st = nullptr;
};

// ------------------------------------------------------------ names

struct Norm_case {
    // Raw spelling as a caller might type it; the expected text is what is left after the rewrite
    // in place.
    const char *input;
    const char *expected;
};

TEST(SymtabNames, NormalisationRewritesInPlace) {
    const Norm_case cases[] = {
        {"Birth  rate", "Birth rate"},
        {"birth_rate", "birth rate"},
        {" BIRTH RATE", "BIRTH RATE"},
        {"Birth__Rate", "Birth Rate"},
        {"birth\\_rate", "birth\\_rate"},     // escaped underscore stays
        {"birth \\_rate", "birth \\_rate"},
        {"name  ", "name"},                    // trailing blanks go
        {"name__", "name"},
        {"name \t_ ", "name"},
        {"   ", ""},                           // blanks only: empty
        {"___", ""},
        {"\tx\ty", "x y"},
        {"a _\t b", "a b"},
        {"..x", "x"},                          // two or more leading dots go
        {"...x", "x"},
        {".x", ".x"},                          // one stays (group names)
        {"_ .x", ".x"},
        {"\"Birth_rate\"", "\"Birth rate\""},
    };
    // The whole table is run with EXPECT, so one wrong rewrite does not hide the others, and the
    // message quotes the input because many of them differ only in blanks.
    for (const Norm_case &c : cases) EXPECT_EQ(normalised(c.input), c.expected) << "input '" << c.input << "'";
}

// Looking up by hash can only work if spellings of one name share a bucket at whatever size the
// table has. The sizes tried are 100, the size of a new table, 197, the size after the first
// rehash, and one far larger, where two different names seldom share a bucket by chance.
TEST(SymtabNames, SpellingsOfOneNameHashAlike) {
    const char *same[] = {"Birth rate", "Birth  rate", "birth_rate", " BIRTH RATE", "Birth__Rate", "birth rate  ",
                          "\"Birth rate\"", "\"birth_rate\""};
    for (uint32_t size : {100u, 197u, 1000003u})
        for (const char *s : same) EXPECT_EQ(hash_of(s, size), hash_of("birth rate", size)) << s << " size " << size;
    // A backslash makes a different name.
    EXPECT_NE(hash_of("birth\\_rate", 1000003), hash_of("birth rate", 1000003));
    // Empty text has nothing to hash and gives bucket 0, which is a valid bucket and not an error
    // value.
    EXPECT_EQ(hash_of("", 100), 0u);
}

// Whatever the index order counts as one name must hash alike: names
// equal under str_ics_cmp land in the same bucket.
TEST(SymtabNames, EqualInIndexOrderMeansEqualHash) {
    // A tiny alphabet on purpose: letters in both cases, both kinds of quote, and the blank,
    // underscore and backslash that normalisation treats specially. With names of 1 to 6
    // characters from 8 symbols, equal pairs come up often.
    const char alphabet[] = {'a', 'A', 'b', '"', '\'', ' ', '_', '\\'};
    // The seed is fixed, so a failing pair comes back on the next run.
    std::mt19937 rng(99);
    std::vector<std::string> names;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        int len = 1 + (int)(rng() % 6);
        for (int k = 0; k < len; k++) s += alphabet[rng() % sizeof alphabet];
        names.push_back(normalised(s));
    }
    int equal_pairs = 0;
    // Compares each unordered pair once, about 4.5 million for 3000 names. Pairs that differ in
    // index order are skipped, since different names may share a bucket without harm; only the
    // other direction is a rule.
    for (size_t i = 0; i < names.size(); i++)
        for (size_t j = i + 1; j < names.size(); j++) {
            if (str_ics_cmp(names[i].c_str(), names[j].c_str()) != 0) continue;
            equal_pairs++;
            ASSERT_EQ(hash_of(names[i], 1000003), hash_of(names[j], 1000003))
                << "'" << names[i] << "' and '" << names[j] << "'";
        }
    // Guards against a test that passes because it compared nothing: if the names generated were
    // nearly all different, the hash check above would hardly have run.
    EXPECT_GT(equal_pairs, 1000);
}

// Odd spellings with quotes, blanks, underscores and backslashes: each
// insertion finds an equal name when there is one, so the sorted index
// never meets a repeated name.
TEST_F(Symtab, OddSpellingsNeverRepeatInTheIndex) {
    // Same alphabet as the hash test, but here the names go through real insertion. An equal name
    // that hashed differently would be missed by the lookup, inserted a second time and then
    // reported by the sort.
    const char alphabet[] = {'a', 'A', 'b', '"', '\'', ' ', '_', '\\'};
    std::mt19937 rng(5);
    for (int i = 0; i < 3000; i++) {
        std::string s;
        int len = 1 + (int)(rng() % 6);
        for (int k = 0; k < len; k++) s += alphabet[rng() % sizeof alphabet];
        uint32_t idx = ins(st, s);
        // The lookup straight after insertion must give the same index whether the call made a
        // record or met an existing one, and also when that insertion caused a rehash.
        ASSERT_EQ(find(st, s), idx) << s;
    }
    EXPECT_FALSE(any_internal_error());
    EXPECT_TRUE(table_sound(st));
}

TEST_F(Symtab, SpellingsFindTheSameSymbol) {
    uint32_t s = ins(st, "Birth rate");
    ASSERT_NE(s, 0u);
    EXPECT_EQ(name_of(st, s), "Birth rate");
    // Each spelling is looked up before it is inserted, so the find proves that the first record
    // already answers to it; the insert then has to return that record and not make another.
    for (const char *spelling : {"Birth  rate", "birth_rate", " BIRTH RATE", "Birth__Rate", "\"Birth rate\""}) {
        EXPECT_EQ(find(st, spelling), s) << spelling;
        EXPECT_EQ(ins(st, spelling), s) << spelling;
    }
    // An escaped underscore is not turned into a blank, so this is a name of its own: absent at
    // first, then given a separate record.
    EXPECT_EQ(find(st, "birth\\_rate"), 0u);
    EXPECT_NE(ins(st, "birth\\_rate"), s);
    EXPECT_FALSE(any_internal_error());
    EXPECT_TRUE(table_sound(st));
}

// A quoted spelling inserted first and the plain one after (and the other
// way round) is one symbol: no duplicate, no "Repeated in onesort".
TEST_F(Symtab, QuotedAndPlainSpellingAreOneSymbol) {
    // Quotes are kept in the stored text, as the normalisation cases show, so the match between
    // quoted and plain forms has to come from hashing and comparison. Both orders are tried
    // because the stored text differs between them.
    uint32_t a = ins(st, "\"cash flow\"");
    EXPECT_EQ(ins(st, "cash flow"), a);
    EXPECT_EQ(find(st, "Cash_Flow"), a);
    uint32_t b = ins(st, "stock");
    EXPECT_EQ(ins(st, "\"STOCK\""), b);
    EXPECT_EQ(find(st, "\"stock\""), b);
    uint32_t n = model_header(st)->n_symbols;
    EXPECT_EQ(n, 4u);  // Time, ".", and the two names
    EXPECT_FALSE(any_internal_error());
    EXPECT_TRUE(table_sound(st));
}

TEST_F(Symtab, EmptyNameIsOneNamedSymbol) {
    // Blanks only normalise to empty text, which is still accepted as a name. It needs stored text
    // with an offset other than 0, because a record with name 0 counts as free and could be handed
    // out again.
    uint32_t e = ins(st, "   ");
    ASSERT_NE(e, 0u);
    EXPECT_NE(symbol_at(st, e)->name, 0u);  // name 0 would mean a free record
    EXPECT_EQ(find(st, "_"), e);
    EXPECT_EQ(ins(st, ""), e);
    EXPECT_TRUE(table_sound(st));
}

// ------------------------------------------------------------ insertion

TEST_F(Symtab, NewRecordsStartAsTheTableSays) {
    uint32_t s = ins(st, "flow");
    const Symbol_record *r = symbol_at(st, s);
    // Values start as the NA bit pattern, so a symbol that has not been computed can be told from
    // one whose value is zero. Bits are compared because a NaN pattern would not equal itself as a
    // float.
    EXPECT_EQ(r->value_a, NA_BITS);
    EXPECT_EQ(r->value_b, NA_BITS);
    // The default group is itself a symbol, so this field holds a symbol index and not a number of
    // its own series.
    EXPECT_EQ(r->group, model_header(st)->default_group);
    EXPECT_EQ(r->type, 0);
    EXPECT_EQ(r->first_eq, 0u);
}

TEST_F(Symtab, ReinsertReturnsSameIndexAndChangesNothing) {
    uint32_t s = ins(st, "Birth Rate");
    ins(st, "alpha");
    ins(st, "zeta");
    const Model_header *hd = model_header(st);
    uint32_t n = hd->n_symbols;
    // Copies the sorted index by value; keeping only the pointer would compare the array with
    // itself after the second insertion.
    std::vector<uint32_t> sorted(st_sorted(st), st_sorted(st) + n);
    Symbol_record before = *symbol_at(st, s);
    // The next free offset in the name block shows whether text was added. If it has not moved,
    // the new spelling was matched without being stored, and the first spelling is the one kept.
    uint32_t names_next = block_header(st_block(hd->names))->next_free;

    EXPECT_EQ(ins(st, "BIRTH_RATE"), s);
    EXPECT_EQ(model_header(st)->n_symbols, n);
    EXPECT_EQ(std::vector<uint32_t>(st_sorted(st), st_sorted(st) + n), sorted);
    // The whole record is compared byte by byte, so a changed flag, group or value would show as
    // well as a changed name.
    EXPECT_EQ(memcmp(&before, symbol_at(st, s), sizeof before), 0);
    EXPECT_EQ(block_header(st_block(model_header(st)->names))->next_free, names_next);
}

TEST_F(Symtab, ReinsertOfFreeRecordClearsAnalysedFlag) {
    uint32_t s = ins(st, "old name");
    // The record is marked free by type but keeps its name, so it can still be found. That differs
    // from a cleaned record, whose name is 0. Inserting the name again returns the same record and
    // drops SF_ANALYSED, leaving the other flag alone.
    symbol_at(st, s)->type = SYM_FREE;
    symbol_at(st, s)->flags = SF_ANALYSED | SF_CHANGED;
    EXPECT_EQ(ins(st, "Old Name"), s);
    EXPECT_EQ(symbol_at(st, s)->flags, SF_CHANGED);
}

TEST_F(Symtab, NewNamesTellTheNeighbours) {
    // The hook lambdas capture nothing, so they can only count in static variables. Being static,
    // the counters also survive until TearDown frees the table, and they must be set to zero by
    // hand in case the test is repeated in one process.
    static int names, constraints;
    names = constraints = 0;
    model_hooks.names_changed = [] { names++; };
    model_hooks.constraints_changed = [] { constraints++; };
    ins(st, "a");
    ins(st, "b");
    // Differs from the first name only in case, so it finds the existing record and neither hook
    // is called: three insertions, two notices.
    ins(st, "A");  // present: nothing to tell
    EXPECT_EQ(names, 2);
    EXPECT_EQ(constraints, 2);
}

TEST_F(Symtab, NinetySixthSymbolTriggersFirstRehash) {
    Model_header *hd = model_header(st);
    ASSERT_EQ(hd->n_symbols, 2u);  // Time and "."
    int i = 0;
    while (model_header(st)->n_symbols < 95) ins(st, "v" + std::to_string(i++));
    // The header is fetched again after the insertions and not kept across them, since they may
    // make the table's blocks grow.
    hd = model_header(st);
    EXPECT_EQ(hd->hash_size, 100u);
    EXPECT_EQ(hd->overflow_cap, 100u);
    ins(st, "v" + std::to_string(i++));
    hd = model_header(st);
    EXPECT_EQ(hd->n_symbols, 96u);
    // 96 * 3 / 2 is 144, and 144 + 53 gives 197.
    EXPECT_EQ(hd->hash_size, 197u);  // 96 * 3 / 2 + 53
    EXPECT_EQ(hd->overflow_cap, 197u);
    // The heads take the first 197 / 3 + 1 words; groups made while
    // re-entering the names follow in steps of 5.
    EXPECT_GE(hd->overflow_next, 197u / 3 + 1);
    // 197 / 3 + 1 is 66, so the next free word must be 66, 71, 76 and so on. How many groups there
    // are depends on which names collide, so only the step is checked.
    EXPECT_EQ((hd->overflow_next - (197u / 3 + 1)) % 5, 0u);
    // Handle sizes are in bytes, hence 4 for each hash word.
    EXPECT_EQ(_handle_size(st_words(hd->hash)), 197u * 4);
    EXPECT_TRUE(table_sound(st));
}

// Thousands of names in random order, each found again without regard to
// case; the sorted index is in order after every insertion.
TEST_F(Symtab, ThousandsOfNamesFoundWithoutCase) {
    std::vector<std::string> names;
    for (int i = 0; i < 4000; i++) {
        // 10007 is prime and 7919 is not a multiple of it, so the 4000 numbers all differ and no
        // name repeats. The underscore in one prefix and the non-ASCII letter in another put
        // normalisation and case folding to work as well.
        std::string n = (i % 3 == 0 ? "Stock " : i % 3 == 1 ? "flow_rate " : "Ärger ") + std::to_string(i * 7919 % 10007);
        names.push_back(n);
    }
    std::mt19937 rng(12345);
    std::shuffle(names.begin(), names.end(), rng);
    std::vector<uint32_t> index(names.size());
    for (size_t i = 0; i < names.size(); i++) {
        index[i] = ins(st, names[i]);
        ASSERT_NE(index[i], 0u);
        // The order of the index is checked after each of the first 600 insertions, a stretch that
        // includes the first rehash, and after that only when i is a multiple of 97.
        if (i < 600 || i % 97 == 0) {
            ASSERT_TRUE(sorted_in_order(st)) << "after " << i;
        }
    }
    // The lookups wait until all names are in, so the early indexes are checked after the later
    // rehashes: a rehash may move hash entries but must not change a symbol's index.
    for (size_t i = 0; i < names.size(); i++) {
        std::string upper = names[i];
        std::vector<char> buf(upper.begin(), upper.end());
        buf.push_back(0);
        // wordup changes the text in place and needs a terminating zero, so it works on a writable
        // copy.
        wordup(buf.data());
        EXPECT_EQ(find(st, buf.data()), index[i]) << names[i];
    }
    EXPECT_EQ(model_header(st)->n_symbols, names.size() + 2);
    // After any insertion the hash must still have at least 5 more places than there are symbols;
    // this is the rule that decides when to rehash.
    EXPECT_GE(model_header(st)->hash_size, model_header(st)->n_symbols + 5);
    EXPECT_FALSE(any_internal_error());
    EXPECT_TRUE(table_sound(st));
}

// Two names equal in index order can only come from outside the table's
// own insertion; the sort reports it and still places the entry.
TEST_F(Symtab, RepeatedNameInSortIsReportedAndPlaced) {
    uint32_t a = ins(st, "abc");
    uint32_t b = ins(st, "abd");
    ins(st, "zz");
    // Overwrites the stored text "abd" with "ABC", which equals "abc" without regard to case. The
    // length is the same, so the terminator stays put. The hash still files the record under its
    // old name, so table soundness is not checked in this case.
    char *text = (char *)st_name_text(st, symbol_at(st, b)->name);
    memcpy(text, "ABC", 3);
    const uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    // _onesort takes a position in the sorted index, not a symbol index, so the place of b is
    // looked up first.
    uint32_t pos = (uint32_t)(std::find(sorted, sorted + n, b) - sorted);
    _onesort(st, pos);
    auto msgs = cap.messages();
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].level, 10);
    EXPECT_EQ(msgs[0].text.rfind("Repeated in onesort", 0), 0u) << msgs[0].text;
    std::vector<uint32_t> after(st_sorted(st), st_sorted(st) + n);
    // The index has to stay a permutation of the symbols: after the report, each of the two
    // entries is still there exactly once.
    EXPECT_EQ(std::count(after.begin(), after.end(), b), 1);
    EXPECT_EQ(std::count(after.begin(), after.end(), a), 1);
    size_t ia = std::find(after.begin(), after.end(), a) - after.begin();
    size_t ib = std::find(after.begin(), after.end(), b) - after.begin();
    EXPECT_EQ(ia > ib ? ia - ib : ib - ia, 1u);  // side by side
}

TEST_F(Symtab, SortSymPutsFreeRecordsLastAndNamesInOrder) {
    std::vector<uint32_t> idx;
    // 37 and 60 have no common factor, so (i * 37) % 60 gives each number from 0 to 59 once, in
    // mixed order.
    for (int i = 0; i < 60; i++) idx.push_back(ins(st, "n" + std::to_string((i * 37) % 60)));
    // Scramble the index, drop some names, and sort again.
    uint32_t n = model_header(st)->n_symbols;
    uint32_t *sorted = st_sorted(st);
    std::mt19937 rng(7);
    std::shuffle(sorted, sorted + n, rng);
    // Setting the name to 0 makes a record free as far as sorting goes, but the hash is not told.
    // Only the order of the index is checked afterwards.
    for (int k : {3, 17, 40}) symbol_at(st, idx[k])->name = 0;
    _sort_sym(st);
    EXPECT_TRUE(sorted_in_order(st));
    for (uint32_t i = n - 3; i < n; i++) EXPECT_EQ(symbol_at(st, st_sorted(st)[i])->name, 0u);
}

// ------------------------------------------------------------ cleaning

TEST_F(Symtab, CleanFreesMarkedSymbolsAndInsertionReusesThem) {
    std::vector<uint32_t> idx;
    for (int i = 0; i < 20; i++) idx.push_back(ins(st, "s" + std::to_string(i)));
    // An equation record on one symbol to be dropped.
    Block_slot eqs = st_block(model_header(st)->equations);
    // Two pieces are chained through next, so dropping the equations has to follow the list and
    // not stop at the first piece. The address is worked out from the slot after both allocations,
    // because allocating may move the block.
    uint32_t e1 = _cblk_alloc_raw(eqs, 24, 1, 0);
    uint32_t e2 = _cblk_alloc_raw(eqs, 24, 1, 0);
    ((Eq_record *)(*eqs + e1))->next = e2;
    symbol_at(st, idx[5])->first_eq = e1;
    // This flag drops only the equations: symbol 5 keeps its name and record, while SF_DELETE and
    // SYM_FREE give up the whole symbol.
    symbol_at(st, idx[5])->flags |= SF_DROP_EQUATIONS;
    symbol_at(st, idx[2])->flags |= SF_DELETE;
    symbol_at(st, idx[9])->flags |= SF_DELETE;
    symbol_at(st, idx[14])->type = SYM_FREE;
    model_header(st)->model_kind = 3;
    uint32_t n = model_header(st)->n_symbols;

    _sym_clean(st);
    Model_header *hd = model_header(st);
    EXPECT_EQ(hd->flags & 1, 1);
    EXPECT_EQ(hd->model_kind, 1);
    // Cleaning does not shrink the table. Freed records are still counted and keep their place in
    // memory, so the indexes of the other symbols stay valid.
    EXPECT_EQ(hd->n_symbols, n);
    EXPECT_EQ(symbol_at(st, idx[5])->first_eq, 0u);
    EXPECT_NE(symbol_at(st, idx[5])->name, 0u);
    for (int k : {2, 9, 14}) {
        const Symbol_record *r = symbol_at(st, idx[k]);
        EXPECT_EQ(r->name, 0u);
        EXPECT_EQ(r->type, SYM_FREE);
        EXPECT_EQ(find(st, "s" + std::to_string(k)), 0u);
    }
    EXPECT_TRUE(table_sound(st));
    // The dropped equation pieces are free again: the same pieces come back.
    EXPECT_EQ(_cblk_alloc_raw(eqs, 24, 1, 0), e1);

    // The three freed records come back first, then new ones are made.
    std::set<uint32_t> freed = {idx[2], idx[9], idx[14]};
    std::set<uint32_t> reused;
    for (int i = 0; i < 3; i++) reused.insert(ins(st, "new " + std::to_string(i)));
    // Compared as sets, because the order in which freed records are handed out is not fixed by
    // this test.
    EXPECT_EQ(reused, freed);
    EXPECT_EQ(model_header(st)->n_symbols, n);
    EXPECT_TRUE(table_sound(st));
    // With no freed record left, this insertion makes a new one, raises the count, and leaves bit
    // 0 of the header flags, set by the cleaning, clear again.
    uint32_t fresh = ins(st, "new 3");
    EXPECT_EQ(freed.count(fresh), 0u);
    EXPECT_EQ(model_header(st)->n_symbols, n + 1);
    EXPECT_EQ(model_header(st)->flags & 1, 0);
    EXPECT_TRUE(table_sound(st));
}

TEST_F(Symtab, ClearStFlagClearsOnlyTheGivenBits) {
    uint32_t a = ins(st, "a"), b = ins(st, "b");
    // Each symbol carries at least one flag outside the mask, so clearing the whole word would be
    // noticed.
    symbol_at(st, a)->flags = SF_RANGE_LIST | SF_RANGE_REPORTED | SF_EXPANDING | SF_CHANGED;
    symbol_at(st, b)->flags = SF_EXPANDING | SF_ORDER_MARK;
    _clear_st_flag(st, SF_RANGE_LIST | SF_RANGE_REPORTED | SF_EXPANDING);
    EXPECT_EQ(symbol_at(st, a)->flags, SF_CHANGED);
    EXPECT_EQ(symbol_at(st, b)->flags, SF_ORDER_MARK);
}

// ------------------------------------------------------------ numbered ranges

struct Range_case {
    const char *first;
    const char *last;
    // Number of symbols in the range with both ends included, or 0 when the two names do not form
    // a range.
    int count;
    // Names the call has to add: the members between the ends that were not in the table yet.
    std::vector<const char *> created;
};

TEST_F(Symtab, RangeNames) {
    // The cases share one table and run in order. x2 and x3 exist after the first case, for
    // example, so a later case must not list them as created.
    const Range_case cases[] = {
        {"x1", "x4", 4, {"x2", "x3"}},
        {"x4", "x1", 0, {}},
        {"x1", "y4", 0, {}},
        {"x3", "x3", 0, {}},
        {"K1", "k3", 3, {"K2"}},     // prefixes compared without case
        {"a10", "a12", 3, {"a11"}},
        {"p1", "p2", 2, {}},
        {"123", "126", 4, {"124", "125"}},  // digits only: the first digit is the prefix
        {"x", "x4", 0, {}},                  // no number
        {"x99999999999", "x99999999999999", 0, {}},  // beyond an int
    };
    for (const Range_case &c : cases) {
        uint32_t first = ins(st, c.first), last = ins(st, c.last);
        // Counted after both ends are in the table, so the difference shows only what _range_names
        // itself added. For "123" to "126" the prefix is "1" and the numbers run from 23 to 26:
        // four members, two of them new.
        uint32_t n = model_header(st)->n_symbols;
        uint32_t *out = nullptr;
        int count = _range_names(st, first, last, &out);
        EXPECT_EQ(count, c.count) << c.first << " " << c.last;
        EXPECT_EQ(model_header(st)->n_symbols, n + c.created.size()) << c.first;
        if (count > 0) {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(out[0], first);
            EXPECT_EQ(out[count - 1], last);
            for (size_t i = 0; i < c.created.size(); i++) EXPECT_EQ(out[i + 1], find(st, c.created[i])) << c.created[i];
        }
    }
    // With a null result pointer only the count is returned, but the missing member q2 is still
    // created.
    EXPECT_EQ(_range_names(st, ins(st, "q1"), ins(st, "q3"), nullptr), 3);
    EXPECT_NE(find(st, "q2"), 0u);
    EXPECT_TRUE(table_sound(st));
}

// ------------------------------------------------------------ cached names

TEST_F(Symtab, ReadySymCachesControlNamesAndReductions) {
    // Built with the time controls, because the names looked up below are not in the fixture's
    // plain table.
    Block_slot t = _new_st(nullptr, 1);
    ins(t, "vmax");
    _ready_sym(t);
    EXPECT_EQ(GV.time_base, find(t, "Time"));
    EXPECT_EQ(GV.initial_time_sym, find(t, "INITIAL TIME"));
    EXPECT_EQ(GV.final_time_sym, find(t, "FINAL TIME"));
    EXPECT_EQ(GV.time_step_sym, find(t, "TIME STEP"));
    EXPECT_EQ(GV.saveper_sym, find(t, "SAVEPER"));
    EXPECT_NE(GV.saveper_sym, 0u);
    // A reduction whose name is not in the table is cached as 0. Only "vmax" was inserted, so its
    // entry is the one that must be set.
    EXPECT_EQ(GV.reduction_syms[0], 0u);
    EXPECT_EQ(GV.reduction_syms[3], find(t, "VMAX"));
    EXPECT_NE(GV.reduction_syms[3], 0u);
    _free_st(t);
    EXPECT_EQ(_isafunction("SUM"), 0);
}

// ------------------------------------------------------------ new table

TEST_F(Symtab, NewTableWithoutFileName) {
    const Model_header *hd = model_header(st);
    EXPECT_EQ(hd->n_symbols, 2u);
    EXPECT_EQ(hd->hash_size, 100u);
    EXPECT_EQ(hd->overflow_cap, 100u);
    // 100 / 3 + 1 = 34 words are taken by the heads and nothing more, so the first two names
    // needed no overflow group.
    EXPECT_EQ(hd->overflow_next, 34u);
    EXPECT_EQ(hd->check_options, 2);
    EXPECT_EQ(hd->write_options, 0);
    // 40 bytes, which is room for 10 indexes of 4 bytes.
    EXPECT_EQ(_handle_size(st_sorted(st)), 40u);
    uint32_t group = find(st, ".");
    ASSERT_NE(group, 0u);
    EXPECT_EQ(hd->default_group, group);
    EXPECT_EQ(symbol_at(st, group)->type, SYM_GROUP);
    // The default group belongs to itself.
    EXPECT_EQ(symbol_at(st, group)->group, group);

    uint32_t t = find(st, "time");
    ASSERT_NE(t, 0u);
    // The fixture's table is the last one created at this point, so the global must refer to its
    // Time.
    EXPECT_EQ(GV.time_base, t);
    const Symbol_record *r = symbol_at(st, t);
    EXPECT_EQ(r->type, SYM_TIME_BASE);
    EXPECT_EQ(r->flags, SF_ANALYSED);
    EXPECT_EQ(r->value_a, float_bits(0.0f));
    EXPECT_EQ(r->value_b, float_bits(1.0f));
    EXPECT_EQ(r->shape, SCALAR_SHAPE);
    EXPECT_EQ(r->group, 0u);  // inserted before the group exists
    EXPECT_EQ(r->first_eq, 0u);
    EXPECT_STREQ((const char *)st_piece(hd->comments, r->comment), "Internally defined simulation time.");

    const Shape_record *scalar = (const Shape_record *)st_piece(hd->shapes, SCALAR_SHAPE);
    EXPECT_EQ(scalar->count, 1u);
    EXPECT_EQ(scalar->n_dims, 0);
    EXPECT_EQ(block_header(st_block(hd->units_recs))->next_free, 5u + 3);

    const Model_extension *ext = st_extension(st);
    ASSERT_NE(ext, nullptr);
    EXPECT_EQ(ext->header.version, 300);
    EXPECT_EQ(ext->owner, st);
    EXPECT_EQ(block_header(st)->paged, 1);
    EXPECT_EQ(block_header(st_block(hd->equations))->compact_mark, 'H');
    EXPECT_EQ(block_header(st_block(hd->names))->compact_mark, 'C');
}

TEST_F(Symtab, NewTableGroupFromFileName) {
    // The directory and the extension are dropped, the rest is put in lower case and a dot is set
    // in front. A table with an empty file name gets the same "." as one with none.
    struct {
        const char *file;
        const char *group;
    } cases[] = {{"/a/b/World.kmf", ".world"}, {"Sales Model.kmf", ".sales model"}, {"plain", ".plain"}, {"", "."}};
    for (auto &c : cases) {
        Block_slot t = _new_st(c.file, 0);
        uint32_t g = model_header(t)->default_group;
        EXPECT_EQ(name_of(t, g), c.group) << c.file;
        EXPECT_EQ(symbol_at(t, g)->type, SYM_GROUP);
        _free_st(t);
    }
}

TEST_F(Symtab, NewTableWithTimeControls) {
    Block_slot t = _new_st(nullptr, 1);
    // Time, the default group and the four time controls.
    EXPECT_EQ(model_header(t)->n_symbols, 6u);
    uint32_t time = find(t, "Time");
    uint32_t initial = find(t, "INITIAL TIME");
    for (const char *n : {"INITIAL TIME", "FINAL TIME", "TIME STEP", "SAVEPER"}) {
        uint32_t s = find(t, n);
        ASSERT_NE(s, 0u) << n;
        EXPECT_EQ(symbol_at(t, s)->shape, SCALAR_SHAPE) << n;
    }
    const Eq_record *e = eq_record_at(t, symbol_at(t, time)->first_eq);
    ASSERT_NE(e, nullptr);
    const Eq_node *node = eq_nodes((Eq_record *)e);
    EXPECT_EQ(node[4].kind, NK_NAME);
    // A name node holds the symbol's index in child, so the equation of Time refers to INITIAL
    // TIME by index and not by text.
    EXPECT_EQ(node[4].child, initial);
    EXPECT_TRUE(table_sound(t));
    _free_st(t);
}

// ------------------------------------------------------------ record walk

TEST(SymtabWalk, NextRecordSkipsToThePageBoundary) {
    EXPECT_EQ(symbol_walk_first(), 44u);
    EXPECT_EQ(symbol_walk_next(44), 60u);
    // Records are 16 words long. From 16348 the next one starts at 16364 and ends before the page
    // boundary at 16384, so it is allowed.
    EXPECT_EQ(symbol_walk_next(16348), 16364u);
    // The next start would be 16380, and that record would cross the boundary, so the walk moves
    // on to 16384.
    EXPECT_EQ(symbol_walk_next(16364), 16384u);
    EXPECT_EQ(symbol_walk_next(16384), 16400u);
    // The next start would be 32752, and that record would end exactly at 32768. Such a fit is
    // refused too, so the walk goes to the new page.
    EXPECT_EQ(symbol_walk_next(32736), 32768u);
}

TEST_F(Symtab, WalkAndAllocatorAgreeAcrossPages) {
    // The two symbols made with the table come first, in the order of their creation, so that
    // made[k] is the k-th record in memory.
    std::vector<uint32_t> made = {find(st, "Time"), find(st, ".")};
    // The first page holds 1021 records and a later full page 1023, so 5000 records reach into the
    // fifth page and cross four boundaries.
    for (int i = 0; model_header(st)->n_symbols < 5000; i++) made.push_back(ins(st, "w" + std::to_string(i)));
    // The 1022nd record starts the second page.
    EXPECT_EQ(made[1021], 16384u);
    EXPECT_EQ(made[1020], 16364u);
    uint32_t p = symbol_walk_first();
    for (size_t k = 0; k < made.size(); k++, p = symbol_walk_next(p)) {
        // The walk works out positions by arithmetic alone, while the insertions got theirs from
        // the allocator. If the two rules ever differed, each loop over the symbols would read
        // from the wrong place after the first page.
        ASSERT_EQ(made[k], p) << "record " << k;
        ASSERT_EQ(p / 16384, (p + 15) / 16384) << "record " << k << " crosses a page";
        ASSERT_NE((p + 16) % 16384, 0u) << "record " << k << " ends at a page boundary";
    }
    // A rehash visits them all: every name is found after it.
    _rehash(st);
    EXPECT_TRUE(table_sound(st));
}

// ------------------------------------------------------------ copy and free

// A table with every kind of owned block and handle filled in.
void fill_owned_parts(Block_slot t) {
    // The header words are overwritten without freeing what they held, so this is meant to run
    // once on a newly made table.
    Model_header *hd = model_header(t);
    hd->ranges = handle_id_put(_hblk_start_raw(0, 0, 0));
    _hblk_alloc_raw(st_block(hd->ranges), 20, 0);
    hd->user_lists = handle_id_put(_hblk_start_raw(0, 0, 0));
    hd->protection = handle_id_put(_hblk_start_raw(0, 0, 0));
    hd->lookup_data = handle_id_put(_hblk_start_raw(0, 0, 0));
    hd->string_values = handle_id_put(_cblk_start_raw(0, 0, 0));
    hd->n_lookups = 2;
    hd->lookups = handle_id_put(_handle_alloc(2 * LOOKUP_RECORD_BYTES));
    hd->n_level_slots = 3;
    hd->n_other_slots = 4;
    // Level slots and other slots share one array, 3 + 4 = 7 values of 4 bytes, and slot_kinds has
    // one byte for each of them.
    hd->values = handle_id_put(_handle_alloc(7 * 4));
    hd->slot_kinds = handle_id_put(_handle_alloc(7));
    st_words(hd->values)[2] = float_bits(42.0f);

    // The settings record: two of its 24 block handles in use.
    uint32_t *settings = (uint32_t *)_handle_alloc(124 + 12);
    settings[0] = handle_id_put(_cblk_start_raw(0, 0, 0));
    settings[7] = handle_id_put(_cblk_start_raw(0, 0, 0));
    hd->settings_rec = handle_id_put(settings);

    // One view with three objects: a picture in a sized handle, a picture
    // in a word block, and a plain variable.
    Sketch_view_header *views = (Sketch_view_header *)_handle_alloc(sizeof(Sketch_view_header));
    Block_slot objects = _cblk_start_raw(0, 0, 0);
    uint32_t *offsets = (uint32_t *)_handle_alloc(4 * 4);
    uint32_t o1 = _cblk_alloc_raw(objects, 8, 1, 0), o2 = _cblk_alloc_raw(objects, 8, 1, 0);
    // All three pieces are allocated before any offset is turned into an address, so no pointer is
    // held while the block can still grow.
    uint32_t o3 = _cblk_alloc_raw(objects, 8, 1, 0);
    uint32_t *picture = (uint32_t *)_handle_alloc(24);
    // The first word gives the size of the picture in bytes and matches the allocation. The value
    // in word 3 is a marker that lets the copy test recognise the contents.
    picture[0] = 24;
    picture[3] = 0xABCD;
    Block_slot picture_block = _hblk_start_raw(0, 0, 0);
    Sketch_object_head *h1 = (Sketch_object_head *)(*objects + o1);
    *h1 = {8, 35, 0, handle_id_put(picture)};
    Sketch_object_head *h2 = (Sketch_object_head *)(*objects + o2);
    *h2 = {8, 42, 0, handle_id_put(picture_block)};
    Sketch_object_head *h3 = (Sketch_object_head *)(*objects + o3);
    *h3 = {8, 10, 0, 77};
    offsets[1] = o1;
    offsets[2] = o2;
    offsets[3] = o3;
    views[0].offsets = handle_id_put(offsets);
    views[0].objects = handle_id_put(objects);
    // Objects sit at places 1 to 3 of the offsets; place 0 is unused but counted, hence 4.
    views[0].n_objects = 4;
    views[0].has_pictures = 1;
    hd->views = handle_id_put(views);
    hd->view_count = 1;
    // Handed to free_user_graphs when the table is freed, and set to 0 in a copy.
    hd->tool_set_index = 3;

    Model_extension *ext = st_extension(t);
    // 18 characters and the terminating zero.
    memcpy(ext->header.stamp, "(today) From x.kmf", 19);
    ext->header.kind = 'H';
    ext->strings = _cblk_start_raw(0, 0, 0);
    // A settings handle: a block slot in its first word.
    Block_slot *holder = (Block_slot *)_handle_alloc(sizeof(Block_slot));
    *holder = _hblk_start_raw(0, 0, 0);
    ext->settings_blocks[0] = holder;
    ext->n_settings_blocks = 1;
}

// The handle words of a header that name something the table owns.
std::vector<uint32_t> owned_ids(Block_slot t) {
    const Model_header *hd = model_header(t);
    std::vector<uint32_t> ids = {hd->equations,  hd->lex_forms,  hd->comments, hd->names,     hd->shapes,
                                 hd->units_recs, hd->ranges,     hd->user_lists, hd->views,   hd->sorted,
                                 hd->hash,       hd->hash_overflow, hd->lookups, hd->lookup_data,
                                 hd->string_values, hd->values,  hd->slot_kinds, hd->settings_rec,
                                 hd->protection, hd->extension};
    if (const Sketch_view_header *v = (const Sketch_view_header *)st_words(hd->views)) {
        ids.push_back(v->offsets);
        ids.push_back(v->objects);
        const uint32_t *offsets = st_words(v->offsets);
        for (int i = 1; i <= 2; i++) ids.push_back(((Sketch_object_head *)st_piece(v->objects, offsets[i]))->reference);
    }
    if (const uint32_t *settings = st_words(hd->settings_rec)) {
        ids.push_back(settings[0]);
        ids.push_back(settings[7]);
    }
    ids.erase(std::remove(ids.begin(), ids.end(), 0u), ids.end());
    return ids;
}

TEST_F(Symtab, CopyIsDeepAndIndependent) {
    for (int i = 0; i < 30; i++) ins(st, "c" + std::to_string(i));
    fill_owned_parts(st);
    std::vector<uint32_t> source_ids = owned_ids(st);

    Block_slot copy = _copy_st(st, 1);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, st);
    const Model_header *ch = model_header(copy);
    EXPECT_EQ(ch->settings_rec, 0u);
    EXPECT_EQ(ch->tool_set_index, 0);
    // An id found in both tables would mean shared storage: a change through one would show in the
    // other, and freeing both would release it twice.
    for (uint32_t id : owned_ids(copy))
        EXPECT_EQ(std::count(source_ids.begin(), source_ids.end(), id), 0) << "shared id " << id;
    // The three missing ids are the settings record and the two blocks it refers to.
    EXPECT_EQ(owned_ids(copy).size(), source_ids.size() - 3);  // no settings record in the copy
    EXPECT_TRUE(table_sound(copy));

    const Model_extension *ce = st_extension(copy);
    ASSERT_NE(ce, nullptr);
    // The extension header is copied byte for byte, but the owner has to point to the new table.
    EXPECT_EQ(memcmp(&ce->header, &st_extension(st)->header, sizeof ce->header), 0);
    EXPECT_EQ(ce->owner, copy);
    EXPECT_NE(ce->strings, nullptr);
    EXPECT_NE(ce->strings, st_extension(st)->strings);
    EXPECT_EQ(ce->n_settings_blocks, 0u);

    // The picture data is a copy with the same contents.
    const Sketch_view_header *cv = (const Sketch_view_header *)st_words(ch->views);
    const Sketch_object_head *ch1 = (const Sketch_object_head *)st_piece(cv->objects, st_words(cv->offsets)[1]);
    uint32_t *copied_picture = st_words(ch1->reference);
    EXPECT_EQ(copied_picture[3], 0xABCDu);
    const Sketch_object_head *ch3 = (const Sketch_object_head *)st_piece(cv->objects, st_words(cv->offsets)[3]);
    EXPECT_EQ(ch3->reference, 77u);  // not a picture: kept as it is

    // Changing the copy leaves the original as it was.
    uint32_t n = model_header(st)->n_symbols;
    // The copy goes from 32 to 232 symbols, past the 96 that force a rehash, so its hash, index
    // and name block are all rebuilt or extended while the original must stay as it was.
    for (int i = 0; i < 200; i++) ins(copy, "only in copy " + std::to_string(i));
    st_words(model_header(copy)->values)[2] = float_bits(7.0f);
    copied_picture[3] = 1;
    symbol_at(copy, find(copy, "c3"))->type = SYM_LEVEL;
    EXPECT_EQ(model_header(st)->n_symbols, n);
    EXPECT_EQ(find(st, "only in copy 5"), 0u);
    EXPECT_EQ(st_words(model_header(st)->values)[2], float_bits(42.0f));
    const Sketch_view_header *sv = (const Sketch_view_header *)st_words(model_header(st)->views);
    const Sketch_object_head *sh1 = (const Sketch_object_head *)st_piece(sv->objects, st_words(sv->offsets)[1]);
    EXPECT_EQ(st_words(sh1->reference)[3], 0xABCDu);
    EXPECT_EQ(symbol_at(st, find(st, "c3"))->type, 0);
    EXPECT_TRUE(table_sound(st));
    EXPECT_TRUE(table_sound(copy));

    // The ids are collected before the table is freed, because finding them means reading through
    // its header and view.
    std::vector<uint32_t> copy_ids = owned_ids(copy);
    _free_st(copy);
    // A freed id must no longer resolve, which shows that each part was released and not only the
    // table's main block.
    for (uint32_t id : copy_ids) EXPECT_EQ(handle_id_get(id), nullptr) << "id " << id << " left";
    EXPECT_TRUE(table_sound(st));
}

TEST_F(Symtab, CopyWithoutExtensionHasNone) {
    ins(st, "x");
    // With 0 as the second argument the copy gets no extension. Symbol indexes are the same in
    // both tables, so an index taken from the source is valid in the copy.
    Block_slot copy = _copy_st(st, 0);
    EXPECT_EQ(model_header(copy)->extension, 0u);
    EXPECT_EQ(find(copy, "X"), find(st, "x"));
    _free_st(copy);
}

TEST_F(Symtab, FreeReleasesEverythingAndTellsTheNeighbours) {
    // Static for the same reason as in the hook test above: the fixture's own table is freed after
    // this body returns, with these hooks still installed.
    static int runs_closed, package_closed, graphs_freed, subscripts_deleted;
    runs_closed = package_closed = graphs_freed = subscripts_deleted = 0;
    // Adds up the argument and not the calls, so the result of 1 checks the flag passed as well.
    model_hooks.close_all_runs = [](int flag) { runs_closed += flag; };
    model_hooks.close_open_package = [] { package_closed++; };
    model_hooks.free_user_graphs = [](int entry) { graphs_freed = entry; };
    model_hooks.delete_subscript_control = [](Model_extension *) { subscripts_deleted++; };
    Block_slot t = _new_st("m.kmf", 1);
    fill_owned_parts(t);
    Model_extension *ext = st_extension(t);
    // These three fields describe a table with loaded runs, an open package and loaded settings,
    // so that freeing it has neighbours to tell.
    ext->n_loaded_runs = 2;
    ext->from_package = 1;
    ext->settings_loaded = 1;
    std::vector<uint32_t> ids = owned_ids(t);
    _free_st(t);
    for (uint32_t id : ids) EXPECT_EQ(handle_id_get(id), nullptr) << "id " << id << " left";
    EXPECT_EQ(runs_closed, 1);
    EXPECT_EQ(package_closed, 1);
    // The 3 is the tool_set_index stored by fill_owned_parts.
    EXPECT_EQ(graphs_freed, 3);
    EXPECT_EQ(subscripts_deleted, 1);
    _free_st(nullptr);  // ignored
}

}  // namespace
