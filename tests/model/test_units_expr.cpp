// Unit expressions: reduction, product, quotient, comparison with and
// without the any-units wildcard, square root; their text; the set-up of a
// units check with equivalence groups from the model and from the settings
// keys "Units%d", the dimensionless unit and the time units.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <string>
#include <vector>

#include "model/analysis/units_expr.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/settings.h"
#include "runtime/threads.h"
#include "tests/support/message_capture.h"
#include "tests/support/model_builder.h"
#include "model/text/doc_output.h"

namespace {

// A null expression is how units that cannot be combined are answered, so it gets a text of its
// own and a failed comparison prints it.
std::string text_of(Block_slot st, const Unit_expr *e) { return e ? _format_unitsdesc(st, e) : "(null)"; }

// A stored equivalence list: groups of comma-separated names.
std::string list_bytes(const std::vector<const char *> &groups) {
    // Groups stand one after another. "a,b" and "c" become -a 0 -b 0 0 -c 0 0, and the zero byte
    // pushed at the end closes the whole list.
    std::string out;
    for (const char *g : groups) {
        // The first call, with no buffer, only gives the room needed. That may be more than the
        // second call writes, so n and not the buffer's size says how much to append.
        std::vector<char> buf((size_t)_str2uequiv(g, nullptr));
        int n = _str2uequiv(g, buf.data());
        out.append(buf.data(), (size_t)n);
    }
    out.push_back(0);
    return out;
}

// Each test gets a model with four unit names and a finished units set-up. The set-up reads the
// model as it is at that moment, so a test that adds units, TIME STEP or an equivalence list has
// to call _units_init again before it looks at the results.
class Units : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        // Hooks, label settings and the units state are globals shared by all tests in the
        // program, so they are set here rather than taken as an earlier test left them.
        model_hooks = Model_hooks{};
        EV.name_case = EV.name_underscores = EV.units_label_mode = 0;
        setup_model_strings();
        assign_toklist();
        b = new Model_builder("units.kmf");
        st = b->table();
        // Units made in this order have ascending ids.
        widget = unit("widget");
        month = unit("month");
        person = unit("person");
        dollar = unit("dollar");
        _units_init(st, 0);
    }
    void TearDown() override {
        delete b;
        // Strict mode and the dimensionless unit would otherwise carry over into the next test.
        SS.strict_units = 0;
        SS.dmnl_unit = 0;
    }
    uint32_t unit(const char *name) {
        // Unit names are stored with a leading "-", the same form that the names in an equivalence
        // list have. Without it a list could not be matched to the model's units.
        uint32_t u = b->sym((std::string("-") + name).c_str());
        symbol_at(st, u)->type = SYM_UNITS_NAME;
        return u;
    }
    // Both vectors end with this call while the tests go on using the expression, so they rely on
    // new_unit_expr keeping its own ids.
    Unit_expr *ex(std::vector<uint32_t> num, std::vector<uint32_t> den = {}) {
        return new_unit_expr(num.data(), (int)num.size(), den.data(), (int)den.size());
    }
    // Stores an equivalence list in the model's extension.
    void model_list(const std::vector<const char *> &groups) {
        Model_extension *ext = st_extension(st);
        // The string pool is made on first use only; a second list goes into the same pool.
        if (!ext->strings) ext->strings = _cblk_start_raw(0, 0, 0);
        std::string bytes = list_bytes(groups);
        uint32_t w = _cblk_alloc_raw(ext->strings, (uint32_t)bytes.size(), 1, 0);
        // The pool's address is read through the handle after the allocation, so it is right even
        // if the allocation moved the block. What the extension keeps is the offset, where 0 means
        // no list.
        memcpy(*ext->strings + w, bytes.data(), bytes.size());
        ext->units_equivs = w;
    }

    Message_capture cap;
    Model_builder *b = nullptr;
    Block_slot st = nullptr;
    uint32_t widget = 0, month = 0, person = 0, dollar = 0;
};

TEST_F(Units, ReductionSortsAndCancelsOnePairAtATime) {
    // The expected texts name units in ascending id order, so they hold only if the ids were given
    // out in this order.
    ASSERT_LT(widget, month);
    ASSERT_LT(month, person);
    struct Case {
        std::vector<uint32_t> num, den;
        const char *reduced;
    };
    // In the first case one widget above cancels the one below and the other stays:
    // widget*widget*month over widget*person gives widget*month/person. Two or more units below
    // the line are put in brackets.
    const Case cases[] = {
        {{month, widget, widget}, {person, widget}, "widget*month/person"},
        {{widget}, {widget}, "1"},
        {{widget, widget}, {widget}, "widget"},
        {{person, month}, {dollar, widget}, "month*person/(widget*dollar)"},
        {{widget, widget}, {widget, widget, widget}, "1/widget"},
    };
    for (const Case &c : cases) {
        Unit_expr *e = ex(c.num, c.den);
        // The reduction works in place and returns the expression it was given.
        EXPECT_EQ(_reduce_units(e, 1), e);
        EXPECT_EQ(text_of(st, e), c.reduced);
    }
}

TEST_F(Units, DimensionlessUnitIsDroppedOnlyWhenAsked) {
    uint32_t dmnl = unit("dmnl");
    // The set-up has to run again because dmnl was added after the one in SetUp.
    _units_init(st, 0);
    ASSERT_EQ(SS.dmnl_unit, dmnl);
    // One dmnl above cancels one of the two below, which leaves widget/dmnl. With the flag set the
    // remaining dmnl goes as well.
    EXPECT_EQ(text_of(st, _reduce_units(ex({dmnl, widget}, {dmnl, dmnl}), 0)), "widget/dmnl");
    EXPECT_EQ(text_of(st, _reduce_units(ex({dmnl, widget}, {dmnl, dmnl}), 1)), "widget");
}

TEST_F(Units, SortIsAscendingUnsigned) {
    // The two ids with the top bit set would come first if they were compared as signed numbers.
    // The repeated 3 must stay twice.
    std::vector<uint32_t> ids = {9, 0x80000000u, 3, 3, 7, 1, 0xFFFFFFFFu, 2};
    ind_sort(ids.data(), (int)ids.size());
    EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2, 3, 3, 7, 9, 0x80000000u, 0xFFFFFFFFu}));
}

TEST_F(Units, ProductAndQuotient) {
    Unit_expr *a = ex({widget}, {month});
    EXPECT_EQ(text_of(st, _units_mult(a, ex({month}))), "widget");
    EXPECT_EQ(text_of(st, _units_divide(a, ex({month}))), "widget/(month*month)");
    // The month units change sides: widget*month over month*widget, and everything cancels.
    EXPECT_EQ(text_of(st, _units_divide(a, ex({widget}, {month}))), "1");
    EXPECT_EQ(text_of(st, _units_mult(ex({widget}, {widget}), ex({widget}))), "widget");
    // The operands are left as they were.
    EXPECT_EQ(text_of(st, a), "widget/month");
    // An operand without units makes the result unknown, which is something else than
    // dimensionless.
    EXPECT_EQ(_units_mult(a, nullptr), nullptr);
}

TEST_F(Units, AnyUnitsAsSecondOperandGivesTheFirstItself) {
    Unit_expr *a = ex({widget}, {month});
    Unit_expr *any = SS.any_units;
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(_units_mult(a, any), a);
    EXPECT_EQ(_units_divide(a, any), a);
    // As first operand: a new expression, no longer the wildcard.
    Unit_expr *p = _units_mult(any, a);
    EXPECT_NE(p, any);
    EXPECT_EQ(text_of(st, p), "widget/month");
    // The last argument allows the wildcard, so this would match if the product still counted as
    // any units.
    EXPECT_EQ(_units_match(p, ex({person}), 1), nullptr);
}

TEST_F(Units, MatchWithAndWithoutTheWildcard) {
    Unit_expr *a = ex({month, widget}, {person});
    Unit_expr *same = ex({widget, month}, {person});
    // The order of the ids does not matter, and on a match the first operand is what comes back.
    EXPECT_EQ(_units_match(a, same, 0), a);
    EXPECT_EQ(_units_match(a, ex({widget}), 0), nullptr);
    EXPECT_EQ(_units_match(a, nullptr, 0), nullptr);
    // widget/widget equals an expression with no units at all, since the comparison is made on
    // reduced units.
    EXPECT_EQ(_units_match(ex({widget}, {widget}), ex({}), 0) != nullptr, true);

    Unit_expr *any = SS.any_units;
    Unit_expr *w = ex({widget});
    // Outside strict mode a number matches a quantity in widgets.
    EXPECT_EQ(_units_match(any, w, 1), w);
    EXPECT_EQ(_units_match(w, any, 1), w);
    EXPECT_EQ(_units_match(any, w, 0), nullptr);
    // In strict mode it matches only dimensionless units.
    SS.strict_units = 1;
    EXPECT_EQ(_units_match(any, w, 1), nullptr);
    EXPECT_EQ(_units_match(any, ex({widget}, {widget}), 1), any);
}

TEST_F(Units, StrictModeNeedsTheModelOption) {
    // Strict mode needs both the option bit 0x08 and a non-zero second argument. The three set-ups
    // try the argument alone, the bit alone, then both.
    model_header(st)->check_options = 2;
    _units_init(st, 1);
    EXPECT_EQ(SS.strict_units, 0);
    model_header(st)->check_options = 2 | 0x08;
    _units_init(st, 0);
    EXPECT_EQ(SS.strict_units, 0);
    _units_init(st, 1);
    EXPECT_EQ(SS.strict_units, 1);
    EXPECT_EQ(EV.tree_options[0], 1);
    EXPECT_EQ(EV.tree_options[1], 1);
}

TEST_F(Units, SquareRoot) {
    EXPECT_EQ(text_of(st, _units_sqrt(ex({widget, widget}, {month, month}))), "widget/month");
    // A root exists only if each unit occurs an even number of times on its side. Three widgets
    // fail, and so do widget*month, although their total is even.
    EXPECT_EQ(_units_sqrt(ex({widget, widget, widget})), nullptr);
    EXPECT_EQ(_units_sqrt(ex({widget, month})), nullptr);
    Unit_expr *one = ex({widget}, {widget});
    // Dimensionless units are their own root, so the same expression comes back, reduced to
    // nothing.
    EXPECT_EQ(_units_sqrt(one), one);
    EXPECT_EQ(text_of(st, one), "1");
}

TEST_F(Units, SymbolUnitsUseRepresentatives) {
    uint32_t euro = unit("euro");
    b->symbol("price", SYM_AUX).units({"euro"}, {"widget"});
    uint32_t price = b->current();
    b->symbol("cost", SYM_AUX).units({"dollar"}, {"widget"});
    uint32_t cost = b->current();
    b->subscript_range("region", {"north"});
    uint32_t north = b->sym("north"), plain = b->symbol("plain", SYM_AUX).current();

    _units_init(st, 0);
    // Before there is a list, euro/widget and dollar/widget are different units.
    EXPECT_EQ(_units_match(_sym_units(st, price), _sym_units(st, cost), 0), nullptr);
    model_list({"dollar, euro"});
    _units_init(st, 0);
    // After the set-up the units field of a unit name holds the id of its group's representative.
    // The representative holds its own id.
    EXPECT_EQ(symbol_at(st, euro)->units, dollar);
    EXPECT_EQ(symbol_at(st, dollar)->units, dollar);
    EXPECT_NE(_units_match(_sym_units(st, price), _sym_units(st, cost), 0), nullptr);
    // A subscript element fits any units, while a variable without units and symbol 0 both give
    // null.
    EXPECT_EQ(_sym_units(st, north), SS.any_units);
    EXPECT_EQ(_sym_units(st, plain), nullptr);
    EXPECT_EQ(_sym_units(st, 0), nullptr);
}

TEST_F(Units, ModelGroupWithDimensionlessMakesItsOtherNameDimensionless) {
    uint32_t dimensionless = unit("Dimensionless");
    uint32_t dmnl = unit("dmnl");
    b->symbol("staff", SYM_AUX).units({"widget", "person"}, {});
    uint32_t staff = b->current();
    model_list({"person, month", "Dimensionless,widget"});
    _units_init(st, 0);
    // The first name of a group that the model has is its representative.
    EXPECT_EQ(SS.dmnl_unit, dimensionless);
    EXPECT_EQ(symbol_at(st, widget)->units, dimensionless);
    EXPECT_EQ(symbol_at(st, month)->units, person);
    // The built-in group is not used then.
    EXPECT_EQ(symbol_at(st, dmnl)->units, dmnl);
    // staff is declared as widget*person. Here widget stands for the dimensionless unit, which the
    // flag drops, and only person is left.
    EXPECT_EQ(text_of(st, _reduce_units(_sym_units(st, staff), 1)), "person");
}

TEST_F(Units, BuiltInGroupWhenTheModelHasNone) {
    uint32_t dim = unit("DIM"), dmnl = unit("DMNL");
    _units_init(st, 0);
    EXPECT_EQ(SS.dmnl_unit, dim);
    EXPECT_EQ(symbol_at(st, dmnl)->units, dim);
    // Without any of those names there is no dimensionless unit.
    Model_builder other("other.kmf");
    // Setting up a model without such a name must clear the unit found in the model before it.
    _units_init(other.table(), 0);
    EXPECT_EQ(SS.dmnl_unit, 0u);
}

TEST_F(Units, TimeUnitsComeFromTimeStep) {
    _units_init(st, 0);
    // Without units on TIME STEP the time units are an empty expression and not null, so they can
    // be compared like any others.
    EXPECT_EQ(SS.time_units->n_num, 0);
    EXPECT_EQ(SS.time_units->n_den, 0);
    // Without time units only dimensionless arguments (and numbers outside
    // strict mode) pass a time check.
    EXPECT_NE(_units_match(SS.time_units, ex({}), 0), nullptr);
    EXPECT_EQ(_units_match(SS.time_units, ex({month}), 0), nullptr);

    b->symbol("TIME STEP", SYM_CONSTANT).units({"Months"});
    uint32_t months = b->sym("-Months");
    model_list({"month, Months"});
    _units_init(st, 0);
    ASSERT_EQ(SS.time_units->n_num, 1);
    // TIME STEP is declared in Months, but month comes first in the group, so the time units hold
    // the representative's id.
    EXPECT_EQ(SS.time_units->num[0], month);
    EXPECT_EQ(symbol_at(st, months)->units, month);
}

TEST_F(Units, EquivalenceTextBothWays) {
    // The largest group size is a global that earlier lists may have raised. It is cleared so that
    // the 3 checked below comes from this text.
    SS.max_equiv_group = 0;
    // The last name ends in a character whose second byte (0xA0) is no
    // blank of its own.
    const char *text = "  Dollar  ,euro\t, voil\xC3\xA0";
    std::vector<char> buf((size_t)_str2uequiv(text, nullptr));
    int n = _str2uequiv(text, buf.data());
    // The zero bytes are added as single characters, because a string literal would be cut at its
    // first zero. The blanks and the tab around the names are gone in the stored form.
    std::string expect = std::string("-Dollar") + '\0' + "-euro" + '\0' + "-voil\xC3\xA0" + '\0' + '\0';
    EXPECT_EQ(std::string(buf.data(), (size_t)n), expect);
    EXPECT_LE(n, (int)buf.size());
    EXPECT_EQ(SS.max_equiv_group, 3);

    std::string two = list_bytes({"a,b", "c"});
    const char *next = nullptr;
    // Each call moves next on to the following group. After the last group it points at the zero
    // byte that ends the list, which is where a loop over the groups has to stop.
    EXPECT_STREQ(_uequiv2str(two.data(), &next), "a,b");
    EXPECT_STREQ(_uequiv2str(next, &next), "c");
    EXPECT_EQ(*next, 0);
}

TEST_F(Units, EquivalencesFromTheSettingsFile) {
    std::string home = test_directory("unitshome");
    {
        std::ofstream f(home + "/.kesread");
        // Only two groups are expected from these four keys: the empty Units2 is skipped without
        // ending the search, and Units33 is not taken up.
        f << "[kestro]\nUnits1= dollar , euro \nUnits2=\nUnits3=meter,metre\nUnits33=x,y\n";
    }
    const char *old_home = getenv("HOME");
    std::string saved = old_home ? old_home : "";
    setenv("HOME", home.c_str(), 1);

    uint32_t size = 0;
    // Without a model extension the list comes back as a handle, which the caller frees, with its
    // length in size. With an extension, as further down, the list is stored there and the result
    // is null.
    char *handle = read_units_equiv(nullptr, nullptr, 0, &size);
    ASSERT_NE(handle, nullptr);
    std::string expect = list_bytes({"dollar,euro", "meter,metre"});
    EXPECT_EQ(std::string(handle, size), expect);
    _handle_free(handle);
    EXPECT_EQ(SS.ini_file, nullptr) << "the settings it opened are closed again";

    // Into the model: the list replaces the model's own and is applied by
    // the next set-up.
    uint32_t euro = unit("euro");
    model_list({"widget,month"});
    EXPECT_EQ(read_units_equiv(st_extension(st), nullptr, 0, nullptr), nullptr);
    _units_init(st, 0);
    EXPECT_EQ(symbol_at(st, euro)->units, dollar);
    // month is its own representative again, which shows that the list widget,month is gone and
    // was not added to.
    EXPECT_EQ(symbol_at(st, month)->units, month);

    // Settings already open are used and left open.
    ASSERT_EQ(_read_ini_file(nullptr, nullptr, 1), 1);
    handle = read_units_equiv(nullptr, nullptr, 0, &size);
    EXPECT_NE(SS.ini_file, nullptr);
    EXPECT_EQ(std::string(handle, size), expect);
    _handle_free(handle);
    _close_ini_file(0);

    // A HOME that was not set is removed again, since an empty value is not the same as none.
    if (old_home)
        setenv("HOME", saved.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST_F(Units, EquivalencesFromADialogList) {
    // The array is static so that the lambda below can use it without a capture.
    static const char *entries[] = {"meter, metre", "", "kg,kilogram"};
    units_list_reader.count = [](void *, int item) { return item == 7 ? 3 : 0; };
    units_list_reader.text = [](void *, int, int index, char *out, int room) {
        snprintf(out, (size_t)room, "%s", entries[index]);
    };
    // Only the address of this variable matters: it tells read_units_equiv to ask the dialog
    // reader, and the two reader functions ignore it.
    int dialog = 0;
    uint32_t size = 0;
    char *handle = read_units_equiv(nullptr, &dialog, 7, &size);
    // The reader is cleared before the first assertion, so a failure there cannot leave it in
    // place for other tests.
    units_list_reader = Units_list_reader{};
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(std::string(handle, size), list_bytes({"meter,metre", "kg,kilogram"}));
    _handle_free(handle);
    // No groups: the model's list goes.
    model_list({"widget,month"});
    // The reader was cleared above, so this dialog has no entries to give.
    read_units_equiv(st_extension(st), &dialog, 7, nullptr);
    EXPECT_EQ(st_extension(st)->units_equivs, 0u);
}

// ------------------------------------------------------------ text
TEST_F(Units, FormattedAndPrintedUnits) {
    b->symbol("speed", SYM_AUX).units({"widget"}, {"month"});
    uint32_t speed = b->current();
    b->symbol("count", SYM_AUX).units({"month"}, {});
    uint32_t count = b->current();
    b->symbol("bare", SYM_AUX);
    uint32_t bare = b->current();
    EXPECT_STREQ(_format_units(st, symbol_at(st, speed)->units), "widget/month");
    EXPECT_STREQ(_format_units(st, 0), "");

    init_docprintf(512, 512, 0, DOC_TO_LIST, nullptr, nullptr);
    // The line break at the start of the label ends an empty first line, which is why the expected
    // list begins with "".
    _print_units(st, "\nUnits: ", ex({widget}, {month, person}));
    _print_units(st, "Ratio ", ex({}));
    std::vector<std::string> lines;
    for (Var_node *n = EV.doc_lines; n; n = n->next) lines.push_back(n->text);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "Units: widget/(month*person)", "Ratio Dimensionless"}));

    _units_init(st, 0);
    // widget/month times month leaves widget. If either symbol has no units, or is 0, the answer
    // is the text "#1851" in place of units.
    EXPECT_STREQ(_return_units_mult(st, speed, count), "widget");
    EXPECT_STREQ(_return_units_mult(st, speed, bare), "#1851");
    EXPECT_STREQ(_return_units_mult(st, 0, speed), "#1851");
}

TEST_F(Units, TimeAxisLabelsGetUnitsWithoutDisturbingTheDocument) {
    units_text_hook_setup();
    b->symbol("stock", SYM_LEVEL).units({"widget"}, {});
    uint32_t stock = b->current();
    init_docprintf(100, 100, 0, DOC_TO_LIST, nullptr, nullptr);
    docprintf("partial ");
    // The label is asked for in the middle of an unfinished document line. Formatting its units
    // must not write into that line, so the document still has to read "partial line" afterwards.
    EXPECT_STREQ(_time_base_label(st, nullptr, stock, 0), "stock (widget)");
    docprintf("line\n");
    ASSERT_NE(EV.doc_lines, nullptr);
    EXPECT_STREQ(EV.doc_lines->text, "partial line");
    model_hooks = Model_hooks{};
}

}  // namespace
