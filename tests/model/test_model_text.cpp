// Model text: the reader (kmt2kmf's model text into a symbol table), the
// writer (_output_model), the table of built-in functions, and the bundled
// model built at build time.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "model/store/container.h"
#include "model/store/function_table.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "model/text/model_text_writer.h"
#include "model/codegen/opcodes.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/utf8.h"
#include "runtime/vfile.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"

namespace {

// Checks that model text, symbol tables, model files and the writer agree with one another. Most
// tests read text with read_text, may send the table through a model file with through_file, print
// it with write_text and read it again, and then compare the two tables with same_tables. Smaller
// tests pin stored equation trees, error positions, function descriptors, writer layout and the
// command-line tool. Tables are owned by the Table wrapper, and a null st in it means that reading
// failed, so st is checked before use. The tests share the global switches GV.text_from_trees and
// EV.compact_text, which change what the writer prints and so have to be back at 0 when a test
// starts.
class ModelText : public ::testing::Test {
protected:
    // Both switches are cleared before each test, so a test that stopped early with one of them
    // set cannot change the text that the next test sees written.
    void SetUp() override {
        setup_mutex();
        dir = test_directory("model-text");
        GV.text_from_trees = 0;
        EV.compact_text = 0;
    }
    // Clears only text_from_trees; compact_text is put back by the next SetUp. The directory goes
    // with everything written into it, so no test may rely on files from another.
    void TearDown() override {
        GV.text_from_trees = 0;
        std::filesystem::remove_all(dir);
    }
    std::string dir;
    Message_capture cap;
};

struct Table {
    // Null stands for "no table", both for a failed read and for a wrapper whose slot was moved
    // away.
    Block_slot st = nullptr;
    Table() = default;
    explicit Table(Block_slot s) : st(s) {}
    // Declaring the move operations takes away the implicit copy ones, so a slot has one owner and
    // _free_st runs once for it. The source is set to null for the same reason.
    Table(Table &&o) noexcept : st(o.st) { o.st = nullptr; }
    Table &operator=(Table &&o) noexcept {
        // Swapping hands the old table to the source object, whose destructor frees it; freeing
        // here as well would release it twice.
        std::swap(st, o.st);
        return *this;
    }
    ~Table() {
        if (st) _free_st(st);
    }
};

// Returns an empty Table when the reader refuses the text. Callers who pass no error object still
// need one for the reader to fill, so a local one stands in and its contents are dropped. The
// length is passed explicitly, which lets a text hold zero bytes.
Table read_text(const std::string &text, const char *name = "m.kmt", Model_text_error *error = nullptr) {
    Model_text_error local;
    return Table(read_model_text(text.data(), text.size(), name, error ? error : &local));
}

// The table written as a model file and read back with the container reader.
Table through_file(Block_slot st, const std::string &path) {
    // The result is an open descriptor or a negative number on failure. It is closed before the
    // path is opened again, so that the container reader works on a finished file.
    int fd = _write_st(st, -1, path.c_str(), 4);
    if (fd < 0) return Table();
    _v_close(fd);
    return Table(_read_st(path.c_str(), READ_ST_MODEL));
}

// Writes the table to path, replacing what an earlier call left there, and returns the bytes of
// the file. A result of 0 or less from the writer becomes an empty string, which is why callers
// test for empty text before reading it back.
std::string write_text(Block_slot st, const std::string &path, int mode = TEXT_ORDER_GROUPS) {
    int n = _output_model(st, path.c_str(), mode, 0);
    return n > 0 ? read_file_bytes(path) : std::string();
}

std::string fixture(const std::string &name) { return read_file_bytes(std::string(KES_TEST_DATA) + "/fixtures/" + name); }

// ------------------------------------------------------------ comparing tables

std::string name_of(Block_slot st, uint32_t s) { return s ? symbol_name(st, s) : std::string(); }

// Tells for which node kinds the child word is a symbol's offset and not a number or a distance to
// another node. Such offsets may differ between two tables holding the same model, so tree_text
// prints names for these kinds. A kind missing here would print its raw offset and make equal
// trees look different.
bool symbol_kind(uint16_t kind) {
    return kind == NK_ELEMENT || kind == NK_RANGE || kind == NK_LEX_SYMBOL || (kind >= NK_CALL && kind <= NK_VSUB) ||
           kind == NK_EQUIV || kind == NK_ELMCOUNT || (kind >= NK_DCALL_LEVEL && kind <= NK_SUBDEF_CALL);
}

// A lexical form as text: codes, with symbols by name and texts inline.
std::string lex_text(Block_slot st, uint32_t word) {
    // Offset 0 means that nothing is stored, here and in the other offset words of a table. The
    // dash keeps an absent form distinct from one that is present but empty.
    if (!word) return "-";
    // The offset is added before the cast, so it counts the block's elements; adding it after the
    // cast would count bytes and land elsewhere.
    const uint8_t *p = (const uint8_t *)(*st_block(model_header(st)->lex_forms) + word);
    std::string out;
    // A zero code ends the form. The guard caps the walk at 100000 codes, so a form without its
    // terminator cannot keep the loop going forever.
    for (int guard = 0; guard < 100000 && *p; guard++) {
        uint8_t c = *p++;
        out += "<" + std::to_string(c);
        // These codes are followed by a four-byte operand. The lists of codes must match the
        // stored format exactly: with a wrong operand length, the next operand byte would be taken
        // for a code and everything after it misread.
        if (c == 135 || (c >= 143 && c <= 149) || c == 154 || c == 156 || (c >= 159 && c <= 163) || c == 166) {
            uint32_t v;
            // Operands follow one-byte codes with no padding, so p may be unaligned; memcpy reads
            // the word without an aligned access.
            memcpy(&v, p, 4);
            p += 4;
            // Code 166 carries a plain 32-bit value and is printed as a number. The other codes in
            // this branch carry a symbol offset, which is turned into a name so that forms from
            // two tables can be compared.
            out += c == 166 ? ":" + std::to_string(v) : ":" + name_of(st, v);
        } else if (c == 169 || c == 170 || c == 187) {
            out += ":" + std::string((const char *)p);
            // The text is stored inline with its terminating zero, and the extra 1 steps over that
            // zero; without it the loop would take the zero for the end of the form.
            p += strlen((const char *)p) + 1;
        } else if (c == 185 || c == 173) {
            // A single operand byte follows these two codes. Codes in none of the branches have no
            // operand.
            out += ":" + std::to_string(*p++);
        }
        out += ">";
    }
    return out;
}

// Follows the chain from the symbol's first_eq through next until 0 and returns the records in
// that order. When sizes is given it is filled in step, so sizes[i] belongs to the i-th record.
// The pointers lead into the table's equations block and are of use only while that table lives
// and its block stays in place.
std::vector<Eq_record *> equations_of(Block_slot st, uint32_t s, std::vector<uint32_t> *sizes) {
    std::vector<Eq_record *> out;
    Block_slot eqs = st_block(model_header(st)->equations);
    for (uint32_t e = symbol_at(st, s)->first_eq; e; e = ((Eq_record *)(*eqs + e))->next) {
        out.push_back((Eq_record *)(*eqs + e));
        if (sizes) sizes->push_back(_cblk_piece_size(eqs, e));
    }
    return out;
}

// The tree of an equation as text, symbols by name.
std::string tree_text(Block_slot st, Eq_record *e, uint32_t bytes) {
    // This is an upper limit, not the node count: the piece also holds any texts placed behind the
    // nodes, so the loop needs the two breaks below to stop earlier.
    uint32_t n = (bytes - sizeof(Eq_record)) / sizeof(Eq_node);
    const Eq_node *nodes = eq_nodes(e);
    std::string out;
    for (uint32_t i = 0; i < n; i++) {
        const Eq_node &k = nodes[i];
        if (k.kind == 0 && k.next == 0 && k.child == 0) break;  // texts behind the nodes
        out += std::to_string(k.kind) + "/" + std::to_string(k.next) + "/";
        // For a text node, child is the distance in bytes from the node itself to its characters,
        // not a node index.
        if (k.kind == NK_TEXT)
            out += std::string("'") + ((const char *)&nodes[i] + k.child) + "'";
        else if (symbol_kind(k.kind))
            out += name_of(st, k.child);
        else
            out += std::to_string(k.child);
        out += " ";
        // A text node ends the listing, because bytes of text may follow it and would be misread
        // as nodes. For GET XLS CONSTANTS('f', 's', 'C3') the arguments are stored from the last,
        // so the listing stops after 'C3', and 'f' and 's' do not appear in it.
        if (k.kind == NK_TEXT) break;
    }
    return out;
}

// The symbol offsets lie directly behind the record header, n_num numerators first and then n_den
// denominators. The slash goes before the first denominator: widgets per month gives "-widgets /
// -Month ", and with no numerator k == 0 is already the first denominator, giving "/ -Month ".
std::string units_text(Block_slot st, uint32_t rec) {
    if (!rec) return "none";
    const Units_record *u = (const Units_record *)st_piece(model_header(st)->units_recs, rec);
    const uint32_t *ids = (const uint32_t *)(u + 1);
    std::string out;
    for (int k = 0; k < u->n_num + u->n_den; k++) out += (k == u->n_num ? "/ " : "") + name_of(st, ids[k]) + " ";
    return out;
}

// An attribute takes three consecutive words of the shapes block: the symbol that names it, the
// offset of its text in the comments block, and the offset of the next attribute, with 0 ending
// the list. An entry prints as ":SOURCE=survey 2019;".
std::string attributes_text(Block_slot st, uint32_t first) {
    std::string out;
    Block_slot shapes = st_block(model_header(st)->shapes);
    Block_slot comments = st_block(model_header(st)->comments);
    for (uint32_t a = first; a; a = (*shapes)[a + 2])
        out += name_of(st, (*shapes)[a]) + "=" + (const char *)(*comments + (*shapes)[a + 1]) + ";";
    return out;
}

// Everything the model text carries, symbol by symbol; with trees_only the
// lexical forms are left out (text printed from trees).
::testing::AssertionResult same_tables(Block_slot a, Block_slot b, bool trees_only = false) {
    Model_header *ha = model_header(a), *hb = model_header(b);
    // Unequal counts fail at once, since the loop below starts from the symbols of a and would not
    // notice one that exists only in b. The names listed are those of a that b lacks; if the
    // surplus is in b, the list is empty.
    if (ha->n_symbols != hb->n_symbols) {
        std::string missing;
        for (uint32_t k = 0; k < ha->n_symbols; k++) {
            std::string n = name_of(a, st_sorted(a)[k]);
            // _hfind takes a writable character pointer, so it gets a string of its own here and
            // in the other lookups, not a literal or a shared name.
            if (!_hfind(b, &n[0])) missing += "'" + name_of(a, st_sorted(a)[k]) + "' ";
        }
        return ::testing::AssertionFailure() << "symbol counts " << ha->n_symbols << " and " << hb->n_symbols
                                             << "; missing " << missing;
    }
    for (uint32_t k = 0; k < ha->n_symbols; k++) {
        uint32_t sa = st_sorted(a)[k];
        std::string name = name_of(a, sa);
        // The lookup works on a copy, so name stays as it was for the spelling check and the
        // messages.
        std::string buf = name;
        // Symbols are matched by name and not by position or offset, because the two tables may
        // have stored them in different places.
        uint32_t sb = _hfind(b, &buf[0]);
        if (!sb) return ::testing::AssertionFailure() << "'" << name << "' is missing";
        Symbol_record ra = *symbol_at(a, sa), rb = *symbol_at(b, sb);
        auto fail = [&](const char *what, const std::string &x, const std::string &y) {
            return ::testing::AssertionFailure() << "'" << name << "' " << what << ": [" << x << "] vs [" << y << "]";
        };
        // Finding the name does not prove the same letters: to the reader s3 and S3 are one
        // variable. A change of case made by the writer would go unnoticed without this exact
        // comparison.
        if (name != name_of(b, sb)) return fail("spelling", name, name_of(b, sb));
        if (ra.type != rb.type || ra.saved_type != rb.saved_type)
            return fail("type", std::to_string(ra.type), std::to_string(rb.type));
        if (ra.flags != rb.flags) return fail("flags", std::to_string(ra.flags), std::to_string(rb.flags));
        if (ra.shape != rb.shape) return fail("shape", std::to_string(ra.shape), std::to_string(rb.shape));
        // For a function the comment, value, group and attribute words hold its descriptor, so
        // they are compared as raw words. Treating them as offsets, as is done for variables
        // below, would read from meaningless places; hence the continue.
        if (symbol_is_function(ra.type)) {
            if (ra.comment != rb.comment || ra.value_a != rb.value_a || ra.value_off != rb.value_off ||
                ra.group != rb.group || ra.attr_list != rb.attr_list || memcmp(ra.bytes_52, rb.bytes_52, 4) != 0)
                return fail("descriptors", "", "");
            continue;
        }
        // The range is held as the bit patterns of floats, so this is an exact comparison, and the
        // pattern for an open end compares equal to itself.
        if (ra.value_a != rb.value_a || ra.value_b != rb.value_b || ra.range_step != rb.range_step)
            return fail("range", std::to_string(ra.value_a), std::to_string(rb.value_a));
        std::string ca = ra.comment ? (const char *)(*st_block(ha->comments) + ra.comment) : "";
        std::string cb = rb.comment ? (const char *)(*st_block(hb->comments) + rb.comment) : "";
        if (trees_only) {
            // Wrapped comments have their white space squeezed.
            compress_whitespace(&ca[0]);
            // Squeezing works in place and leaves the std::string at its old length, with a zero
            // inside where the shortened text ends.
            compress_whitespace(&cb[0]);
            // Assigning from c_str() cuts the string at that inner zero. Without this step,
            // leftover characters behind it would take part in the comparison and equal comments
            // could differ.
            ca = ca.c_str();
            cb = cb.c_str();
        }
        if (ca != cb) return fail("comment", ca, cb);
        // A macro keeps its macro record in the units word.
        if (ra.type != SYM_UNITS_NAME && ra.type != SYM_MACRO && units_text(a, ra.units) != units_text(b, rb.units))
            return fail("units", units_text(a, ra.units), units_text(b, rb.units));
        // This is the symbol's own form, its units as written, and it is compared even with
        // trees_only set.
        if (ra.type != SYM_UNITS_NAME && lex_text(a, ra.lex) != lex_text(b, rb.lex))
            return fail("units as written", lex_text(a, ra.lex), lex_text(b, rb.lex));
        // A group is compared by name, since the word holds a symbol offset that belongs to one
        // table only.
        if (name_of(a, ra.group) != name_of(b, rb.group)) return fail("group", name_of(a, ra.group), name_of(b, rb.group));
        if (attributes_text(a, ra.attr_list) != attributes_text(b, rb.attr_list))
            return fail("attributes", attributes_text(a, ra.attr_list), attributes_text(b, rb.attr_list));
        std::vector<uint32_t> za, zb;
        std::vector<Eq_record *> ea = equations_of(a, sa, &za), eb = equations_of(b, sb, &zb);
        if (ea.size() != eb.size()) return fail("equation count", std::to_string(ea.size()), std::to_string(eb.size()));
        for (size_t e = 0; e < ea.size(); e++) {
            // Sizes are checked before the trees because tree_text stops at the first text node: a
            // difference in what lies behind it shows up here, if it changes the length, and not
            // in the printed tree.
            if (za[e] != zb[e]) return fail("equation size", tree_text(a, ea[e], za[e]), tree_text(b, eb[e], zb[e]));
            if (tree_text(a, ea[e], za[e]) != tree_text(b, eb[e], zb[e]))
                return fail("tree", tree_text(a, ea[e], za[e]), tree_text(b, eb[e], zb[e]));
            if (ea[e]->spare != eb[e]->spare)
                return fail("order key", std::to_string(ea[e]->spare), std::to_string(eb[e]->spare));
            // Text printed from trees need not have the layout or number spelling of the source,
            // so for that case the forms of the equations cannot be expected to match.
            if (!trees_only && lex_text(a, ea[e]->lex) != lex_text(b, eb[e]->lex))
                return fail("lexical form", lex_text(a, ea[e]->lex), lex_text(b, eb[e]->lex));
        }
    }
    return ::testing::AssertionSuccess();
}

// ------------------------------------------------------------ round trips

// Every model text fixture, and the bundled model.
std::vector<std::string> round_trip_list() {
    // Collects file names relative to the fixtures directory, in the form that fixture() expects.
    std::vector<std::string> files;
    for (const auto &e : std::filesystem::directory_iterator(std::string(KES_TEST_DATA) + "/fixtures"))
        if (e.path().extension() == ".kmt") files.push_back(e.path().filename().string());
    // Directory order is unspecified. Sorting fixes the order of the files, which matters to the
    // damage test: its random sequence runs on from one file to the next, so another order would
    // damage the files differently.
    std::sort(files.begin(), files.end());
    // The path climbs out of the fixtures directory to the bundled model. It still works with
    // fixture(), and callers take the stem, here "kesread", for the names of the files they write.
    files.push_back("../../../models/kesread.kmt");
    return files;
}
// Filled during static initialisation, before any test runs. A missing fixtures directory
// therefore throws before the test program starts, and does not show as a failed test.
const std::vector<std::string> round_trip_files = round_trip_list();

TEST_F(ModelText, RoundTripThroughModelFileAndWriter) {
    for (const std::string &file : round_trip_files) {
        SCOPED_TRACE(file);
        std::string text = fixture(file);
        ASSERT_FALSE(text.empty());
        // Both readings get the same model name built from this stem, so nothing that depends on
        // the name can make the two tables differ.
        std::string base = std::filesystem::path(file).stem().string();
        Model_text_error err;
        Table t1 = read_text(text, (base + ".kmt").c_str(), &err);
        ASSERT_TRUE(t1.st) << err.line << ":" << err.column << ": " << err.message;
        Table f1 = through_file(t1.st, dir + "/" + base + ".kmf");
        ASSERT_TRUE(f1.st);
        // Separates the causes of failure: a mismatch here lies in writing or reading the model
        // file, and one further down lies in the text writer or reader.
        EXPECT_TRUE(same_tables(t1.st, f1.st));

        // The second round has a directory of its own, so its files can keep the base name without
        // overwriting those of the first.
        std::filesystem::create_directories(dir + "/second");
        std::string text2 = write_text(f1.st, dir + "/second/" + base + ".kmt");
        ASSERT_FALSE(text2.empty());
        Table t2 = read_text(text2, (base + ".kmt").c_str(), &err);
        ASSERT_TRUE(t2.st) << err.line << ":" << err.column << ": " << err.message << "\n" << text2;
        Table f2 = through_file(t2.st, dir + "/second/" + base + ".kmf");
        ASSERT_TRUE(f2.st);
        EXPECT_TRUE(same_tables(f1.st, f2.st)) << text2;

        // The writer's text is its own fixed point.
        std::string text3 = write_text(f2.st, dir + "/" + base + "-3.kmt");
        // The first written text may differ from the fixture, whose layout is free. From then on
        // the text has to be stable: reading it and writing it again must give the same bytes.
        EXPECT_EQ(text2, text3);
    }
}

// A macro keeps its definition as written; its calls are read again into
// the same variables.
TEST_F(ModelText, MacrosRoundTripThroughModelFileAndWriter) {
    // The text combines the hard cases: a macro that refers to its own name inside INTEG, a macro
    // with nested calls to another one and a helper variable, a call inside a larger expression,
    // and a call with subscripted arguments.
    const std::string text =
        "{UTF-8}\n:MACRO: EXPSMOOTH(input, delay)\nEXPSMOOTH = INTEG((input - EXPSMOOTH) / delay, input)\n"
        "\t~\tinput\n\t~\tA first-order smooth.\n\t|\n\n:END OF MACRO:\n"
        ":MACRO: TWICE(x)\n{ one macro calls another }\nTWICE = EXPSMOOTH(EXPSMOOTH(x, 2), 2) + helper\n\t~\t\n\t~\t\n\t|\n"
        "helper = x * 0\n\t~\t\n\t~\t\n\t|\n:END OF MACRO:\n"
        "y = EXPSMOOTH(a, 4) + TWICE(a) ~ ~ |\nv[r] = EXPSMOOTH(w[r], 2) ~ ~ |\nw[r] = 1, 2 ~ ~ |\n"
        "r : r1, r2 ~ ~ |\na = 10 + Time ~ ~ |\n";
    Model_text_error err;
    Table t1 = read_text(text, "macros.kmt", &err);
    ASSERT_TRUE(t1.st) << err.line << ":" << err.column << ": " << err.message;
    Table f1 = through_file(t1.st, dir + "/macros.kmf");
    ASSERT_TRUE(f1.st);
    EXPECT_TRUE(same_tables(t1.st, f1.st));
    std::string text2 = write_text(f1.st, dir + "/macros2.kmt");
    EXPECT_NE(text2.find(":MACRO: TWICE(x)"), std::string::npos) << text2;
    // The call itself has to come back in the equation of y, not the variables that it was
    // expanded into.
    EXPECT_NE(text2.find("EXPSMOOTH(a, 4)"), std::string::npos) << text2;
    EXPECT_EQ(text2.find("#y:"), std::string::npos) << text2;  // the call's own variables are not written
    Table t2 = read_text(text2, "macros.kmt", &err);
    ASSERT_TRUE(t2.st) << err.line << ":" << err.column << ": " << err.message << "\n" << text2;
    Table f2 = through_file(t2.st, dir + "/macros2.kmf");
    ASSERT_TRUE(f2.st);
    EXPECT_TRUE(same_tables(f1.st, f2.st)) << text2;
    EXPECT_EQ(text2, write_text(f2.st, dir + "/macros3.kmt"));
}

// A macro may be called before its definition: the text reads as it
// does with the definition first, and writes back the same.
TEST_F(ModelText, MacroCalledBeforeItsDefinition) {
    const std::string macro = ":MACRO: DOUBLE(x)\nDOUBLE = 2 * x\n\t~\t\n\t~\t\n\t|\n:END OF MACRO:\n";
    const std::string uses = "y = DOUBLE(a) + 1 ~ ~ |\na = 10 + Time ~ ~ |\n";
    Model_text_error err;
    Table before = read_text("{UTF-8}\n" + macro + uses, "first.kmt", &err);
    ASSERT_TRUE(before.st) << err.line << ":" << err.column << ": " << err.message;
    Table after = read_text("{UTF-8}\n" + uses + macro, "later.kmt", &err);
    ASSERT_TRUE(after.st) << err.line << ":" << err.column << ": " << err.message;
    // The written texts are compared, not the tables. Both tables are written in the same group
    // order, so the place of the definition in the source must leave no trace.
    EXPECT_EQ(write_text(after.st, dir + "/later.kmt"), write_text(before.st, dir + "/first.kmt"));
}

// Equations printed from their trees read back into the same trees.
TEST_F(ModelText, TreesPrintedAsTextReadBackTheSame) {
    for (const std::string &file : round_trip_files) {
        SCOPED_TRACE(file);
        std::string base = std::filesystem::path(file).stem().string();
        Table t1 = read_text(fixture(file), (base + ".kmt").c_str());
        ASSERT_TRUE(t1.st);
        // The switch is on only while writing. It is cleared before the next assertion, since a
        // failing ASSERT leaves the function at that point, and the second reading is done under
        // normal settings.
        GV.text_from_trees = 1;
        std::string text2 = write_text(t1.st, dir + "/" + base + ".kmt");
        GV.text_from_trees = 0;
        ASSERT_FALSE(text2.empty());
        Model_text_error err;
        Table t2 = read_text(text2, (base + ".kmt").c_str(), &err);
        ASSERT_TRUE(t2.st) << err.line << ":" << err.column << ": " << err.message << "\n" << text2;
        // The second table's forms come from the printed text and not from the fixture, so only
        // trees and symbol data are compared. No model file is involved, which keeps this a test
        // of the tree printer and the reader.
        EXPECT_TRUE(same_tables(t1.st, t2.st, true)) << text2;
    }
}

// The writer on a model that was never text: the empty model's equations
// are printed from their trees and read back.
TEST_F(ModelText, EmptyModelWrittenAndReadBack) {
    Table empty(_create_empty_model("blank.kmf", 0));
    // The types the analysis gives the control names.
    for (const char *name : {"FINAL TIME", "INITIAL TIME", "TIME STEP", "SAVEPER"}) {
        std::string n = name;
        // strcmp gives 0 for equal strings, so SAVEPER is the one that becomes SYM_AUX: its
        // equation copies TIME STEP, while the other three hold constants.
        symbol_at(empty.st, _hfind(empty.st, &n[0]))->type = strcmp(name, "SAVEPER") ? SYM_CONSTANT : SYM_AUX;
    }
    std::string text = write_text(empty.st, dir + "/blank.kmt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(0u, text.find("{UTF-8}\n"));
    Model_text_error err;
    Table back = read_text(text, "blank.kmt", &err);
    ASSERT_TRUE(back.st) << err.line << ":" << err.column << ": " << err.message << "\n" << text;
    std::string step = "TIME STEP";
    uint32_t s = _hfind(back.st, &step[0]);
    ASSERT_TRUE(s);
    // The type is found by the reader from the text alone; the value set above by hand was in the
    // other table.
    EXPECT_EQ(SYM_CONSTANT, symbol_at(back.st, s)->type);
    std::string saveper = "SAVEPER";
    uint32_t sp = _hfind(back.st, &saveper[0]);
    ASSERT_TRUE(sp);
    std::vector<uint32_t> sizes;
    std::vector<Eq_record *> eqs = equations_of(back.st, sp, &sizes);
    ASSERT_EQ(1u, eqs.size());
    // This is SAVEPER = TIME STEP: node 0 is the equation, its child is the defined variable one
    // node on, and its next is the right side two nodes on.
    EXPECT_EQ("17/2/1 149/0/SAVEPER 149/0/TIME STEP ", tree_text(back.st, eqs[0], sizes[0]));
}

// ------------------------------------------------------------ trees

struct Tree_case {
    const char *text;
    // The variable whose single equation is compared. It is named separately because an entry may
    // also bring in the other names it mentions.
    const char *symbol;
    // Nodes as tree_text prints them, kind/next/child, where next and a structural child are
    // distances in nodes and 0 means none. In "x = (a - b) / 2" node 2 is 39/5/1: its child is
    // node 3, the parenthesis leading to a - b, and its next is node 7, the number. Numbers print
    // as float bits: 1065353216 is 1, 1073741824 is 2 and 3221225472 is -2.
    const char *tree;
};

// The stored shapes: an operator holds its left operand as child and its
// right operand as next; argument lists are left-nested commas.
const Tree_case tree_cases[] = {
    {"x = a + b * c ~ ~ |", "x", "17/2/1 149/0/x 35/2/1 149/0/a 37/2/1 149/0/b 149/0/c "},
    {"x = (a - b) / 2 ~ ~ |", "x", "17/2/1 149/0/x 39/5/1 2/0/1 36/2/1 149/0/a 149/0/b 166/0/1073741824 "},
    {"x = -y ^ 2 ~ ~ |", "x", "17/2/1 149/0/x 4/0/1 40/2/1 149/0/y 166/0/1073741824 "},
    {"x = -2 ~ ~ |", "x", "23/2/1 149/0/x 166/0/3221225472 "},
    {"x = INTEG(r, 5) ~ ~ |", "x", "8/2/1 149/0/x 71/2/1 149/0/r 166/0/1084227584 "},
    {"x = IF THEN ELSE(a, b, c) ~ ~ |", "x", "17/2/1 149/0/x 143/1/IF THEN ELSE 48/4/1 48/2/1 149/0/a 149/0/b 149/0/c "},
    {"x = t(Time) ~ ~ |", "x", "17/2/1 149/0/x 72/2/1 149/0/t 149/0/Time "},
    {"t((0,1),(2,3)) ~ ~ |", "t", "26/2/1 149/0/t 166/1/0 166/1/1065353216 166/1/1073741824 166/0/1077936128 "},
    {"t([(0,1)-(2,3)],(0,1)) ~ ~ |", "t",
     "26/2/1 149/0/t 48/5/1 166/1/0 166/1/1065353216 166/1/1073741824 166/0/1077936128 166/1/0 166/0/1065353216 "},
    {"r : a1, (b1-b3) ~ ~ |", "r", "132/1/r 149/1/a1 75/0/1 149/1/b1 149/0/b3 "},
    {"r : a1, a2 -> s, (t: t2, t1) ~ ~ |", "r", "132/1/r 50/3/1 149/1/a1 149/0/a2 149/1/s 76/0/1 149/1/t 149/1/t2 149/0/t1 "},
    {"r <-> s ~ ~ |", "r", "153/1/r 149/0/s "},
    {"x[r] :EXCEPT: [a1] = 1 ~ ~ |", "x", "23/6/1 68/3/1 150/1/x 149/0/r 150/1/ 149/0/a1 166/0/1065353216 "},
    {"x[r, s] = 1, 2; 3, 4; ~ ~ |", "x",
     "23/4/1 150/1/x 149/1/r 149/0/s 66/3/1 166/1/1065353216 166/0/1073741824 66/0/1 166/1/1077936128 "
     "166/0/1082130432 "},
    {"x = SUM(y[r!]) ~ ~ |", "x", "17/2/1 149/0/x 144/1/SUM 150/1/y 151/0/r "},
    {"x = DELAY FIXED(i, d, 0) ~ ~ |", "x", "8/2/1 149/0/x 80/4/1 81/2/1 149/0/i 149/0/d 48/2/1 149/0/d 166/0/0 "},
    {"x = QUEUE FIFO(a, b, p, 1, 2) ~ ~ |", "x",
     "8/2/1 149/0/x 159/1/QUEUE FIFO 82/4/1 48/2/1 149/0/a 149/0/b 48/4/1 48/2/1 149/0/p 166/0/1065353216 "
     "166/0/1073741824 "},
    {"x = SAMPLE IF TRUE(c, v, 0) ~ ~ |", "x", "87/2/1 149/0/x 83/4/1 48/2/1 149/0/c 149/0/v 166/0/0 "},
    {"x = INITIAL(y) ~ ~ |", "x", "22/2/1 149/0/x 149/0/y "},
    {"x = TIME BASE(0, 1) ~ ~ |", "x", "15/2/1 149/0/x 143/1/TIME BASE 48/2/1 166/0/0 166/0/1065353216 "},
    {"o[r] = VECTOR RANK(v[r], 1) ~ ~ |", "o", "65/3/1 150/1/o 149/0/r 143/1/VECTOR RANK 48/3/1 150/1/v 149/0/r 166/0/1065353216 "},
    {"x := d * 2 ~ ~ |", "x", "12/2/1 149/0/x 37/2/1 149/0/d 166/0/1073741824 "},
    {"x ~ ~ |", "x", "5/0/1 149/0/x "},
    {"x == 3 ~ ~ |", "x", "24/2/1 149/0/x 166/0/1077936128 "},
    {"x :IS: 'it\\'s' ~ ~ |", "x", "27/2/1 149/0/x 170/0/'it's' "},
    // Data-definition calls: the function, then its arguments from the last.
    {"x := GET DIRECT DATA('f', 's', 'A', 'B2') ~ ~ |", "x", "6/2/1 149/0/x 148/1/GET DIRECT DATA 170/1/'B2' "},
    {"x = GET XLS DATA('f', 's', 'A', 'B2') ~ ~ |", "x", "6/2/1 149/0/x 148/1/GET XLS DATA 170/1/'B2' "},
    {"x = GET XLS CONSTANTS('f', 's', 'C3') ~ ~ |", "x", "23/2/1 149/0/x 147/1/GET XLS CONSTANTS 170/1/'C3' "},
    {"x = GET DIRECT CONSTANTS('f', ',', 'c3*') ~ ~ |", "x", "23/2/1 149/0/x 147/1/GET DIRECT CONSTANTS 170/1/'c3*' "},
    {"t(GET DIRECT LOOKUPS('f', ',', '1', 'B2')) ~ ~ |", "t", "26/2/1 149/0/t 161/1/GET DIRECT LOOKUPS 170/1/'B2' "},
    {"r : GET DIRECT SUBSCRIPT('f', 's', 'A2', 'A', 'p') ~ ~ |", "r", "132/1/r 163/1/GET DIRECT SUBSCRIPT 170/1/'p' "},
    // A named range as the first cell; constants read by ":=" and "==".
    {"x = GET XLS CONSTANTS('f', 's', 'valuev*') ~ ~ |", "x", "23/2/1 149/0/x 147/1/GET XLS CONSTANTS 170/1/'valuev*' "},
    {"x := GET XLS CONSTANTS('f', 's', 'C3') ~ ~ |", "x", "23/2/1 149/0/x 147/1/GET XLS CONSTANTS 170/1/'C3' "},
    {"x == GET DIRECT CONSTANTS('f', ',', 'B2') ~ ~ |", "x", "24/2/1 149/0/x 147/1/GET DIRECT CONSTANTS 170/1/'B2' "},
    {"x[r, s] == TABBED ARRAY(1\t2\n3\t4) ~ ~ |", "x",
     "24/4/1 150/1/x 149/1/r 149/0/s 66/3/1 166/1/1065353216 166/0/1073741824 66/0/1 166/1/1077936128 "
     "166/0/1082130432 "},
    // Stored runs: file and variable, then numbers.
    {"x := GET RUN DATA('r.kdf', 'v', 0, 1) ~ ~ |", "x", "6/2/1 149/0/x 148/1/GET RUN DATA 166/1/1065353216 166/1/0 170/1/'v' "},
    {"x = GET RUN CONSTANTS('r.kdf', 'v[a]', 3) ~ ~ |", "x", "23/2/1 149/0/x 147/1/GET RUN CONSTANTS 166/1/1077936128 170/1/'v[a]' "},
    {"t(GET RUN LOOKUPS('r.kdf', 'v', 0, 1)) ~ ~ |", "t", "26/2/1 149/0/t 161/1/GET RUN LOOKUPS 166/1/1065353216 166/1/0 170/1/'v' "},
    {"x[r] = TABBED ARRAY(1\t2\n3\t4) ~ ~ |", "x",
     "23/3/1 150/1/x 149/0/r 66/3/1 166/1/1065353216 166/0/1073741824 66/0/1 166/1/1077936128 166/0/1082130432 "},
    {"y = SMOOTH(x, 2) ~ ~ |", "y", "17/2/1 149/0/y 149/0/\"#y:SMOOTH(x,2)#\" "},
    {"y = DELAY1I(x, 2, 1) ~ ~ |", "y",
     "17/2/1 149/0/y 2/0/1 39/2/1 149/0/\"#y:DELAY1I(x,2,1)#\" 2/0/1 166/0/1073741824 "},
    {"x = -2^2 + +3 ~ ~ |", "x", "17/2/1 149/0/x 35/5/1 4/0/1 40/2/1 166/0/1073741824 166/0/1073741824 166/0/1077936128 "},
    {"x = a > 1 :AND: :NOT: b :OR: c ~ ~ |", "x", "17/2/1 149/0/x 42/7/1 41/4/1 46/2/1 149/0/a 166/0/1065353216 1/0/1 149/0/b 149/0/c "},
    {"x = ELMCOUNT(r) ~ ~ |", "x", "17/2/1 149/0/x 158/0/r "},
    {"x = WITH LOOKUP(Time, ((0,0),(1,2))) ~ ~ |", "x",
     "17/2/1 149/0/x 90/2/1 149/0/Time 149/1/#x# 166/1/0 166/1/0 166/1/1065353216 166/0/1073741824 "},
    {"x = :NA: ~ ~ |", "x", "23/2/1 149/0/x 166/0/4135583744 "},
    // A test input: its relation drives the variable; TIME TRANSITION's
    // items are a chain with the value it multiplies after it.
    {"t :TEST INPUT: x >= 2 ~ ~ |", "t", "28/2/1 149/0/t 60/2/1 149/0/x 166/0/1073741824 "},
    {"t :TEST INPUT: x = TIME TRANSITION(0, 5, -, *) * 2 ~ ~ |", "t",
     "28/2/1 149/0/t 61/2/1 149/0/x 52/5/1 166/1/0 166/1/1084227584 167/1/0 168/0/0 166/0/1073741824 "},
    // A constraint: tests and relations in the condition, plain
    // comparisons and crossing tests in the consequence.
    {"c :THE CONDITION: a :OR: x < 1 :IMPLIES: y > :CROSSING: :CROSSING: 3 ~ ~ |", "c",
     "29/2/1 149/0/c 51/6/1 42/2/1 149/0/a 57/2/1 149/0/x 166/0/1065353216 188/1/2 46/2/1 149/0/y "
     "166/0/1077936128 "},
    {"c :THE CONDITION: :IMPLIES: y = 1 :AND: y > :AT LEAST ONCE: 0 ~ ~ |", "c",
     "29/2/1 149/0/c 51/1/0 41/4/1 38/2/1 149/0/y 166/0/1065353216 2/0/1 189/1/0 46/2/1 149/0/y 166/0/0 "},
};

// Reads every case as a model of its own, so names such as x and r can be used again and again.
// The kinds are compared as plain numbers, so renumbering a node kind fails here even if reader
// and writer still agree with each other.
TEST_F(ModelText, EquationsHaveTheirStoredShapes) {
    for (const Tree_case &c : tree_cases) {
        SCOPED_TRACE(c.text);
        Model_text_error err;
        Table t = read_text(c.text, "m.kmt", &err);
        ASSERT_TRUE(t.st) << err.line << ":" << err.column << ": " << err.message;
        std::string name = c.symbol;
        uint32_t s = _hfind(t.st, &name[0]);
        ASSERT_TRUE(s);
        std::vector<uint32_t> sizes;
        std::vector<Eq_record *> eqs = equations_of(t.st, s, &sizes);
        // Has to be an ASSERT, because the next line takes element 0 of both vectors.
        ASSERT_EQ(1u, eqs.size());
        EXPECT_EQ(c.tree, tree_text(t.st, eqs[0], sizes[0]));
    }
}

TEST_F(ModelText, TypesUnitsRangesAndAttributes) {
    // The expected values below belong to this fixture; a change to its entries needs the same
    // change here.
    Table t = read_text(fixture("basic.kmt"), "basic.kmt");
    ASSERT_TRUE(t.st);
    struct {
        const char *name;
        uint8_t type;
    } types[] = {{"stock", SYM_LEVEL},  {"inflow", SYM_AUX},       {"rate", SYM_CONSTANT}, {"-widgets", SYM_UNITS_NAME},
                 {".Control", SYM_GROUP}, {"#comment 1#", SYM_COMMENT_BLOCK}, {":SOURCE", 139},
                 {"initial stock", SYM_CONSTANT}};
    for (auto &c : types) {
        std::string n = c.name;
        uint32_t s = _hfind(t.st, &n[0]);
        ASSERT_TRUE(s) << c.name;
        EXPECT_EQ(c.type, symbol_at(t.st, s)->type) << c.name;
    }
    std::string n = "rate";
    Symbol_record *r = symbol_at(t.st, _hfind(t.st, &n[0]));
    // value_a, value_b and range_step hold the lower end, the upper end and the step as float
    // bits, so they are cast back before comparing. In the compact text the same range is written
    // [0,1,0.01].
    EXPECT_EQ(0.0f, __builtin_bit_cast(float, r->value_a));
    EXPECT_EQ(1.0f, __builtin_bit_cast(float, r->value_b));
    EXPECT_EQ(0.01f, __builtin_bit_cast(float, r->range_step));
    EXPECT_EQ("/ -Month ", units_text(t.st, r->units));
    n = "outflow";
    r = symbol_at(t.st, _hfind(t.st, &n[0]));
    EXPECT_EQ(SF_NO_UNUSED_WARNING, r->flags & SF_NO_UNUSED_WARNING);
    // An open upper end is stored as a special bit pattern and compared as bits, not as a float.
    // The writer prints such an end as "?".
    EXPECT_EQ(NA_BITS, r->value_b);
    EXPECT_EQ("-widgets / -Month ", units_text(t.st, r->units));
    n = "inflow";
    // Equal offsets are demanded here, not just equal contents: inflow and outflow must point at
    // the same stored record.
    EXPECT_EQ(r->units, symbol_at(t.st, _hfind(t.st, &n[0]))->units) << "equal units share one record";
    n = "residence time";
    r = symbol_at(t.st, _hfind(t.st, &n[0]));
    EXPECT_EQ(":SOURCE=survey 2019;", attributes_text(t.st, r->attr_list));
    n = "initial stock";
    r = symbol_at(t.st, _hfind(t.st, &n[0]));
    // The line break stays in the stored comment, and the second line begins directly with its
    // text, without indentation.
    EXPECT_STREQ("First line of the comment.\nSecond line of the comment.",
                 (const char *)(*st_block(model_header(t.st)->comments) + r->comment));
    n = "FINAL TIME";
    r = symbol_at(t.st, _hfind(t.st, &n[0]));
    EXPECT_EQ(".Control", name_of(t.st, r->group));
}

TEST_F(ModelText, CompactTextReadsBack) {
    Table t1 = read_text(fixture("basic.kmt"), "basic.kmt");
    ASSERT_TRUE(t1.st);
    EV.compact_text = 1;
    std::string text = write_text(t1.st, dir + "/basic.kmt");
    // Cleared before any assertion can leave the test, and before the text is read back, since
    // TearDown does not reset this switch.
    EV.compact_text = 0;
    // In compact form the units and the comment each follow "\t~ " and the closing bar stays on
    // the comment's line, where the normal layout gives it a line of its own.
    EXPECT_NE(std::string::npos, text.find("rate = 0.05\n\t~ 1/Month [0,1,0.01]\n\t~ Fraction added each month. |\n"))
        << text;
    Model_text_error err;
    Table t2 = read_text(text, "basic.kmt", &err);
    ASSERT_TRUE(t2.st) << err.line << ":" << err.column << ": " << err.message << "\n" << text;
    // The full comparison applies, lexical forms included, because the compact switch may change
    // only the layout around an entry's parts.
    EXPECT_TRUE(same_tables(t1.st, t2.st)) << text;
}

TEST_F(ModelText, LongLinesAreContinuedAndJoined) {
    std::string names;
    // Twelve names of 29 characters with " + " between them make a right side of 381 characters,
    // far too long for one line. The blanks inside the names also test that a break does not alter
    // a name.
    for (int i = 0; i < 12; i++) names += (i ? " + " : "") + std::string("a rather long variable name ") + char('a' + i);
    // The comment holds a run of 200 characters without a blank, so the writer finds no place to
    // break inside it.
    std::string text = "total = " + names + "\n\t~\tpeople/Year\n\t~\t" + std::string(200, 'c') + " end\n\t|\n";
    Table t1 = read_text(text, "long.kmt");
    ASSERT_TRUE(t1.st);
    std::string written = write_text(t1.st, dir + "/long.kmt");
    // A backslash at the end of a line, followed by two tabs on the next, is the continuation
    // mark. Finding it proves that the text was really folded; otherwise the comparison below
    // would say nothing about joining.
    EXPECT_NE(std::string::npos, written.find("\\\n\t\t")) << written;
    Table t2 = read_text(written, "long.kmt");
    ASSERT_TRUE(t2.st);
    EXPECT_TRUE(same_tables(t1.st, t2.st)) << written;
}

// ------------------------------------------------------------ errors

struct Error_case {
    const char *text;
    // Both count from 1, and a tab is one column, so the "~" in "x = a +\n\t~\t|" is at 2, 2.
    // Continued lines count as the separate lines they are in the text. In "x = a b ) ~ ~ |" the
    // error is at column 9, the parenthesis, because "a b" is one name with a blank in it.
    int line, column;
    // A part of the message that must occur in it, not the whole message, so wording around it can
    // change without touching the table.
    const char *says;
};

const Error_case error_cases[] = {
    {"x = a +\n\t~\t|", 2, 2, "expected a number, a name or '('"},
    {"x = (a + b\n\t~\t|", 2, 2, "expected ')'"},
    {"x = a b ) ~ ~ |", 1, 9, "expected '~' after the expression"},
    {"x = 1", 1, 6, "expected '~' after the expression"},
    {"x = 1 ~ people ~ comment", 1, 25, "expected '|' to end the entry"},
    {"= 1 ~ ~ |", 1, 1, "expected a variable name"},
    {"x = PULSE(1) ~ ~ |", 1, 5, "PULSE takes 2 arguments"},
    {"x = STEP + 1 ~ ~ |", 1, 5, "built-in function"},
    {"x = INTEG(a, b) + 1 ~ ~ |", 1, 17, "expected '~'"},
    {"x = 1 + INTEG(a, b) ~ ~ |", 1, 9, "whole right side"},
    {"x\n= {open comment ~ ~ |", 2, 3, "'}'"},
    {"t((0,1),(2) ~ ~ |", 1, 11, "expected ','"},
    {"t([(0,0)-(1,1)]) ~ ~ |", 1, 16, "expected ','"},
    {"x = 1 ~ people [0 ~ |", 1, 16, "expected '*', '/' or '~'"},
    {"x = 1 ~ people [a,b] ~ |", 1, 16, "range of values"},
    {"x = 1 ~ (people ~ |", 1, 16, "expected ')'"},
    {"x = 1 ~ ~ |\ny = 2 ~~|\nz = 3 ~ ~ |", 3, 1, "must define one variable"},
    {"s3 = SMOOTH3(a, 2) ~ ~ |\na = 1 ~ ~ |\nS3 = INTEG(a, 0) ~ ~ |", 3, 1, "'S3' is defined twice: here and on line 1"},
    {"x[r] = 1 ~ ~ |\nX = 2 ~ ~ |", 2, 1, "'X' is defined twice: here and on line 1"},
    {"x = 1 ~ ~ |\nx[r1] = 2 ~ ~ |", 2, 1, "'x' is defined twice: here and on line 1"},
    {"x = 'unterminated ~ ~ |", 1, 5, "quote"},
    {"x = 1.5.3 ~ ~ |", 1, 8, "unexpected character"},
    {"x = a ? b ~ ~ |", 1, 7, "unexpected character '?'"},
    {"x[a,b,c,d,e,f,g,h,i] = 1 ~ ~ |", 1, 19, "more than 8 subscripts"},
    {"***\n.g\n~\n|", 3, 1, "line of '*' ended by '~'"},
    {"Time = 5 ~ ~ |", 1, 1, "Time is defined by the model"},
    {"x = 1e40 ~ ~ |", 1, 5, "out of range"},
    {"x = 1 ~~|\n", 2, 1, "expected a variable name"},
    {":MACRO: m(a)\n", 1, 1, ":END OF MACRO:"},
    {":MACRO: m(a : b)\nm = a ~ ~ |\n:END OF MACRO:\n", 1, 13, "output parameters"},
    {":MACRO: m(a)\nk = a ~ ~ |\n:END OF MACRO:\n", 1, 9, "no equation for its own name"},
    {":MACRO: m(a)\nm = a ~ ~ |\n:END OF MACRO:\nx = m(1, 2) ~ ~ |\n", 4, 5, "takes 1 arguments"},
    {":MACRO: m(a)\nm = m(a) ~ ~ |\n:END OF MACRO:\nx = m(1) ~ ~ |\n", 2, 7, "nested too deeply"},
    {":MACRO: m(a)\nm = a[r] ~ ~ |\n:END OF MACRO:\nx = m(1) ~ ~ |\n", 2, 6, "no subscripts"},
    {"x = A FUNCTION OF(a, b) ~ ~ |", 1, 5, "not read from model text"},
    {"x = 1 + SINTEG(a, b) ~ ~ |", 1, 9, "not read from model text"},
    {"x = 1 ~ ~ | PULSE = 2 ~ ~ |", 1, 13, "built-in function"},
    {"x = a\n\t\\\n\t\t+ b ? ~ ~ |", 3, 7, "unexpected character '?'"},
    {"x = 1 ~ ~ ~ x text |", 1, 13, "cannot name an attribute"},
    {"x = 1 + GET DIRECT DATA('f', 's', 'A', 'B2') ~ ~ |", 1, 9, "whole right side"},
    {"x := GET XLS DATA('f', 's', 'A') ~ ~ |", 1, 6, "takes 4 arguments"},
    {"x = GET DIRECT CONSTANTS('f.csv', ',', 'A', 'B2') ~ ~ |", 1, 5, "row or column of times is not read"},
    {"x = GET XLS CONSTANTS('f.xls', 's', '2', 'B3*') ~ ~ |", 1, 5, "row or column of times is not read"},
    {"x := GET XLS DATA('f', s, 'A', 'B') ~ ~ |", 1, 24, "quoted text or a number"},
    // Texts first, then numbers, as many of each as the function takes.
    {"x := GET XLS DATA('f', 's', 1, 'B2') ~ ~ |", 1, 29, "takes 4 quoted texts"},
    {"x := GET RUN DATA('r.kdf', 'v', 'w', 1) ~ ~ |", 1, 33, "takes 2 quoted texts, then numbers"},
    {"x = GET RUN CONSTANTS('r.kdf', 5, 1) ~ ~ |", 1, 32, "takes 2 quoted texts, then numbers"},
    {"x = TABBED ARRAY(1, 2) ~ ~ |", 1, 19, "number or ')'"},
    {"x = 1 + SMOOTH3(a) ~ ~ |", 1, 9, "takes 2 arguments"},
    {"x = - :NA: ~ ~ |", 1, 7, "after the sign"},
    {"x = NPV(a, 0.1, 0, 1) ~ ~ |", 1, 10, "no function this reader knows"},
    {"x = TIME SHIFT(a, 1) ~ ~ |", 1, 5, "TIME SHIFT is not read"},
    {"x = A FUNCTION OF(a) ~ ~ |", 1, 5, "A FUNCTION OF is not read"},
    {"t :TEST INPUT: x <> 2 ~ ~ |", 1, 18, "test relation"},
    {"c :THE CONDITION: a <> 1 :IMPLIES: y ~ ~ |", 1, 21, "not a test relation"},
    {"c :THE CONDITION: a ~ ~ |", 1, 21, "':IMPLIES:'"},
    {"t :TEST INPUT: x = TIME TRANSITION(0, y) ~ ~ |", 1, 39, "a number"},
    {"c :THE CONDITION: :IMPLIES: y > :IGNORE: 1 ~ ~ |", 1, 33, "a number, a name"},
};

TEST_F(ModelText, MalformedTextGivesPositionedErrors) {
    for (const Error_case &c : error_cases) {
        SCOPED_TRACE(c.text);
        Model_text_error err;
        Table t = read_text(c.text, "bad.kmt", &err);
        // An ASSERT, since the position and message are of interest only if the reader refused the
        // text.
        ASSERT_FALSE(t.st);
        EXPECT_EQ(c.line, err.line);
        EXPECT_EQ(c.column, err.column);
        EXPECT_NE(nullptr, strstr(err.message, c.says)) << err.message;
    }
}

TEST_F(ModelText, DeeplyNestedAndBinaryTextFailsCleanly) {
    Model_text_error err;
    // 5000 open parentheses must run into the reader's nesting limit and give an ordinary error
    // instead of exhausting the stack.
    std::string deep = "x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + " ~ ~ |";
    EXPECT_FALSE(read_text(deep, "deep.kmt", &err).st);
    EXPECT_NE(nullptr, strstr(err.message, "nested too deeply"));
    std::string huge = "x = 1 ~ ~ " + std::string(70000, 'c') + " |";
    EXPECT_FALSE(read_text(huge, "huge.kmt", &err).st);
    // The fixed part "x = 1 ~ ~ " is 10 characters long, so column 11 is where the oversized
    // comment begins, not where the limit was passed.
    EXPECT_EQ(11, err.column);
    EXPECT_NE(nullptr, strstr(err.message, "too long"));
    // The zero byte is added as a character, because a string built from a literal containing it
    // would end there. It follows the five characters of "y = 2" on the second line, hence
    // position 2, 6.
    std::string nul = std::string("x = 1 ~ ~ |\ny = 2") + '\0' + " ~ ~ |";
    EXPECT_FALSE(read_text(nul, "nul.kmt", &err).st);
    EXPECT_EQ(2, err.line);
    EXPECT_EQ(6, err.column);
    // Random bytes never crash the reader.
    unsigned seed = 12345;
    for (int round = 0; round < 300; round++) {
        std::string junk;
        for (int i = 0; i < 60; i++) {
            // A fixed seed and unsigned arithmetic, which wraps by definition, give the same 300
            // texts on every run, so a failure can be repeated.
            seed = seed * 1103515245u + 12345u;
            const char pool[] = "x=(),~|[]:;+-*/^!{}'\"0.5e aINTEG\n\t*\\SUM<>";
            // The upper bits are used because the low bits of such a generator repeat after a
            // short cycle. Subtracting 1 leaves out the literal's terminating zero.
            junk += pool[(seed >> 16) % (sizeof pool - 1)];
        }
        Table t = read_text(junk, "junk.kmt", &err);
        // Junk may happen to be valid text, so acceptance is no failure; a refusal must at least
        // name a line.
        if (!t.st) {
            EXPECT_GE(err.line, 1);
        }
    }
}

// Damaged copies of the fixtures (cut short, a character changed or
// inserted, a piece of model text inserted): each is refused with a position
// or read; what is read, the writer writes and the reader reads back to the
// same table.
TEST_F(ModelText, DamagedFixturesFailCleanlyOrRoundTrip) {
    // The characters are mostly ones with a meaning in model text, so a single change tends to hit
    // the structure of an entry and not just its wording.
    const char characters[] = "~|([,);:=*\"'{}\n-.9a! _#<>^[]0e+/\t\\xZ?:";
    const char *const pieces[] = {"~", "|", ":EXCEPT: [a]", "INTEG(", "[", "(a-b)", "->", "WITH LOOKUP(x,((0,0)))",
                                  "#", ":IS: 'x'", "{c}", "~~|", "\\\n\t\t", " = ", "\n", ":NA:", "-", "(", ")", ",",
                                  ";", "SUM(", "DELAY FIXED(", "QUEUE FIFO(", "x[r!]", "==", ":=", ":RAW:", "[0,1]",
                                  "***\n.g\n***~\n", "1e5", "'", "\"q\"", "TIME BASE(0,1)", "ELMCOUNT(r)", "<->",
                                  ": a,b", "\t~\t:X y\n", ":SUPPLEMENTARY"};
    unsigned seed = 7;
    // Returns a number from 0 to n - 1. The state lives outside the lambda and is not reset
    // between files, so adding or changing a fixture changes the damage done to the files after
    // it.
    auto next = [&](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    int accepted = 0, refused = 0;
    for (const std::string &file : round_trip_files) {
        SCOPED_TRACE(file);
        std::string base = std::filesystem::path(file).stem().string();
        std::string text = fixture(file);
        // Every seventh position keeps the run affordable, as each one costs eight readings and,
        // for accepted text, a writing and another reading. Since pos stays below the size,
        // damaged[pos] is always a valid character.
        for (size_t pos = 0; pos < text.size(); pos += 7) {
            // Variant 0 cuts the text at pos, 1 and 2 replace one character, 3 and 4 insert one,
            // and 5 to 7 insert a whole piece of model text.
            for (int variant = 0; variant < 8; variant++) {
                std::string damaged = text;
                if (variant == 0)
                    damaged.resize(pos);
                else if (variant < 3)
                    damaged[pos] = characters[next(sizeof characters - 1)];
                else if (variant < 5)
                    damaged.insert(pos, 1, characters[next(sizeof characters - 1)]);
                else
                    damaged.insert(pos, pieces[next(sizeof pieces / sizeof pieces[0])]);
                Model_text_error err;
                Table t1 = read_text(damaged, (base + ".kmt").c_str(), &err);
                if (!t1.st) {
                    refused++;
                    ASSERT_GE(err.line, 1) << damaged;
                    ASSERT_GE(err.column, 1) << damaged;
                    continue;
                }
                // Accepted text must survive the full trip. This catches a reader that takes in
                // something the writer cannot express, and a writer whose output means something
                // else when read.
                accepted++;
                std::string written = write_text(t1.st, dir + "/" + base + ".kmt");
                Table t2 = read_text(written, (base + ".kmt").c_str(), &err);
                ASSERT_TRUE(t2.st) << err.line << ":" << err.column << ": " << err.message << "\n" << written;
                ASSERT_TRUE(same_tables(t1.st, t2.st)) << "from:\n" << damaged << "\nwritten:\n" << written;
            }
        }
    }
    // Without these two limits the test would also pass if the reader refused everything or
    // accepted everything.
    EXPECT_GT(accepted, 100);
    EXPECT_GT(refused, 100);
}

// ------------------------------------------------------------ built-in functions

// Opcodes that are not functions written by name: structure, operators,
// jumps, equation-kind and data operations, the lookup call (written
// name(x)), the external call, the generic delay operations of the keyword
// forms, simultaneous sets, plausitest structure and vector-code operations.
const std::set<int> not_functions = {0,  3,   5,   86,  87,  90,  91,  92,  96,  97,  99,  100, 98,  4,   181, 88,
                                     48, 43,  75,  17,  69,  20,  80,  18,  45,  38,  31,  25,  24,  46,  117, 118,
                                     30, 10,  47,  85,  93,  81,  73,  78,  74,  79,  1,   15,  16,  77,  70,  21,
                                     26, 66,  8,   89,  95,  2,   6,   12,  27,  103, 105, 94,  101, 178, 179};
// Function numbers that are structure opcodes as well: the choice and the
// guarded divisions compile to jumps, the reductions to vector blocks.
const std::set<int> special_numbers = {23, 82, 83, 84, 102};

TEST_F(ModelText, FunctionTableCoversTheOpcodeTable) {
    int functions = 0;
    for (int op = 0; op < OPCODE_LIMIT; op++) {
        // Skips numbers without an opcode and the two sets above. An opcode added later is in
        // neither set, so it fails below until it gets a function entry or is listed as not being
        // a function.
        if (!opcode_info((uintptr_t)op) || not_functions.count(op) || special_numbers.count(op)) continue;
        functions++;
        const Builtin_function *f = builtin_function_by_number(op);
        ASSERT_NE(nullptr, f) << "opcode " << op << " " << opcode_table[op].name;
        // Goes from number to entry to name and back to the entry; comparing pointers shows that
        // the name leads to this very entry and not to another one.
        EXPECT_EQ(f, builtin_function_by_name(f->name)) << f->name;
    }
    // Guards against a loop that skipped nearly everything and so checked nothing.
    EXPECT_GT(functions, 90);
    std::set<std::string> names;
    for (int i = 0; i < builtin_function_count(); i++) {
        const Builtin_function *f = builtin_function_at(i);
        // insert reports false in second if the name was there already, which would make a lookup
        // by name ambiguous.
        EXPECT_TRUE(names.insert(f->name).second) << "twice: " << f->name;
        EXPECT_NE(nullptr, opcode_info(f->number)) << f->name;
        EXPECT_TRUE(f->type == FN_PLAIN || f->type == FN_VECTOR || f->type == FN_TEST_STEP ||
                    f->type == FN_TEST_CHECK || f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX ||
                    f->type == FN_SELECT)
            << f->name;
    }
    // Spelling is compared without case, blanks and underscores alike.
    EXPECT_EQ(builtin_function_by_name("PULSE TRAIN"), builtin_function_by_name("pulse_train"));
    // A run of two blanks and a tab are each taken as a single blank.
    EXPECT_EQ(builtin_function_by_name("IF THEN ELSE"), builtin_function_by_name("if  then\telse"));
}

// Every function written in model text gets a symbol carrying its type and
// descriptor words, and keeps them through a model file.
TEST_F(ModelText, FunctionSymbolsCarryTheirDescriptors) {
    std::string text;
    int k = 0;
    for (int i = 0; i < builtin_function_count(); i++) {
        const Builtin_function *f = builtin_function_at(i);
        // These functions are written as the whole right side, because some of them, like INTEG,
        // are refused inside a larger expression. The others get "1 + " in front, which shows that
        // they are accepted as part of one.
        if (f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX || (f->flags & FNF_LHS_DEST)) {
            std::string args;
            for (int a = 0; a < builtin_text_args_min(f); a++) args += a ? ", 1" : "1";
            // The counter gives each entry its own variable; a name used twice would be refused as
            // defined twice, and the whole text with it.
            text += "v" + std::to_string(k++) + " = " + f->name + "(" + args + ") ~ ~ |\n";
            continue;
        }
        std::string args;
        // Builds the smallest accepted argument list, for example "1, 1" for a function that takes
        // two.
        for (int a = 0; a < builtin_text_args_min(f); a++) args += a ? ", 1" : "1";
        text += "v" + std::to_string(k++) + " = 1 + " + f->name + "(" + args + ") ~ ~ |\n";
    }
    Model_text_error err;
    Table t = read_text(text, "f.kmt", &err);
    ASSERT_TRUE(t.st) << err.line << ":" << err.column << ": " << err.message;
    Table f1 = through_file(t.st, dir + "/f.kmf");
    ASSERT_TRUE(f1.st);
    for (int i = 0; i < builtin_function_count(); i++) {
        const Builtin_function *f = builtin_function_at(i);
        std::string name = f->name;
        // Looked up in the table that came from the model file, so the words checked below have
        // been both written and read.
        uint32_t s = _hfind(f1.st, &name[0]);
        ASSERT_TRUE(s) << f->name;
        EXPECT_TRUE(builtin_descriptors_match(f1.st, s, f)) << f->name;
        EXPECT_EQ(f->number, symbol_at(f1.st, s)->value_off) << f->name;
    }
    std::string pulse = "PULSE";
    // A fixed expectation that does not come from the function table, so an error in the table
    // cannot hide by agreeing with itself. PULSE takes 2 arguments.
    EXPECT_EQ(2u, symbol_at(f1.st, _hfind(f1.st, &pulse[0]))->value_a);
}

// ------------------------------------------------------------ writer details

TEST_F(ModelText, WriterFormatsEntries) {
    Model_builder b("w.kmf");
    b.symbol("level", SYM_CONSTANT).constant(3.0f).range(0.0f, NA, 0.0f);
    b.symbol("rate", SYM_CONSTANT).constant(0.5f).range(0.0f, 1.0f, 0.1f).comment("A rate.");
    std::string increments = dir + "/with.kmt", without = dir + "/without.kmt";
    // The last argument decides whether the step of a range is written: with 300 the range of rate
    // is [0,1,0.1], with 299 it is [0,1].
    ASSERT_GT(_output_model(b.table(), increments.c_str(), TEXT_ORDER_GROUPS, 300), 0);
    ASSERT_GT(_output_model(b.table(), without.c_str(), TEXT_ORDER_GROUPS, 299), 0);
    std::string a = read_file_bytes(increments), c = read_file_bytes(without);
    EXPECT_EQ(0u, a.find("{UTF-8}\n"));
    // The open upper end prints as "?" and a step of 0 is left out, even at 300.
    EXPECT_NE(std::string::npos, a.find("level  = 3\n\t~\t [0,?]\n\t~\t\n\t|\n\n")) << a;
    EXPECT_NE(std::string::npos, a.find("rate  = 0.5\n\t~\t [0,1,0.1]\n\t~\tA rate.\n\t|\n\n")) << a;
    EXPECT_NE(std::string::npos, c.find("[0,1]")) << c;
    EXPECT_EQ(std::string::npos, a.find("****")) << "the default group without comment has no banner";

    std::string names = dir + "/names.kmt";
    // In this order the writer produces a plain list of names and comments instead of equations,
    // which is not text to be read back.
    ASSERT_GT(_output_model(b.table(), names.c_str(), TEXT_ORDER_COMMENTS, 0), 0);
    EXPECT_NE(std::string::npos, read_file_bytes(names).find("rate - A rate.\n\n"));

    // Declared only now, so that the numbers it collects belong to the failing call below.
    Message_capture local;
    // A path that cannot be opened gives 0, the result that write_text turns into an empty string.
    EXPECT_EQ(0, _output_model(b.table(), (dir + "/no/such/dir/x.kmt").c_str(), TEXT_ORDER_GROUPS, 0));
    // Checked with ASSERT because back() on an empty vector is undefined.
    ASSERT_FALSE(local.numbers().empty());
    EXPECT_EQ(std::make_pair(8, 2160), local.numbers().back());
}

TEST_F(ModelText, Str2bufAndSortsht) {
    char buf[10];
    memset(buf, 'x', sizeof buf);
    // The result is the position after the text and its zero: 8 letters and 1 make 9. A second
    // zero is put behind it, as buf[9] shows, so a buffer of 10 has room for 8 letters.
    EXPECT_EQ(9, str2buf(buf, 0, "abcdefgh", 10, 0));
    EXPECT_STREQ("abcdefgh", buf);
    EXPECT_EQ(0, buf[9]);
    memset(buf, 'x', sizeof buf);
    // Nine letters and two zeros need 11 bytes. With a last argument of 0 nothing is stored, yet
    // the result is still the position that the text would have reached.
    EXPECT_EQ(10, str2buf(buf, 0, "abcdefghi", 10, 0));
    EXPECT_EQ('x', buf[0]);
    // With a last argument of 1 the text is cut to the 8 letters that fit before the two zeros.
    // The result stays 10, the same as for the uncut text.
    EXPECT_EQ(10, str2buf(buf, 0, "abcdefghi", 10, 1));
    EXPECT_EQ(0, memcmp(buf, "abcdefgh\0\0", 10));
    // Without a buffer the call only counts, 3 letters and the zero; without a text it returns the
    // starting position unchanged.
    EXPECT_EQ(4, str2buf(nullptr, 0, "abc", 10, 0));
    EXPECT_EQ(3, str2buf(buf, 3, nullptr, 10, 0));

    // The keys include negative numbers, a zero and a repeated value, so the test needs a signed
    // comparison and no special meaning for 0.
    int32_t keys[] = {5, -3, 9, 0, -3, 7};
    uint32_t items[] = {50, 30, 90, 0, 31, 70};
    sortsht(keys, items, 6);
    const int32_t want[] = {-3, -3, 0, 5, 7, 9};
    for (int i = 0; i < 6; i++) EXPECT_EQ(want[i], keys[i]);
    // The items must move along with their keys: 0 belongs to key 0 and 90 to key 9. The order of
    // the items 30 and 31, which share the key -3, is not checked.
    EXPECT_EQ(0u, items[2]);
    EXPECT_EQ(90u, items[5]);
}

// ------------------------------------------------------------ kmt2kmf

int run(const std::string &command, std::string *err) {
    // Error output is merged into the pipe, so the caller's string holds the tool's messages as
    // well as its normal output.
    std::string full = command + " 2>&1";
    FILE *p = popen(full.c_str(), "r");
    if (!p) return -1;
    char buf[512];
    std::string out;
    while (fgets(buf, sizeof buf, p)) out += buf;
    // The pipe has been read to its end, so the tool cannot be stuck on a full pipe while pclose
    // waits for it. A tool ended by a signal gives -1, which none of the expected exit codes can
    // be mistaken for.
    int status = pclose(p);
    if (err) *err = out;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ModelText, Kmt2kmfWritesModelsAndNamesErrors) {
    std::string tool = std::string(KES_BUILD_DIR) + "/kmt2kmf";
    std::string src = dir + "/pop.kmt";
    ASSERT_TRUE(write_file_bytes(src, fixture("basic.kmt")));
    std::string out;
    // With no second argument the model is written beside the source, under the same name ending
    // in .kmf.
    EXPECT_EQ(0, run(tool + " " + src, &out)) << out;
    Table t(_read_st((dir + "/pop.kmf").c_str(), READ_ST_MODEL));
    ASSERT_TRUE(t.st);
    std::string stock = "stock";
    EXPECT_EQ(SYM_LEVEL, symbol_at(t.st, _hfind(t.st, &stock[0]))->type);

    std::string named = dir + "/other.kmf";
    EXPECT_EQ(0, run(tool + " " + src + " " + named, &out)) << out;
    EXPECT_FALSE(read_file_bytes(named).empty());

    std::string bad = dir + "/bad.kmt";
    ASSERT_TRUE(write_file_bytes(bad, "x = 1 ~ ~ |\n\ny = (2 ~ ~ |\n"));
    EXPECT_EQ(1, run(tool + " " + bad, &out));
    EXPECT_EQ(bad + ":3:8: expected ')', found '~'\n", out);
    EXPECT_EQ(1, run(tool + " " + dir + "/missing.kmt", &out));
    EXPECT_NE(std::string::npos, out.find("cannot open")) << out;
    // Exit code 2 marks a call without arguments, apart from 1 for text that cannot be opened or
    // read.
    EXPECT_EQ(2, run(tool, &out));
}

TEST_F(ModelText, BundledModelIsBuilt) {
    // Reads the file that the build made, not one written by this test, so the model has to be
    // built before the test is run.
    Table t(_read_st((std::string(KES_BUILD_DIR) + "/kesread.kmf").c_str(), READ_ST_MODEL));
    ASSERT_TRUE(t.st);
    for (const char *name : {"Population", "births", "deaths", "crowding effect", "FINAL TIME", ".kesread"}) {
        std::string n = name;
        uint32_t s = _hfind(t.st, &n[0]);
        ASSERT_TRUE(s) << name;
        // A group has no equation, so .kesread passes by its type, while a variable must have at
        // least one equation. A name that is merely mentioned somewhere would fail.
        EXPECT_TRUE(symbol_at(t.st, s)->first_eq || symbol_at(t.st, s)->type == SYM_GROUP) << name;
    }
    std::string pop = "Population";
    EXPECT_EQ(SYM_LEVEL, symbol_at(t.st, _hfind(t.st, &pop[0]))->type);
    std::string lookup = "crowding effect";
    EXPECT_EQ(SYM_LOOKUP, symbol_at(t.st, _hfind(t.st, &lookup[0]))->type);
}

}  // namespace
