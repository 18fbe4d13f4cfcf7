// Damaged model files: a sound model is written, then damaged either in
// its bytes (truncated, header fields, stored counts) or in the table
// before writing (indexes, chains, equation trees), and read again. Each
// case must fail with its one numbered message at level 5 (or, for the
// protection test, with none), never crash, hang or allocate what the file
// cannot hold. The table runs under the sanitizer build as well.
#include <fcntl.h>
#include <stddef.h>
#include <string.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "model/store/container.h"
#include "model/model.h"
#include "runtime/handle_ids.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/vfile.h"
#include "tests/model/container_fixture.h"

namespace {

// Copies four bytes out in the host's byte order. The memcpy allows offsets that are not aligned
// for a uint32_t. There is no bounds check, so the caller must know that at + 4 lies within the
// bytes.
uint32_t get32(const std::string &f, size_t at) {
    uint32_t v = 0;
    memcpy(&v, f.data() + at, 4);
    return v;
}
// Overwrites in place and never lengthens the string, so the stored file keeps its size and only
// the value at that offset changes. The offset must already lie inside the bytes.
void put32(std::string &f, size_t at, uint32_t v) { memcpy(&f[at], &v, 4); }
void put16(std::string &f, size_t at, uint16_t v) { memcpy(&f[at], &v, 2); }

// Where the sections of a written model start, found by walking its
// stored blocks in the writer's order.
struct Layout {
    // Byte offsets from the start of the file. Zero means the section is absent, which cannot be
    // confused with a real position because the container header occupies the first bytes.
    size_t model_block = 0, sorted = 0, names = 0, shapes = 0, units = 0, ranges = 0, users = 0, kinds = 0;
    size_t views = 0, view_offsets = 0, view_objects = 0;
    // Copied from the container header rather than found by the walk, as they mark where the later
    // sections begin.
    uint32_t sect1 = 0, sect2 = 0, sect3 = 0;
};

// Turns an offsetof within Model_header into a file offset. MODEL_HEADER_WORD counts 4-byte words
// from the start of the model block, hence the factor 4, while offset is already in bytes.
size_t header_field(const Layout &l, size_t offset) { return l.model_block + 4 * MODEL_HEADER_WORD + offset; }

// Must be given the bytes before they are damaged: it believes each stored count and reads at the
// positions they lead to without checking the length. The steps have to follow the writer's order,
// since each section's start is the end of the one before it.
Layout layout_of(const std::string &f) {
    Layout l;
    const Container_header *h = (const Container_header *)f.data();
    l.sect1 = h->sect1_pos;
    l.sect2 = h->sect2_pos;
    l.sect3 = h->sect3_pos;
    size_t pos = sizeof(Container_header);
    l.model_block = pos;
    // A stored block keeps its size at byte 8, in 4-byte words and with its own header included,
    // so four times that value leads straight to the next section. A count of 100 moves pos by 400
    // bytes.
    pos += 4 * (size_t)get32(f, pos + 8);
    // The writer leaves out a block whose index in the model header is zero, so the same field
    // tells the walk whether there is anything to step over.
    auto present = [&](size_t field) { return get32(f, header_field(l, field)) != 0; };
    l.sorted = pos;
    // The sorted index has no header of its own; its length follows from the symbol count, one
    // 4-byte entry for each symbol.
    pos += 4 * (size_t)get32(f, header_field(l, offsetof(Model_header, n_symbols)));
    // The two arrays run in parallel: entry i of one gives the result to fill, entry i of the
    // other the header field that says whether the block exists. Their order is the order in the
    // file, so a new block must go into both at the same place.
    size_t *blocks[] = {&l.names, &l.shapes, &l.units, &l.ranges, &l.users};
    size_t fields[] = {offsetof(Model_header, names), offsetof(Model_header, shapes),
                       offsetof(Model_header, units_recs), offsetof(Model_header, ranges),
                       offsetof(Model_header, user_lists)};
    for (int i = 0; i < 5; i++) {
        // An absent block takes up no bytes, so pos stays where it is and the offset keeps its
        // zero.
        if (!present(fields[i])) continue;
        *blocks[i] = pos;
        pos += 4 * (size_t)get32(f, pos + 8);
    }
    // The kinds take one byte for each slot, level slots and other slots together, so this length
    // is not multiplied by 4 as the others are. With 3 level and 5 other slots, pos moves by 8.
    if (present(offsetof(Model_header, slot_kinds))) {
        l.kinds = pos;
        pos += get32(f, header_field(l, offsetof(Model_header, n_level_slots))) +
               get32(f, header_field(l, offsetof(Model_header, n_other_slots)));
    }
    // Read as a signed 16-bit value to match the width of the header field; reading four bytes
    // here would mix in the neighbouring field.
    int16_t views;
    memcpy(&views, f.data() + header_field(l, offsetof(Model_header, view_count)), 2);
    if (views > 0) {
        l.views = pos;
        // View records are 128 bytes each. The 16-bit object count at byte 64 of the first record
        // then gives the number of 4-byte offsets to step over: 4 objects put view_objects 16
        // bytes after view_offsets.
        pos += 128 * (size_t)views;
        l.view_offsets = pos;
        uint16_t n;
        memcpy(&n, f.data() + l.views + 64, 2);
        pos += 4 * (size_t)n;
        l.view_objects = pos;
    }
    return l;
}

// Gives the first match, so the pattern must not occur earlier in the file by chance. The check is
// an EXPECT because the ASSERT macros return without a value and cannot be used in a function that
// returns one.
size_t find_bytes(const std::string &f, const std::string &pattern) {
    size_t at = f.find(pattern);
    EXPECT_NE(at, std::string::npos);
    return at;
}

// One row of the damage table. The test builds a sound model, applies table if it is set, writes
// the file, applies bytes if it is set, and compares the errors of the read with expected. A row
// should break one thing, since a second fault could be reported first and hide the one meant.
struct Damage {
    const char *what;
    // Changes to the sound table before it is written (may be empty).
    std::function<void(Model_builder &)> table;
    // Changes to the written bytes (may be empty).
    std::function<void(std::string &, const Layout &)> bytes;
    std::pair<int, int> expected;  // (level, message); (0, 0): no message
    bool extras = false;           // the fixture with strings, a view, settings, protection
    int mode = READ_ST_MODEL;
};

// Finds the record by symbol name on each call, so rows need not know at which index the fixture
// placed a symbol.
Symbol_record *rec(Model_builder &b, const char *name) { return symbol_at(b.table(), b.sym(name)); }
// Follows the symbol's first_eq index into the equations block, so it is meant for symbols that
// have an equation.
Eq_record *first_eq(Model_builder &b, const char *name) { return eq_record_at(b.table(), rec(b, name)->first_eq); }
// The member pointer selects which block index to read from the model header, so one helper serves
// names, shapes, units and the rest. The result is a slot: dereference it once for the block's
// words, then add a record's index in words.
Block_slot block_of(Model_builder &b, uint32_t Model_header::*field) {
    return st_block(model_header(b.table())->*field);
}

// Compared by value in the test to choose the branch that expects an empty error list.
constexpr std::pair<int, int> NONE{0, 0};
// Serves twice: as the content of the picture put into the extras fixture, and as the pattern that
// finds that picture again in the written file. The four bytes just before it hold the picture's
// stored size, which is why the size rows write at the found position minus 4.
const std::string PICTURE_BYTES = "\xA1\xB2\xC3\xD4\xE5\xF6";

// A row damages either the table or the bytes, never both. Table damage suits indexes and links,
// which the writer carries into the file; byte damage suits lengths, counts and marks that belong
// to the file form. Rows that use l.views or the picture must set extras, or those sections do not
// exist.
std::vector<Damage> damages() {
    using F = std::string;
    using L = Layout;
    return {
        // ---------------------------------------------------- truncated
        {"empty file", {}, [](F &f, const L &) { f.clear(); }, {5, 1729}},
        {"cut in the header", {}, [](F &f, const L &) { f.resize(100); }, {5, 1729}},
        {"cut in the model block header", {}, [](F &f, const L &l) { f.resize(l.model_block + 10); }, {5, 1735}},
        {"cut in the model block", {}, [](F &f, const L &l) { f.resize(l.model_block + 200); }, {5, 1736}},
        {"cut in the sorted index", {}, [](F &f, const L &l) { f.resize(l.sorted + 8); }, {5, 1758}},
        {"cut in a block header", {}, [](F &f, const L &l) { f.resize(l.names + 12); }, {5, 1735}},
        {"cut in the slot kinds", {}, [](F &f, const L &l) { f.resize(l.kinds + 3); }, {5, 1758}},
        {"cut in the comment block", {}, [](F &f, const L &l) { f.resize(l.sect1 - 600); }, {5, 1736}},
        {"cut in the values", {}, [](F &f, const L &l) { f.resize(l.sect1 + 6); }, {5, 1758}},
        {"cut in the lookups", {}, [](F &f, const L &l) { f.resize(l.sect2 + 20); }, {5, 1758}},
        {"cut before the last byte", {}, [](F &f, const L &) { f.pop_back(); }, {5, 1736}},
        {"cut in a picture", {}, [](F &f, const L &) { f.resize(find_bytes(f, PICTURE_BYTES) + 2); }, {5, 1758}, true},

        // ---------------------------------------------------- header
        {"bad magic", {}, [](F &f, const L &) { f[1] = 0x00; }, {5, 1754}},
        {"text file", {}, [](F &f, const L &) { f = "{UTF-8}\n" + std::string(400, 'x'); }, {5, 1754}},
        {"run file kind", {}, [](F &f, const L &) { f[3] = 'R'; }, {5, 1733}},
        {"unknown version", {}, [](F &f, const L &) { put16(f, 82, 299); }, {5, 1731}},
        {"foreign byte-order mark on a native file", {}, [](F &f, const L &) { put16(f, 80, 0x6500); }, {5, 1741}},
        {"unknown byte-order mark", {}, [](F &f, const L &) { put16(f, 80, 0x6400); }, {5, 1732}},
        {"value array beyond the file", {}, [](F &f, const L &) { put32(f, 88, 0x7FFFFFF0); }, {5, 1758}},

        // ---------------------------------------------------- stored blocks
        {"block count below its header", {}, [](F &f, const L &l) { put32(f, l.names + 8, 3); }, {5, 1753}},
        {"first free index beyond the count", {}, [](F &f, const L &l) { put32(f, l.shapes + 12, 999); }, {5, 1753}},
        {"model block smaller than the model header",
         {},
         [](F &f, const L &l) {
             // Both the count and the first free index are lowered to 20. Lowering the count alone
             // would leave a free index beyond it, which is a different fault with message 1753,
             // and the check on the model header's size would not be the one tested.
             put32(f, l.model_block + 8, 20);
             put32(f, l.model_block + 12, 20);
         },
         {5, 1755}},
        {"block claiming a gigabyte",
         {},
         [](F &f, const L &l) {
             // 0x10000000 words of 4 bytes are 1 GiB. The first free index is raised to the same
             // value so that the two agree and the refusal comes from the file being too short,
             // with the same message as a block that was cut.
             put32(f, l.names + 8, 0x10000000);
             put32(f, l.names + 12, 0x10000000);
         },
         {5, 1736}},
        {"guard missing", {}, [](F &f, const L &l) { put32(f, l.units + 4, 0); }, {5, 1738}},
        {"unknown compact mark", {}, [](F &f, const L &l) { f[l.names + 2] = 'X'; }, {5, 1753}},
        {"free list running backwards", {}, [](F &f, const L &l) { put32(f, l.names + 20, 6); }, {5, 1753}},
        {"free list beyond the block", {}, [](F &f, const L &l) { put32(f, l.names + 20, 0x00FFFFFF); }, {5, 1753}},

        // ---------------------------------------------------- model block and sorted index
        {"symbol count far beyond the block",
         {},
         [](F &f, const L &l) { put32(f, header_field(l, offsetof(Model_header, n_symbols)), 1000000); },
         {5, 1755}},
        {"one symbol more than the block holds",
         [](Model_builder &b) { model_header(b.table())->n_symbols += 1; },
         {},
         {5, 1755}},
        {"one symbol fewer than the block holds",
         [](Model_builder &b) { model_header(b.table())->n_symbols -= 1; },
         {},
         {5, 1755}},
        {"model block not paged", {}, [](F &f, const L &l) { f[l.model_block + 3] = 0; }, {5, 1755}},
        {"giant hash size", [](Model_builder &b) { model_header(b.table())->hash_size = 0x7FFFFFFF; }, {}, {5, 1755}},
        {"sorted entry inside a record", {}, [](F &f, const L &l) { put32(f, l.sorted + 4, 45); }, {5, 1755}},
        {"sorted entry twice", {}, [](F &f, const L &l) { put32(f, l.sorted + 4, get32(f, l.sorted)); }, {5, 1755}},
        {"default group out of range",
         [](Model_builder &b) { model_header(b.table())->default_group = 999999; },
         {},
         {5, 1755}},

        // ---------------------------------------------------- symbol records
        {"name index out of range", [](Model_builder &b) { rec(b, "births")->name = 0x00FFFFFF; }, {}, {5, 1756}},
        {"name index on a free piece",
         [](Model_builder &b) { rec(b, "births")->name = (*block_of(b, &Model_header::names))[5]; },
         {},
         {5, 1756}},
        {"name index inside another name",
         [](Model_builder &b) { rec(b, "births")->name = rec(b, "population")->name + 1; },
         {},
         {5, 1756}},
        {"shape index not a shape", [](Model_builder &b) { rec(b, "births")->shape = 7; }, {}, {5, 1756}},
        {"units index not a units record", [](Model_builder &b) { rec(b, "births")->units = 6; }, {}, {5, 1756}},
        {"units name representative out of range",
         [](Model_builder &b) { rec(b, "-people")->units = 50; },
         {},
         {5, 1756}},
        {"group out of range", [](Model_builder &b) { rec(b, "births")->group = 3; }, {}, {5, 1756}},
        {"lexical form out of range", [](Model_builder &b) { rec(b, "note")->lex = 100000; }, {}, {5, 1756}},
        {"comment on a free piece",
         [](Model_builder &b) { rec(b, "births")->comment = (*block_of(b, &Model_header::comments))[5]; },
         {},
         {5, 1756}},

        // ---------------------------------------------------- chains and records of other blocks
        {"shape chain loop",
         [](Model_builder &b) { ((Shape_record *)(*block_of(b, &Model_header::shapes) + 5))->next = 5; },
         {},
         {5, 1759}},
        {"scalar shape of many elements",
         [](Model_builder &b) { ((Shape_record *)(*block_of(b, &Model_header::shapes) + 5))->count = 4218880; },
         {},
         {5, 1759}},
        {"scalar shape with a dimension",
         [](Model_builder &b) { ((Shape_record *)(*block_of(b, &Model_header::shapes) + 5))->n_dims = 1; },
         {},
         {5, 1759}},
        {"shape with nine dimensions",
         [](Model_builder &b) {
             // The shape is reached through a symbol that has dimensions; the record at index 5,
             // used in the rows above, is the scalar one.
             Block_slot s = block_of(b, &Model_header::shapes);
             ((Shape_record *)(*s + rec(b, "migrants")->shape))->n_dims = 9;
         },
         {},
         {5, 1759}},
        {"units id out of range",
         [](Model_builder &b) {
             // Word 2 of the units record is one of its ids. The record stays a proper piece and
             // keeps its counts, so the fault is the id alone.
             Block_slot u = block_of(b, &Model_header::units_recs);
             (*u)[rec(b, "population")->units + 2] = 77777;
         },
         {},
         {5, 1759}},
        {"units counts beyond the block",
         [](Model_builder &b) {
             // Raises the count without adding ids, so the record would claim to run far past the
             // end of its block.
             Block_slot u = block_of(b, &Model_header::units_recs);
             ((Units_record *)(*u + rec(b, "births")->units))->n_den = 60000;
         },
         {},
         {5, 1759}},
        {"attribute chain loop",
         [](Model_builder &b) {
             // Attribute records live in the shapes block and keep their link to the next record
             // in word 2. Pointing it at the record itself makes the shortest loop, which a reader
             // that simply follows links would never leave.
             uint32_t a = rec(b, "migrants")->attr_list;
             (*block_of(b, &Model_header::shapes))[a + 2] = a;
         },
         {},
         {5, 1759}},
        {"range list element out of range",
         [](Model_builder &b) { (*block_of(b, &Model_header::ranges))[rec(b, "region")->value_a + 3] = 12; },
         {},
         {5, 1759}},
        {"range list count beyond the block",
         [](Model_builder &b) { (*block_of(b, &Model_header::ranges))[rec(b, "region")->value_a + 1] = 1000; },
         {},
         {5, 1759}},
        {"use list count beyond the block",
         [](Model_builder &b) { (*block_of(b, &Model_header::user_lists))[rec(b, "population")->store_index] = 50; },
         {},
         {5, 1759}},
        {"lookup points beyond the point block",
         [](Model_builder &b) { st_words(model_header(b.table())->lookups)[6] = 9; },
         {},
         {5, 1759}},
        {"lookup cached segment beyond its points",
         [](Model_builder &b) { st_words(model_header(b.table())->lookups)[7] = 3; },
         {},
         {5, 1759}},
        {"lookup users looping",
         [](Model_builder &b) {
             // The node is properly allocated in the user lists block before its link, word 3, is
             // set to itself. The lookup's list head, word 12, then names a real piece, and the
             // loop is what remains to be found.
             Block_slot u = block_of(b, &Model_header::user_lists);
             uint32_t node = _hblk_alloc_raw(u, 16, 0);
             (*u)[node + 3] = node;
             st_words(model_header(b.table())->lookups)[12] = node;
         },
         {},
         {5, 1759}},

        // ---------------------------------------------------- equations
        {"first equation not a piece", [](Model_builder &b) { rec(b, "births")->first_eq = 3; }, {}, {5, 1757}},
        {"equation chain loop",
         [](Model_builder &b) { first_eq(b, "births")->next = rec(b, "births")->first_eq; },
         {},
         {5, 1757}},
        {"equation shared by two symbols",
         [](Model_builder &b) { rec(b, "effect")->first_eq = rec(b, "births")->first_eq; },
         {},
         {5, 1757}},
        {"sibling distance beyond the record",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[0].next = 40; },
         {},
         {5, 1757}},
        {"sibling distance before the record",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[2].next = -5; },
         {},
         {5, 1757}},
        {"child distance beyond the record",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[2].child = 1000; },
         {},
         {5, 1757}},
        {"child distance wrapping around",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[2].child = 0xFFFFFFFF; },
         {},
         {5, 1757}},
        {"siblings looping",
         [](Model_builder &b) {
             // Sibling links are signed distances in nodes, counted from the node that holds them:
             // 4 - 2 = 2. The target is inside the record, so a range check passes and only
             // noticing a node visited before can end the walk.
             Eq_node *n = eq_nodes(first_eq(b, "births"));
             n[4].next = -2;  // back to the "+" node
         },
         {},
         {5, 1757}},
        {"child looping to its parent",
         [](Model_builder &b) {
             // Node 3 is replaced by one with no sibling and no child, so its old links play no
             // part. Node 2 then reaches it by two ways, as child and as next sibling (2 + 1 = 3),
             // though both distances are within the record.
             Eq_node *n = eq_nodes(first_eq(b, "births"));
             n[3] = Eq_node{NK_ADD, 0, 0};
             n[2].next = 1;  // the "+" node's next sibling is its own child
         },
         {},
         {5, 1757}},
        {"variable node naming no symbol",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[3].child = 12345; },
         {},
         {5, 1757}},
        {"variable node naming nothing",
         [](Model_builder &b) { eq_nodes(first_eq(b, "births"))[3].child = 0; },
         {},
         {5, 1757}},
        {"record without a tree",
         [](Model_builder &b) {
             // The index names a piece that really was allocated, unlike the row with index 3
             // above. Both give 1757, so allocating here is what makes the reader get as far as
             // looking for the tree.
             Block_slot e = block_of(b, &Model_header::equations);
             uint32_t empty = _cblk_alloc_raw(e, 16, 1, 0);
             rec(b, "births")->first_eq = empty;
         },
         {},
         {5, 1757}},

        // ---------------------------------------------------- views, settings, strings, protection
        {"view with more objects than room", {}, [](F &f, const L &l) { put16(f, l.views + 64, 9); }, {5, 1741}, true},
        {"view object not a piece", {}, [](F &f, const L &l) { put32(f, l.view_offsets + 4, 3); }, {5, 1760}, true},
        {"negative view count",
         {},
         [](F &f, const L &l) { put16(f, header_field(l, offsetof(Model_header, view_count)), 0x8000); },
         {5, 1760},
         true},
        {"views claiming more room than the file justifies",
         [](Model_builder &b) { b.view(65535).view(65535); },
         {},
         {5, 1760},
         true},
        {"picture size below the minimum",
         {},
         [](F &f, const L &) { put32(f, find_bytes(f, PICTURE_BYTES) - 4, 3); },
         {5, 1740},
         true},
        {"picture size above 16 MB",
         {},
         [](F &f, const L &) { put32(f, find_bytes(f, PICTURE_BYTES) - 4, SIZED_HANDLE_MAX + 1); },
         {5, 1740},
         true},
        {"settings entry naming a missing block",
         [](Model_builder &b) { ((uint8_t *)st_words(model_header(b.table())->settings_rec))[112 + 10] = 30; },
         {},
         {5, 1760},
         true},
        {"string slots beyond the string block",
         [](Model_builder &b) { model_header(b.table())->n_string_slots = 60000; },
         {},
         {5, 1760},
         true},
        {"notice outside the protection block",
         [](Model_builder &b) { model_header(b.table())->notice = 9999; },
         {},
         {5, 1760},
         true},
        {"protection check value wrong",
         [](Model_builder &b) { block_header(block_of(b, &Model_header::protection))->guard ^= 1; },
         {},
         NONE,
         true},
    };
}

// Adds nothing to Container_test, which supplies cap, path() and errors(); it exists to give these
// tests their own suite name.
class Damaged_models : public Container_test {};

// All rows run in one test body. A wrong result is an EXPECT, so the remaining rows still run,
// while a failed write is an ASSERT and ends the whole table, since nothing could be read after
// it.
TEST_F(Damaged_models, EachDamageIsRefusedWithItsMessage) {
    for (const Damage &d : damages()) {
        SCOPED_TRACE(d.what);
        cap.clear();
        // A new builder for each row keeps the damage of one row out of the next.
        Model_builder b("small.kmf");
        build_small_model(b, d.extras);
        if (d.extras)
            b.view(4, true).picture_handle(31, std::vector<uint8_t>(PICTURE_BYTES.begin(), PICTURE_BYTES.end()));
        // Has to come before the write, because this kind of damage reaches the file only through
        // the writer. The writer must therefore accept a damaged table, which the ASSERT on the
        // next line also checks.
        if (d.table) d.table(b);
        ASSERT_TRUE(b.write(path("model.kmf"))) << ::testing::PrintToString(cap.numbers());
        std::string bytes = read_file_bytes(path("model.kmf"));
        if (d.bytes) {
            // Measured before the damage is applied, as the walk relies on intact counts; the row
            // may then shorten or replace the bytes.
            Layout l = layout_of(bytes);
            d.bytes(bytes, l);
            ASSERT_TRUE(write_file_bytes(path("model.kmf"), bytes));
        }
        // Drops whatever building and writing reported, so that errors() holds what the read alone
        // produced.
        cap.clear();
        Block_slot st = _read_st(path("model.kmf").c_str(), d.mode);
        EXPECT_EQ(st, nullptr);
        // Called in either outcome, so a table that was read against expectation is still released
        // before the next row.
        _free_st(st);
        // The whole list is compared, so a second message after the right one fails the row just
        // as a wrong number does.
        if (d.expected == NONE)
            EXPECT_TRUE(errors().empty()) << ::testing::PrintToString(errors());
        else
            EXPECT_EQ(errors(), (std::vector<std::pair<int, int>>{d.expected}));
    }
}

// A macro: an equation whose first node is ":MACRO:" names the macro
// symbol, whose units word holds its macro record in the equations block.
// The record's entries name an equation record, a node tree and a lexical
// form; each is checked like any other.
TEST_F(Damaged_models, MacroRecordsAreCheckedWhereTheirSymbolPointsThem) {
    // SOUND is the control: it shows that the hand-built record is accepted, so a refusal of
    // another variant comes from the one value changed in it.
    enum { SOUND, BAD_ENTRY_RECORD, BAD_ENTRY_TREE, TOO_MANY_ENTRIES };
    for (int variant : {SOUND, BAD_ENTRY_RECORD, BAD_ENTRY_TREE, TOO_MANY_ENTRIES}) {
        SCOPED_TRACE(variant);
        cap.clear();
        Model_builder b("macro.kmf");
        b.symbol("x", SYM_CONSTANT).constant(2.0f);
        // The index is kept now because current() moves on with the next symbol added.
        uint32_t x = b.current();
        b.symbol("my macro", 155);
        uint32_t macro = b.current();
        // An equation record the macro entry names.
        b.symbol("holder", SYM_CONSTANT).constant(3.0f);
        // The holder symbol serves only to have an equation record made. Its first_eq is then
        // cleared so that the macro entry is the record's one owner; a record shared by two
        // symbols is refused with 1757 as well, which would spoil the sound variant.
        uint32_t body = symbol_at(b.table(), b.current())->first_eq;
        symbol_at(b.table(), b.current())->first_eq = 0;
        Block_slot eqs = st_block(model_header(b.table())->equations);
        // Sizes for the raw allocation are in bytes, here two nodes. In the first node the last
        // field is the distance to its child, node 1; in the name node the same field holds the
        // index of the symbol x.
        uint32_t tree = _cblk_alloc_raw(eqs, 2 * sizeof(Eq_node), 1, 0);
        Eq_node *t = (Eq_node *)(*eqs + tree);
        t[0] = Eq_node{NK_SUB, 0, 1};
        t[1] = Eq_node{NK_NAME, 0, x};
        // Room for a head of 24 bytes, which is six words, and two entries of 32 bytes: 88 bytes
        // in all.
        uint32_t rec = _cblk_alloc_raw(eqs, 24 + 2 * 32, 1, 0);
        uint32_t *m = *eqs + rec;
        // With 1 here and nothing added by the next two words, entries 0 and 1 fill the room
        // exactly. With 5 the entries run from 0 to 5 and would need 24 + 6 * 32 = 216 bytes, more
        // than the 88 allocated.
        m[0] = variant == TOO_MANY_ENTRIES ? 5 : 1;  // entries 0 .. m0 + m1 + m2
        // Entry 0 begins at word 6, right after the head. Its word 2 names the equation record and
        // its word 3 the node tree. Index 3 is no allocated piece, the same value the table uses
        // for a bad first equation.
        m[6 + 2] = variant == BAD_ENTRY_RECORD ? 3 : body;
        m[6 + 3] = tree;
        if (variant == BAD_ENTRY_TREE) t[0].child = 7;
        symbol_at(b.table(), macro)->units = rec;
        // Gives the reader its way to the macro record: the node's last field is the macro
        // symbol's index, and that symbol's units word leads on to the record.
        b.symbol("user", SYM_AUX).equation({{NK_MACRO, 0, macro}});
        ASSERT_TRUE(b.write(path("macro.kmf")));
        Block_slot st = _read_st(path("macro.kmf").c_str(), READ_ST_MODEL);
        if (variant == SOUND) {
            EXPECT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
            EXPECT_TRUE(errors().empty());
        } else {
            EXPECT_EQ(st, nullptr);
            EXPECT_EQ(errors(), (std::vector<std::pair<int, int>>{{5, 1757}}));
        }
        _free_st(st);
    }
}

// A stored block whose count claims a gigabyte in a 10 KB file is refused
// before anything is allocated: with the next allocation made to fail, the
// read still ends with its message rather than a fatal one.
TEST_F(Damaged_models, GiantCountsAllocateNothing) {
    Word_block_header h{};
    h.guard = BLOCK_GUARD;
    // Count and first free index agree, so the header looks consistent by itself; 0x10000000 words
    // claim 1 GiB where 10000 bytes follow.
    h.capacity = h.next_free = 0x10000000;
    std::string bytes((const char *)&h, sizeof h);
    bytes += std::string(10000, '\0');
    // Below the 16 MB limit on sized handles, so the limit cannot be what refuses it. The reader
    // has to compare the size with the 100 bytes that are left in the file.
    uint32_t size = 0x00800000;  // a sized handle of 8 MB
    bytes += std::string((const char *)&size, 4) + std::string(100, '\0');
    ASSERT_TRUE(write_file_bytes(path("giant"), bytes));
    int fd = _v_open(path("giant").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    Block_slot b = nullptr;
    void *handle = nullptr;
    // Set once for both reads: if neither allocates, the failure is still pending when the second
    // one starts. An allocation made before the size check would therefore show up in either read.
    pool_mem_fail_next(1);
    // The recovery wrapper catches a fatal exit from the read; a result of 0 means the read
    // returned by itself.
    int left = run_with_top_recovery([&] { b = _read_blk(fd); });
    EXPECT_EQ(left, 0);
    EXPECT_EQ(b, nullptr);
    // Moves to the stored handle size, which begins right after the block header and the 10000
    // filler bytes, wherever the refused block read left the position.
    _v_lseek(fd, (long)(sizeof h + 10000), 0);
    left = run_with_top_recovery([&] { handle = _sized_handle_read(fd); });
    // Switched off before the checks, so that the pending failure cannot strike the closing code
    // or a later test.
    pool_mem_fail_next(0);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(handle, nullptr);
    _v_close(fd);
    // One message for two reads: 1736 belongs to the block, as in the table's gigabyte row, and
    // the refused handle is reported by its null result alone.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, 1736}}));
}

// The fixture the table damages reads cleanly as it is written.
TEST_F(Damaged_models, FixturesAreSoundBeforeTheDamage) {
    for (bool extras : {false, true}) {
        Model_builder b("small.kmf");
        build_small_model(b, extras);
        if (extras)
            b.view(4, true).picture_handle(31, std::vector<uint8_t>(PICTURE_BYTES.begin(), PICTURE_BYTES.end()));
        ASSERT_TRUE(b.write(path("model.kmf")));
        Block_slot st = _read_st(path("model.kmf").c_str(), READ_ST_MODEL);
        EXPECT_NE(st, nullptr) << ::testing::PrintToString(cap.numbers());
        _free_st(st);
    }
    // The capture is not cleared inside the loop, so this covers both fixtures, their writing as
    // well as their reading.
    EXPECT_TRUE(errors().empty());
}

// Every prefix of a model file is refused cleanly: no prefix crashes the
// reader or reads as a model.
TEST_F(Damaged_models, EveryTruncationIsRefused) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    ASSERT_TRUE(b.write(path("whole.kmf")));
    std::string bytes = read_file_bytes(path("whole.kmf"));
    // Takes each length below 400, where the headers lie close together, and then every seventh to
    // keep the run short: 398, 399, 400, 407, 414. The bound is strict, so the complete file is
    // never among them, while the empty one is.
    for (size_t n = 0; n < bytes.size(); n += (n < 400 ? 1 : 7)) {
        cap.clear();
        ASSERT_TRUE(write_file_bytes(path("cut.kmf"), bytes.substr(0, n)));
        Block_slot st = _read_st(path("cut.kmf").c_str(), READ_ST_MODEL);
        EXPECT_EQ(st, nullptr) << "cut at " << n;
        _free_st(st);
        auto e = errors();
        // An ASSERT, because the next line reads e[0] and must not do so on an empty list. The
        // message number is left open, since it depends on the section in which the cut falls;
        // only the level is fixed.
        ASSERT_EQ(e.size(), 1u) << "cut at " << n << " " << ::testing::PrintToString(e);
        EXPECT_EQ(e[0].first, 5);
    }
}

// Single flipped bytes anywhere in the file: the reader refuses or reads,
// and a table it hands out is sound enough to be written again: the write
// succeeds, the written file reads back with the same symbols, and writing
// that table once more gives the same bytes.
TEST_F(Damaged_models, FlippedBytesNeverBreakTheReader) {
    Model_builder b("small.kmf");
    build_small_model(b, true);
    ASSERT_TRUE(b.write(path("whole.kmf")));
    std::string bytes = read_file_bytes(path("whole.kmf"));
    // A fixed start value makes the damage the same on each run, so the round number in a failure
    // message is enough to repeat it.
    uint32_t state = 12345;
    int read_back = 0;
    for (int round = 0; round < 600; round++) {
        std::string damaged = bytes;
        for (int k = 0; k < 3; k++) {
            // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on
            // each platform. The first step turns 12345 into 3554416254; bits 8 and up pick byte
            // 13884438 modulo the file size, and bits 4 to 6 give 7, so the top bit of that byte
            // is flipped.
            state = state * 1103515245u + 12345u;
            size_t at = (state >> 8) % damaged.size();
            damaged[at] = (char)(damaged[at] ^ (1u << ((state >> 4) & 7)));
        }
        ASSERT_TRUE(write_file_bytes(path("flip.kmf"), damaged));
        cap.clear();
        Block_slot st = _read_st(path("flip.kmf").c_str(), READ_ST_MODEL);
        // A refusal is a proper outcome here, whatever its message; the rest of the round concerns
        // tables the reader accepted.
        if (!st) continue;
        int fd = _write_st(st, -1, path("again.kmf").c_str(), 1);
        ASSERT_GE(fd, 0) << "round " << round;
        _v_close(fd);
        // Taken before the table is freed, for comparison with the one read back.
        uint32_t symbols = model_header(st)->n_symbols;
        _free_st(st);
        Block_slot again = _read_st(path("again.kmf").c_str(), READ_ST_MODEL);
        ASSERT_NE(again, nullptr) << "round " << round << " " << ::testing::PrintToString(cap.numbers());
        EXPECT_EQ(model_header(again)->n_symbols, symbols) << "round " << round;
        fd = _write_st(again, -1, path("twice.kmf").c_str(), 1);
        ASSERT_GE(fd, 0) << "round " << round;
        _v_close(fd);
        _free_st(again);
        // Compared with again.kmf and not with flip.kmf: the damaged bytes need not survive, but
        // once a table has been written, reading and writing it again must change nothing.
        EXPECT_EQ(read_file_bytes(path("twice.kmf")), read_file_bytes(path("again.kmf"))) << "round " << round;
        read_back++;
    }
    // Some damage lands where the reader accepts it, so the write is tried.
    EXPECT_GT(read_back, 0);
}

}  // namespace
