// Equation text output: a table of equation trees printed as model text and
// compared with a golden listing; lexical forms and comments; the names of
// values; units records; the error-file dumps; and damaged trees (distances
// that leave their record, loops, nesting too deep) reported, never followed
// for ever.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "model/text/eq_output.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "model/text/doc_output.h"

namespace {

// ------------------------------------------------------------ tree helpers
// A node with its child chain; a chain is a vector of them, laid out as the
// model stores it: each node followed by its child chain, then its next
// sibling.
struct T {
    uint16_t kind;
    // A leaf keeps its symbol index, float bits or offset here. For a node with kids flatten
    // overwrites it with the child distance.
    uint32_t value;
    std::vector<T> kids;
};
using Chain = std::vector<T>;

// Lays a chain out depth first and turns nesting into distances. For x = a + 1 the result is AUX,
// x, ADD, a, 1: AUX has child 1 and next 2, ADD at index 2 has child 1 and next 2, and the final 1
// has next 0.
void flatten(const Chain &chain, std::vector<Node_spec> &out) {
    std::vector<size_t> starts;
    for (const T &t : chain) {
        // Nodes are addressed by index, not by reference, because out may move its storage while
        // the recursion below appends to it.
        size_t at = out.size();
        starts.push_back(at);
        out.push_back({t.kind, 0, t.value});
        if (!t.kids.empty()) {
            out[at].child = 1;
            flatten(t.kids, out);
        }
    }
    // A distance to the next sibling is known only once the subtree between the two is laid out,
    // hence the second pass. The last sibling keeps 0, which ends the chain, and the i + 1 form
    // also copes with an empty chain.
    for (size_t i = 0; i + 1 < starts.size(); i++) out[starts[i]].next = (int16_t)(starts[i + 1] - starts[i]);
}

std::vector<Node_spec> nodes_of(const Chain &chain) {
    std::vector<Node_spec> out;
    flatten(chain, out);
    return out;
}

// Joins two chains as siblings. The first is taken by value, so the caller's chain is left as it
// was and can be used again.
Chain operator+(Chain a, const Chain &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The leaf builders return a chain of one node, so that they can be joined with + like larger
// trees.
Chain nm(uint32_t symbol) { return {T{NK_NAME, symbol, {}}}; }
Chain num(float f) { return {T{NK_NUMBER, f32_bits(f), {}}}; }
Chain na() { return {T{NK_NUMBER, NA_BITS, {}}}; }
// A node of kind k whose first operand is left and last operand right.
Chain bin(uint16_t k, const Chain &left, const Chain &right) { return Chain{T{k, 0, left}} + right; }
Chain paren(const Chain &inner) { return {T{NK_PAREN, 0, inner}}; }
Chain neg(const Chain &inner) { return {T{NK_NEG, 0, inner}}; }
Chain notx(const Chain &inner) { return {T{NK_NOT, 0, inner}}; }
// Arguments as a left-nested chain of comma nodes.
Chain args(const std::vector<Chain> &a) {
    // At least one argument is required. One argument gives no comma node; three give COMMA
    // holding COMMA holding the first, then the second as sibling of the inner comma and the third
    // as sibling of the outer.
    Chain acc = a[0];
    for (size_t i = 1; i < a.size(); i++) acc = Chain{T{NK_COMMA, 0, acc}} + a[i];
    return acc;
}
// The function is the value of the CALL node itself, and the arguments follow as siblings, not as
// children.
Chain call(uint32_t f, const std::vector<Chain> &a) { return Chain{T{NK_CALL, f, {}}} + args(a); }
// An equation of kind k: left side as the root's child chain, right side
// after it.
Chain eq(uint16_t k, const Chain &left, const Chain &right) { return Chain{T{k, 0, left}} + right; }

// A file that can't be opened yields an empty string, so a missing golden listing shows up as a
// failed comparison.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream was just written, so it is flushed and rewound before reading. The character is held
// as an int to keep EOF apart from the byte 255.
std::string file_text(FILE *f) {
    fflush(f);
    rewind(f);
    std::string s;
    int c;
    while ((c = fgetc(f)) != EOF) s.push_back((char)c);
    return s;
}

// Copies the lines in list order into strings, so the result no longer depends on the life of the
// document.
std::vector<std::string> doc_lines() {
    std::vector<std::string> out;
    for (Var_node *n = EV.doc_lines; n; n = n->next) out.push_back(n->text);
    return out;
}

// ------------------------------------------------------------ fixture
class EqOutput : public ::testing::Test {
protected:
    // Printing depends on global switches, so those that a previous test may have changed are set
    // to known values before the builder makes a table.
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        model_hooks = Model_hooks{};
        EV.name_case = EV.name_underscores = 0;
        GV.doc_flag = 0;
        GV.doc_state = nullptr;
        SS.in_macro_output = 0;
        GV.use_var_formats = 0;
        setup_model_strings();
        assign_toklist();
        b = new Model_builder("eqtest.kmf");
        // The table is borrowed from the builder, which is why TearDown deletes b and doesn't free
        // st.
        st = b->table();
    }
    void TearDown() override {
        delete b;
        // A test may have pointed this into a lexical form of the table just deleted, so it must
        // not outlive it.
        GV.doc_state = nullptr;
        GV.units_printer = nullptr;
        GV.wrap_indent = 0;
    }

    // The last equation record of the current symbol.
    uint32_t last_record() {
        // A symbol may carry several equations chained by next, with the newest last. In the
        // golden test x gets two, and the second add must return the second record. The current
        // symbol needs at least one equation.
        uint32_t r = symbol_at(st, b->current())->first_eq;
        while (eq_record_at(st, r)->next) r = eq_record_at(st, r)->next;
        return r;
    }
    // Makes name the builder's current symbol, appends the flattened equation to it and returns
    // the new record's offset.
    uint32_t add(const char *name, uint8_t type, const Chain &chain, const std::vector<uint8_t> &lex = {}) {
        b->symbol(name, type).equation(nodes_of(chain), lex);
        return last_record();
    }
    // Takes the nodes as given, without flatten, so that tests can store distances no proper tree
    // would have.
    uint32_t add_raw(const char *name, const std::vector<Node_spec> &nodes) {
        b->symbol(name, SYM_AUX).equation(nodes);
        return last_record();
    }
    // A document into a temporary file: style 1 (every line ends with a
    // line break), width 60.
    void open_file_doc(int width = 60) {
        doc_file = tmpfile();
        ASSERT_NE(doc_file, nullptr);
        init_docprintf(256, width, 1, DOC_TO_FILE, nullptr, doc_file);
    }
    // The text must be read before fclose, because a tmpfile is deleted when it is closed.
    std::string close_file_doc() {
        std::string s = file_text(doc_file);
        fclose(doc_file);
        doc_file = nullptr;
        return s;
    }
    // One record printed into a list document (style 0, width 200).
    std::vector<std::string> print_lines(uint32_t record) {
        // Starting a new document drops the lines of the one before, so a test can call this
        // repeatedly and compare each result by itself.
        init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
        output_eq_record(st, record);
        // Ends the line still being built; without it the last line would not be in the list.
        docprintf("\n");
        return doc_lines();
    }

    Message_capture cap;
    Model_builder *b = nullptr;
    Block_slot st = nullptr;
    FILE *doc_file = nullptr;
};

// ------------------------------------------------------------ golden listing
// The table of equations behind the golden listing. Returns the records in
// order with a title each.
struct Listed {
    std::string title;
    uint32_t record;
};

// The records are built first and printed in one document afterwards. They are kept as offsets,
// which stay usable while further equations are added to the table.
TEST_F(EqOutput, TableOfEquationsMatchesGoldenListing) {
    uint32_t x = b->sym("x"), y = b->sym("y"), z = b->sym("z"), a = b->sym("a"), c = b->sym("c");
    uint32_t time = b->sym("Time");
    // The indexes are fetched up front because the trees refer to symbols by index; the two
    // functions need a function type to be called by name.
    uint32_t ite = b->symbol("IF THEN ELSE", FN_PLAIN).current();
    uint32_t maxf = b->symbol("MAX", FN_PLAIN).current();
    b->subscript_range("region", {"north", "south", "east"});
    uint32_t region = b->sym("region"), north = b->sym("north"), south = b->sym("south");
    uint32_t pop = b->symbol("pop", SYM_AUX).subscripts({"region"}).current();
    uint32_t tab = b->symbol("tab", SYM_LOOKUP).current();
    uint32_t stock = b->sym("stock");
    uint32_t big = b->sym("big numbers");
    std::vector<Listed> list;

    // Arithmetic: precedence comes from the tree; parentheses are nodes.
    list.push_back(
        {"sum and product", add("x", SYM_AUX, eq(NK_AUX, nm(x), bin(NK_ADD, nm(a), bin(NK_MUL, nm(y), nm(z)))))});
    list.push_back({"parenthesised sum times", add("y", SYM_AUX,
                    eq(NK_AUX, nm(y), bin(NK_MUL, paren(bin(NK_ADD, nm(a), nm(c))), bin(NK_DIV, nm(z), num(2)))))});
    list.push_back({"unary minus and power", add("z", SYM_AUX, eq(NK_AUX, nm(z), bin(NK_POW, neg(nm(a)), num(3))))});
    // Comparisons and logic.
    list.push_back({"comparisons and logic", add("c", SYM_AUX,
                    eq(NK_AUX, nm(c), bin(NK_AND, bin(NK_GT, nm(x), num(0)), bin(NK_OR, notx(bin(NK_LT, nm(y), nm(z))),
                                                                          bin(NK_NE, nm(a), num(1))))))});
    // IF THEN ELSE and a function of several arguments.
    list.push_back({"if then else", add("a", SYM_AUX,
                    eq(NK_AUX, nm(a), call(ite, {bin(NK_GE, nm(x), num(0)), nm(x), neg(nm(y))})))});
    list.push_back({"function of three arguments", add("x", SYM_AUX,
                    eq(NK_AUX, nm(x), call(maxf, {nm(a), bin(NK_SUB, nm(y), num(1)), num(0.5f)})))});
    // Subscripts and :EXCEPT:.
    Chain pop_region = Chain{T{NK_SUBSCRIPTED, pop, {}}} + nm(region);
    // A subscripted name is a chain: the SUBSCRIPTED node names pop, and its subscripts follow it
    // as siblings.
    list.push_back({"subscripted", add("pop", SYM_AUX, eq(NK_AUX, pop_region, bin(NK_MUL, nm(x), num(2))))});
    // Two exceptions, pop[north] and pop[south]. The comma holds the first as its child chain, and
    // the second follows the comma as siblings.
    Chain except_lists = Chain{T{NK_COMMA, 0, Chain{T{NK_SUBSCRIPTED, pop, {}}} + nm(north)}} +
                         Chain{T{NK_SUBSCRIPTED, pop, {}}} + nm(south);
    // EXCEPT holds pop[region] as its child and is followed by the exceptions; the whole chain
    // forms the left side of the equation.
    list.push_back({"except", add("pop", SYM_AUX,
                    eq(NK_AUX, Chain{T{NK_EXCEPT, 0, pop_region}} + except_lists, num(0)))});
    // Lookups: named, inline (WITH LOOKUP) and called.
    Chain range = Chain{T{NK_COMMA, 0, num(0) + num(0) + num(10) + num(1)}};
    // The range is four numbers under a comma node. The numbers after it are read in pairs, here
    // the points (0,0), (5,0.5) and (10,1).
    list.push_back({"named lookup", add("tab", SYM_LOOKUP,
                    eq(NK_LOOKUP, nm(tab), range + num(0) + num(0) + num(5) + num(0.5f) + num(10) + num(1)))});
    // The input, Time, is the child of WITH_LOOKUP. The table's name, the range and the points
    // follow as siblings.
    list.push_back({"inline lookup", add("y", SYM_AUX,
                                         eq(NK_AUX, nm(y),
                                            Chain{T{NK_WITH_LOOKUP, 0, nm(time)}} + nm(tab) + range + num(0) + num(0) +
                                                num(10) + num(1)))});
    // Unlike a CALL node, which holds the function as its value, LOOKUP_CALL has the table as its
    // child and the argument as its sibling.
    list.push_back(
        {"lookup call", add("z", SYM_AUX, eq(NK_AUX, nm(z), Chain{T{NK_LOOKUP_CALL, 0, nm(tab)}} + nm(time)))});
    // INTEG.
    list.push_back({"level", add("stock", SYM_LEVEL,
                    eq(NK_LEVEL, nm(stock), Chain{T{NK_INTEG, 0, bin(NK_SUB, nm(x), nm(y))}} + num(100)))});
    // Numbers: %g, NA, constants on one line.
    list.push_back({"constant", add("c", SYM_CONSTANT, eq(NK_CONSTANT, nm(c), num(0.02f)))});
    // The values reach the corners of %g with its six digits: 1e6 becomes 1e+06, 1.5e-7 keeps an
    // exponent, 123456.7 rounds to 123457, and NA has a form of its own.
    list.push_back(
        {"numbers", add("big numbers", SYM_AUX,
                        eq(NK_AUX, nm(big),
                           bin(NK_ADD, num(1e6f), bin(NK_ADD, num(1.5e-7f), bin(NK_ADD, num(123456.7f), na())))))});
    // Long lines break at the width: a lookup of many points.
    Chain many = range;
    // Eleven points are 22 numbers, too many for one line of width 60.
    for (int i = 0; i <= 10; i++) many = many + num((float)i) + num(i * 0.1f);
    list.push_back({"long lookup", add("tab", SYM_LOOKUP, eq(NK_LOOKUP, nm(tab), many))});

    open_file_doc();
    for (const Listed &l : list) {
        docprintf("--- %s\n", l.title.c_str());
        output_eq_record(st, l.record);
        // As the model text writer does after each equation.
        GV.wrap_indent = 0;
        docprintf("\n");
    }
    std::string got = close_file_doc();
    // Sound trees must print without a message; this is checked apart from the text, which would
    // not show one.
    EXPECT_TRUE(cap.messages().empty());

    std::string golden_path = std::string(KES_TEST_DATA) + "/fixtures/eq_output.golden";
    // With KES_UPDATE_GOLDEN set, the listing is overwritten before it is read, so the comparison
    // below then passes whatever was printed. A change to the golden file has to be judged by
    // reading it.
    if (getenv("KES_UPDATE_GOLDEN")) {
        std::ofstream(golden_path, std::ios::binary) << got;
    }
    EXPECT_EQ(got, slurp(golden_path));
}

// ------------------------------------------------------------ single rules
TEST_F(EqOutput, ConstantStaysOnOneLineAuxiliaryBreaksAfterEquals) {
    uint32_t c = b->sym("c"), x = b->sym("x"), a = b->sym("a");
    // A name prints with a blank after it, which is why two blanks stand before the equals sign
    // here.
    EXPECT_EQ(print_lines(add("c", SYM_CONSTANT, eq(NK_CONSTANT, nm(c), num(4)))),
              (std::vector<std::string>{"c  = 4"}));
    EXPECT_EQ(print_lines(add("x", SYM_AUX, eq(NK_AUX, nm(x), nm(a)))),
              (std::vector<std::string>{"x  = ", "        a "}));
}

TEST_F(EqOutput, ElementsPrintWithoutTrailingBlank) {
    b->subscript_range("r", {"e1", "e2"});
    uint32_t v = b->symbol("v", SYM_AUX).subscripts({"r"}).current();
    uint32_t e1 = b->sym("e1"), e2 = b->sym("e2"), x = b->sym("x");
    Chain left = Chain{T{NK_SUBSCRIPTED, v, {}}} + nm(e1) + nm(e2);
    EXPECT_EQ(print_lines(add("v", SYM_AUX, eq(NK_AUX, left, nm(x)))),
              (std::vector<std::string>{"v[e1,e2]  = ", "        x "}));
}

TEST_F(EqOutput, QuotedTextEscapesSingleQuotes) {
    uint32_t s = b->sym("s");
    // The text lies value bytes after its node, inside the record.
    std::vector<Node_spec> nodes = {{NK_IS, 2, 1}, {NK_NAME, 0, s}, {NK_TEXT, 0, 8}, {0, 0, 0}, {0, 0, 0}};
    const char text[] = "it's";
    uint32_t rec = add_raw("s", nodes);
    // A node is 8 bytes, so 8 bytes past node 2 is the start of node 3. The two empty nodes there
    // reserve 16 bytes inside the record, enough for the 5 bytes of the text and its final zero.
    memcpy((char *)&eq_nodes(eq_record_at(st, rec))[2] + 8, text, sizeof text);
    std::vector<std::string> lines = print_lines(rec);
    // The lines are joined so that the search doesn't depend on where they break, and a failure
    // shows them together.
    std::string all;
    for (const std::string &l : lines) all += l + "|";
    EXPECT_NE(all.find("'it\\'s'"), std::string::npos) << all;
}

TEST_F(EqOutput, CommentNodesPrintFromTheDocumentForm) {
    uint32_t x = b->sym("x"), a = b->sym("a");
    // The lexical form holds the comment text at byte 1, then white space
    // and a line break.
    std::vector<uint8_t> lex = {169};
    // The nested braces belong to the comment text, which ends at the zero pushed after the loop.
    for (const char *p = "{ see {note} here }"; *p; p++) lex.push_back((uint8_t)*p);
    lex.push_back(0);
    lex.push_back(184);
    lex.push_back(174);
    lex.push_back(0);
    // The comment node is a sibling between the left side and the expression. Its value 1 is the
    // offset of the text in the lexical form, just past the code 169 at byte 0.
    Chain tree = Chain{T{NK_AUX, 0, nm(x)}} + Chain{T{NK_COMMENT, 1, {}}} + nm(a);
    uint32_t rec = add("x", SYM_AUX, tree, lex);
    Block_slot lb = st_block(model_header(st)->lex_forms);
    // Without a document form the comment is not printed.
    EXPECT_EQ(print_lines(rec), (std::vector<std::string>{"x  = ", "        a "}));
    // The comment node's offset counts from this pointer, so it must point at the form of the very
    // record being printed.
    GV.doc_state = (const uint8_t *)(*lb + eq_record_at(st, rec)->lex);
    // The comment prints where the line stands, with no indentation of its
    // own; its line break starts the next line unindented.
    EXPECT_EQ(print_lines(rec), (std::vector<std::string>{"x  = ", "        { see {note} here }", "a "}));
}

TEST_F(EqOutput, DataKeywordFollowsTheSymbolFlags) {
    // The keyword comes from the symbol's flags and not from the tree, which holds just the name
    // and the number.
    uint32_t d = b->symbol("d", SYM_DATA).flags(0x0800).current();
    EXPECT_EQ(print_lines(add("d", SYM_DATA, eq(NK_DATA_EQ, nm(d), num(5)))),
              (std::vector<std::string>{"d :HOLD BACKWARD: := 5"}));
}

TEST_F(EqOutput, MacroDefinitionWithItsEntries) {
    // A macro SMOOTH3(input, delay) whose output smooth3 is a level.
    uint32_t macro = b->symbol("SMOOTH3", 137).current();
    uint32_t widget = b->sym("-Widget");
    // The builder makes a symbol of another type, so it is turned into a units name by hand. It
    // prints as Widget, without the leading dash.
    symbol_at(st, widget)->type = SYM_UNITS_NAME;
    Model_header *hd = model_header(st);
    Block_slot eqs = st_block(hd->equations);
    Block_slot names = st_block(hd->names);

    // The tree for smooth3 = INTEG((input - smooth3) / delay, input). A MACRO_LOCAL2 node names a
    // local by its index in the macro record: 0 is input, 1 delay and 2 smooth3.
    std::vector<Node_spec> eq_nodes_spec = nodes_of(
        eq(NK_LEVEL, Chain{T{NK_MACRO_LOCAL2, 2, {}}},
           Chain{T{NK_INTEG, 0,
                   bin(NK_DIV, paren(bin(NK_SUB, Chain{T{NK_MACRO_LOCAL2, 0, {}}}, Chain{T{NK_MACRO_LOCAL2, 2, {}}})),
                       Chain{T{NK_MACRO_LOCAL2, 1, {}}})}} +
               Chain{T{NK_MACRO_LOCAL2, 0, {}}}));
    // 16 bytes for the record head and 8 for each node.
    uint32_t eq_rec = _cblk_alloc_raw(eqs, (uint32_t)(16 + 8 * eq_nodes_spec.size()), 1, 0);
    memcpy(*st_block(model_header(st)->equations) + eq_rec + 4, eq_nodes_spec.data(), 8 * eq_nodes_spec.size());
    Node_spec unit_node{NK_NAME, 0, widget};
    // The units expression is a bare node of 8 bytes, with no record head before it.
    uint32_t units_tree = _cblk_alloc_raw(st_block(model_header(st)->equations), 8, 1, 0);
    memcpy(*st_block(model_header(st)->equations) + units_tree, &unit_node, 8);
    uint32_t comment = _cblk_alloc_strcpy(st_block(model_header(st)->comments), "The smoothed value.", 0);
    uint32_t local[3] = {_cblk_alloc_strcpy(names, "input", 0), _cblk_alloc_strcpy(names, "delay", 0),
                         _cblk_alloc_strcpy(names, "smooth3", 0)};
    // The macro record has a head of 24 bytes, with the number of entries at byte 12, followed by
    // 32 bytes for each entry: 24 + 96 = 120 bytes here.
    uint32_t rec = _cblk_alloc_raw(st_block(model_header(st)->equations), 24 + 32 * 3, 1, 0);
    // This raw pointer is taken after the last allocation made for the macro record, so the writes
    // below go to the block as it now stands.
    uint8_t *m = (uint8_t *)(*st_block(model_header(st)->equations) + rec);
    uint32_t count = 3;
    memcpy(m + 12, &count, 4);
    for (int i = 0; i < 3; i++) {
        // An entry starts with the offset of its name. Bytes 20 and 24 hold the two bounds, both
        // NA until set.
        uint8_t *e = m + 24 + 32 * i;
        memcpy(e, &local[i], 4);
        memcpy(e + 20, &NA_BITS, 4);
        memcpy(e + 24, &NA_BITS, 4);
    }
    // The third entry, smooth3, starts at 24 + 2 * 32 = 88. It alone gets a comment, an equation
    // and units, at bytes 4, 8 and 12.
    uint8_t *out = m + 24 + 64;
    memcpy(out + 4, &comment, 4);
    memcpy(out + 8, &eq_rec, 4);
    memcpy(out + 12, &units_tree, 4);
    uint32_t zero = f32_bits(0.0f);
    // The lower bound becomes 0 while the upper one stays NA, which is why the units line ends in
    // [0,?].
    memcpy(out + 20, &zero, 4);
    // For a macro symbol the units field holds the offset of the macro record; this is how the
    // printer gets from the definition to its entries.
    symbol_at(st, macro)->units = rec;

    // The definition lists just the two inputs. The output smooth3 is known from the macro record
    // alone.
    Chain def =
        Chain{T{NK_MACRO, macro, {}}} + args({Chain{T{NK_MACRO_LOCAL2, 0, {}}}, Chain{T{NK_MACRO_LOCAL2, 1, {}}}});
    uint32_t def_rec = add("SMOOTH3", 137, def);
    open_file_doc();
    output_eq_record(st, def_rec);
    EXPECT_EQ(close_file_doc(),
              ":MACRO: SMOOTH3( input , \n"
              "delay ) \n"
              "smooth3  = \n"
              "        INTEG( ( input \n"
              "                  - smooth3 ) \n"
              "                  / delay , \n"
              "             input ) \n"
              "\t~ Widget[0,?]\n"
              "\t~\tThe smoothed value.\n"
              "\t|\n"
              ":END OF MACRO:\n");
    // The flag marks output inside a macro and must be down again after the end line, or later
    // equations would print as if they were still inside.
    EXPECT_EQ(SS.in_macro_output, 0);
    EXPECT_TRUE(cap.messages().empty());
}

TEST_F(EqOutput, UnitsRecordsPrintAsNumeratorOverDenominators) {
    b->symbol("speed", SYM_AUX).units({"meter"}, {"second"});
    uint32_t speed = symbol_at(st, b->current())->units;
    b->symbol("rate", SYM_AUX).units({}, {"person", "year"});
    uint32_t rate = symbol_at(st, b->current())->units;
    b->symbol("area", SYM_AUX).units({"meter", "meter"}, {});
    uint32_t area = symbol_at(st, b->current())->units;
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    // The four cases are one unit over one, an empty numerator printed as 1, a repeated unit, and
    // offset 0, which prints nothing. Two denominators are bracketed, a single one is not.
    for (uint32_t u : {speed, rate, area, 0u}) {
        _output_units(st, u);
        docprintf("|\n");
    }
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"meter/second|", "1/(person*year)|", "meter*meter|", "|"}));
}

// ------------------------------------------------------------ lexical forms
std::vector<uint8_t> &operator<<(std::vector<uint8_t> &v, uint32_t word) {
    // Appends a word as four bytes, lowest first, so 0x01020304 goes in as 4, 3, 2, 1. Operands
    // follow their code byte directly, without alignment.
    for (int i = 0; i < 4; i++) v.push_back((uint8_t)(word >> (8 * i)));
    return v;
}
// The closing zero is part of the form: it tells the reader where the text ends and the next code
// begins.
void put_text(std::vector<uint8_t> &v, const char *text) {
    for (const char *p = text; *p; p++) v.push_back((uint8_t)*p);
    v.push_back(0);
}

TEST_F(EqOutput, LexicalFormPrintsAsWritten) {
    uint32_t x = b->sym("x"), y = b->sym("y"), zz = b->sym("zz");
    std::vector<uint8_t> lex;
    // The codes can be followed along the expected first line: 149 and a word give x, 184 a blank,
    // 17 the equals sign, 185 with count 2 two blanks, 166 and a word the number 2.5, 186 a tab
    // and 35 the plus sign.
    lex.push_back(149);
    lex << x;
    lex.push_back(184);
    lex.push_back(17);
    lex.push_back(185);
    lex.push_back(2);
    lex.push_back(166);
    lex << f32_bits(2.5f);
    lex.push_back(186);
    lex.push_back(35);
    lex.push_back(184);
    lex.push_back(149);
    lex << y;
    lex.push_back(184);
    lex.push_back(169);
    put_text(lex, "{ note {inner} }");
    lex.push_back(184);
    lex.push_back(174);
    // Text after 170 is quoted and its single quote escaped, while text after 187 goes out as it
    // stands, so its line break splits the line.
    lex.push_back(170);
    put_text(lex, "it's");
    lex.push_back(187);
    put_text(lex, "line1\nline2");
    // The name zz after this code is absent from the expected lines, so what follows 171 is not
    // printed.
    lex.push_back(171);
    lex.push_back(149);
    lex << zz;
    lex.push_back(0);
    uint32_t rec = add("x", SYM_AUX, eq(NK_AUX, nm(x), nm(y)), lex);
    Block_slot lb = st_block(model_header(st)->lex_forms);
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    _output_lexeq(st, (const uint8_t *)(*lb + eq_record_at(st, rec)->lex));
    docprintf("\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"x =  2.5\t+ y { note {inner} }", "'it\\'s'line1", "line2"}));
}

TEST_F(EqOutput, LexicalFormCutShortStopsAtItsPiece) {
    uint32_t x = b->sym("x");
    // A name code whose operand runs past the piece, and no terminator.
    std::vector<uint8_t> lex = {149};
    lex << x;
    lex.push_back(184);
    lex.push_back(149);
    uint32_t rec = add("x", SYM_AUX, eq(NK_AUX, nm(x), nm(x)), lex);
    Block_slot lb = st_block(model_header(st)->lex_forms);
    uint8_t *form = (uint8_t *)(*lb + eq_record_at(st, rec)->lex);
    // The piece may be larger than the 7 bytes stored, so it is filled up to its real size. The
    // form then holds no terminating zero, and the piece size is the one limit the reader has.
    uint32_t size = _cblk_piece_size(lb, eq_record_at(st, rec)->lex);
    // Fill the rest of the piece with a code that wants an operand.
    for (uint32_t i = (uint32_t)lex.size(); i < size; i++) form[i] = 149;
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    _output_lexeq(st, form);
    docprintf("\n");
    std::vector<std::string> lines = doc_lines();
    // Just the start of the line is compared, since what a name code with a senseless operand
    // prints is left open.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 2), "x ");
}

TEST_F(EqOutput, CommentEndsAtTheBraceThatClosesTheFirst) {
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    GV.units_printer = docprintf;
    // The letter after the zero makes the position behind the terminator recognisable, and as it
    // is no octal digit it doesn't become part of the escape.
    const char text[] = "{a {b} c} tail\0A";
    const char *after = _output_comment(text);
    // Printing ends at the closing brace, but the returned pointer lies past the terminating zero:
    // " tail" is skipped without being printed.
    EXPECT_EQ(after, text + strlen(text) + 1);
    docprintf("|\n");
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"{a {b} c}|"}));
}

// ------------------------------------------------------------ names of values
TEST_F(EqOutput, NamesOfValuesCarryTheirSubscripts) {
    b->subscript_range("region", {"north", "south"});
    b->subscript_range("age", {"young", "old"});
    // Two regions by two ages take the four values 10 to 13, with the last subscript running
    // fastest. Element 3 is therefore [south,old], and offset 11, which is element 1, is
    // [north,old].
    uint32_t pop = b->symbol("pop", SYM_AUX).subscripts({"region", "age"}).value_off(10).current();
    uint32_t k = b->symbol("k", SYM_CONSTANT).value_off(14).current();
    b->symbol("tab", SYM_LOOKUP).value_off(0);
    b->symbol("label", SYM_STRING).value_off(0);
    Model_header *hd = model_header(st);
    // The lookups and strings have one slot each, so offset 0 has a name and offset 1 lies outside
    // and gives the placeholder.
    hd->n_lookups = 1;
    hd->n_string_slots = 1;
    _sort_sym(st);

    EXPECT_STREQ(_fullname(st, pop, 3), "pop[south,old]");
    EXPECT_STREQ(_fullname(st, k, 0), "k");
    EXPECT_STREQ(_off2name(st, 11), "pop[north,old]");
    EXPECT_STREQ(_off2name(st, 14), "k");
    // Offset 15 follows k at 14 and belongs to no symbol.
    EXPECT_STREQ(_off2name(st, 15), "#563");
    EXPECT_STREQ(_off2tname(st, 0), "tab");
    EXPECT_STREQ(_off2tname(st, 1), "#563");
    EXPECT_STREQ(_off2sname(st, 0), "label");
    EXPECT_STREQ(_off2sname(st, 1), "#563");
}

TEST_F(EqOutput, NodeNamesListTheSubscriptsThatFollow) {
    b->subscript_range("region", {"north", "south"});
    uint32_t pop = b->symbol("pop", SYM_AUX).subscripts({"region"}).current();
    uint32_t north = b->sym("north"), x = b->sym("x");
    uint32_t rec = add("pop", SYM_AUX, eq(NK_AUX, Chain{T{NK_SUBSCRIPTED, pop, {}}} + nm(north), nm(x)));
    const Eq_node *n = eq_nodes(eq_record_at(st, rec));
    // Node 0 is the root, node 1 pop, node 2 north and node 3 x. Starting at node 1, the name
    // takes in the subscript that follows it; node 3 gives a plain name.
    EXPECT_STREQ(_node2name(st, n + 1), "pop[north]");
    EXPECT_STREQ(_node2name(st, n + 3), "x");
}

TEST_F(EqOutput, LongNamesAreCutAtACharacterBoundaryPerThread) {
    std::string long_name;
    while (long_name.size() < 600) long_name += "\xC3\xA9t\xC3\xA9 ";  // "été "
    // A round of the text is 6 bytes, so 85 rounds fill 510. A cut at 511 bytes would keep the
    // first byte of the next two-byte letter and lose its second, so the cut must move back.
    uint32_t s = b->symbol(long_name.c_str(), SYM_AUX).current();
    std::string full = _fullname(st, s, 0);
    EXPECT_LE(full.size(), 511u);
    // The lower bound shows that moving back to a character boundary costs a few bytes and not a
    // large part of the name.
    EXPECT_GT(full.size(), 500u);
    // A prefix of the whole name, never ending inside a character.
    std::string display = _varformat(st, s, 0);
    EXPECT_EQ(display.compare(0, full.size(), full), 0);
    // In UTF-8 a byte of the form 10xxxxxx continues a character. The first byte left out must not
    // be one, or the cut would have split a letter.
    EXPECT_NE((unsigned char)display[full.size()] & 0xC0, 0x80);
    // Each thread has its own buffer: a name made on another thread does
    // not change this one.
    uint32_t x = b->sym("x");
    // Kept as a pointer and not copied, so that the check after the join reads the buffer itself.
    // A buffer shared between threads would then hold the long name.
    const char *mine = _fullname(st, x, 0);
    std::string other;
    std::thread t([&] { other = _fullname(st, s, 0); });
    t.join();
    EXPECT_STREQ(mine, "x");
    EXPECT_EQ(other, full);
}

// ------------------------------------------------------------ dumps
TEST_F(EqOutput, DumpCopiesTheEquationIntoTheErrorFile) {
    std::string dir = test_directory("eqdump");
    std::string path = dir + "/errors.err";
    set_errfile_path(path.c_str());
    uint32_t x = b->sym("x"), a = b->sym("a");
    uint32_t rec = add("x", SYM_AUX, eq(NK_AUX, nm(x), bin(NK_ADD, nm(a), num(1))));
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    // A value other than 0 shows that the dump puts the old indentation back and doesn't just
    // clear it.
    GV.wrap_indent = 3;
    _dump_eq(st, rec);
    // The caller's sink and indentation are back.
    EXPECT_EQ(GV.units_printer, &docprintf);
    EXPECT_EQ(GV.wrap_indent, 3);
    _dump_all_eq(st, b->sym("x"));
    // The path is taken back before the file is read, so later messages don't go into it.
    set_errfile_path("");
    std::string text = slurp(path);
    // The file is searched and not compared whole, because both dumps write into it.
    EXPECT_NE(text.find("x  = "), std::string::npos) << text;
    EXPECT_NE(text.find("+ 1"), std::string::npos) << text;
}

TEST_F(EqOutput, ErrorWindowTitleIsKept) {
    _set_errwindow_title("first");
    // A second, longer title must replace the first completely.
    _set_errwindow_title("second title");
    EXPECT_STREQ(GV.errwindow_title, "second title");
}

// ------------------------------------------------------------ damaged trees
TEST_F(EqOutput, DamagedTreesAreReportedNotFollowed) {
    uint32_t x = b->sym("x"), a = b->sym("a"), y = b->sym("y");
    struct Case {
        const char *what;
        std::vector<Node_spec> nodes;
    };
    // Distances count from the node that holds them. In a record of three nodes, next 40 at node 2
    // leads to 42, next -9 to -7 and child 400 to 402. In the sibling cycle node 2 goes to node 4
    // and node 4 back to 2; in the child cycle node 2 has the root as its child. The shared node
    // stays inside the record and has no loop, but node 3 is both child and sibling of node 2.
    const Case cases[] = {
        {"sibling distance leaves the record", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_NAME, 40, a}}},
        {"sibling distance before the record", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_NAME, -9, a}}},
        {"child distance leaves the record", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_ADD, 0, 400}}},
        {"sibling cycle", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_ADD, 2, 1}, {NK_NAME, 0, a}, {NK_NAME, -2, y}}},
        {"child cycle", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_PAREN, 0, (uint32_t)-2}}},
        {"shared node", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_ADD, 1, 1}, {NK_NAME, 0, a}}},
    };
    for (const Case &c : cases) {
        uint32_t rec = add_raw("x", c.nodes);
        cap.clear();
        init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
        output_eq_record(st, rec);
        // The whole list of messages is compared, so a second report of the same tree would fail
        // as well.
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_DAMAGED}})) << c.what;
        // The tree is checked before the first character goes out, so a damaged one leaves no
        // partial text behind.
        EXPECT_EQ(SS.doc_pos, 0) << c.what << ": nothing printed";
        EXPECT_EQ(EV.doc_lines, nullptr) << c.what;
        // Also from a node inside the record.
        cap.clear();
        // Given just a node, the printer has to find the record around it first to know the
        // bounds.
        _output_eq(st, eq_nodes(eq_record_at(st, rec)));
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_DAMAGED}})) << c.what;
    }
}

TEST_F(EqOutput, SiblingChainLoopingOntoItselfIsReported) {
    uint32_t x = b->sym("x"), a = b->sym("a");
    uint32_t rec = add_raw("x", {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_NAME, 0, a}});
    // A next distance of 0 ends the chain, so the loop is a step back to
    // an earlier sibling that leads here again.
    Eq_node *n = eq_nodes(eq_record_at(st, rec));
    // Node 2 now steps back to the root, whose next of 2 leads to node 2 again.
    n[2].next = -2;
    output_eq_record(st, rec);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_DAMAGED}}));
}

TEST_F(EqOutput, DamagedValuesStopThePrinterOnce) {
    uint32_t x = b->sym("x"), a = b->sym("a");
    struct Case {
        const char *what;
        std::vector<Node_spec> nodes;
    };
    // These distances are sound, so the trees pass the check of their shape and the printer meets
    // the bad value later. The text offset 9999 lies far past three nodes of 8 bytes, the range
    // holds one number where four are needed, and a is an ordinary symbol with no macro record.
    const Case cases[] = {
        {"text offset outside the record", {{NK_IS, 2, 1}, {NK_NAME, 0, x}, {NK_TEXT, 0, 9999}}},
        {"repeat count beyond reason",
         {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_CROSSING, 1, 5000000}, {NK_GT, 0, 1}, {NK_NAME, 0, a}}},
        {"lookup range short of values", {{NK_LOOKUP, 2, 1}, {NK_NAME, 0, x}, {NK_COMMA, 0, 1}, {NK_NUMBER, 0, 0}}},
        {"macro without its record", {{NK_MACRO, 0, a}}},
    };
    for (const Case &c : cases) {
        uint32_t rec = add_raw("x", c.nodes);
        cap.clear();
        init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
        output_eq_record(st, rec);
        // Only the single message is checked, not the text, because some of the equation may
        // already be out when the value is met.
        EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_DAMAGED}})) << c.what;
    }
}

TEST_F(EqOutput, NestingBeyondTheLimitIsReported) {
    uint32_t x = b->sym("x"), y = b->sym("y");
    std::vector<Node_spec> nodes = {{NK_AUX, 2, 1}, {NK_NAME, 0, x}};
    // Each node has the next one as its child, so the tree is sound in shape and just 2100 levels
    // deep.
    for (int i = 0; i < 2100; i++) nodes.push_back({NK_NEG, 0, 1});
    nodes.push_back({NK_NAME, 0, y});
    uint32_t rec = add_raw("x", nodes);
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    output_eq_record(st, rec);
    // Depth has a message of its own, so it is told apart from damage.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_TOO_DEEP}}));
    // Giving up deep inside a tree must not leave its indentation to the next equation.
    EXPECT_EQ(GV.wrap_indent, 0);
}

TEST_F(EqOutput, NodesOutsideTheEquationRecordsAreRefused) {
    uint32_t x = b->sym("x");
    // Node 2 steps back to node 1, which is already the root's child, so the node is reached
    // twice. The array lies on the stack, outside the table's records.
    Eq_node local[3] = {{NK_AUX, 2, 1}, {NK_NAME, 0, x}, {NK_NAME, -1, x}};
    init_docprintf(256, 200, 0, DOC_TO_LIST, nullptr, nullptr);
    _output_eq(st, local);
    // No record surrounds these nodes, so their bounds are unknown and the call is refused before
    // the tree is looked at.
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{10, -1}}));
    // With its bounds given, a tree held elsewhere is checked the same way.
    cap.clear();
    // The caller supplies the number of nodes, 3, and the starting index, 0, which take the place
    // of the record's bounds.
    output_eq_nodes(st, local, 3, 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{5, MSG_TREE_DAMAGED}}));
    // With next at 0 the chain ends at node 2 and the same array is a proper equation.
    local[2].next = 0;
    cap.clear();
    output_eq_nodes(st, local, 3, 0);
    docprintf("\n");
    EXPECT_TRUE(cap.messages().empty());
    EXPECT_EQ(doc_lines(), (std::vector<std::string>{"x  = ", "        x "}));
}

}  // namespace
