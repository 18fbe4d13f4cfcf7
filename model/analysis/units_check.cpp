// The units check tool and the check of one equation: which equations are
// checked, how the right side's units are found for each equation kind,
// the comparison with the left side, and the report the problems go into.
#include "model/analysis/units_check.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <set>
#include <string>

#include "model/analysis/units_check_internal.h"
#include "model/analysis/units_internal.h"
#include "model/text/eq_line.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

// Works out the units of right-hand sides, compares them with the units declared for the left-side
// symbol, and collects problems as text and message numbers. units_check walks the sorted symbols
// and hands their equation records to _check_units, which picks a rule by equation kind and leaves
// ordinary expressions to _get_units. A rule that fails returns null, and units_error writes the
// reason into the report. They share US: cur_eq has to be current before a problem is reported,
// since the heading is built from it, and reporting tells whether a whole-model pass has done the
// set-up.
Units_state US;

namespace {

// The report's own printer: equations print through GV.units_printer.
void report_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));
void report_printf(const char *format, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    // vsnprintf returns the length the full text would have had, so it is cut to what the buffer
    // holds: a 2000-character result appends 1023 characters. A negative result appends nothing.
    if (n > 0) US.report.text.append(buf, (size_t)(n < (int)sizeof buf ? n : (int)sizeof buf - 1));
}

// Prints into the report for the time of one call.
struct Report_printer {
    // The previous printer and indent are kept per object, so nested uses unwind in the right
    // order and every return path restores them.
    void (*saved)(const char *, ...);
    int saved_indent;
    Report_printer() : saved(GV.units_printer), saved_indent(GV.wrap_indent) {
        GV.units_printer = report_printf;
        GV.wrap_indent = 0;
    }
    ~Report_printer() {
        GV.units_printer = saved;
        GV.wrap_indent = saved_indent;
    }
};

// Appends to the report text directly, without going through GV.units_printer.
void print_expression(Block_slot st, const Eq_node *node) { US.report.text += expression_line(st, node); }

// The names an equation uses, each once, with their units.
void collect_names(Block_slot st, Eq_node *node, std::set<uint32_t> *names, int depth) {
    // The loop follows siblings and the recursion goes into children; depth counts only the
    // recursion, which stops at 200 levels.
    for (Eq_node *n = scom(node); n && depth < 200; n = scom(scom_next_sibling(n))) {
        if (n->kind == NK_NAME || n->kind == NK_SUBSCRIPTED) {
            if (st_valid_symbol(st, n->child) && symbol_is_variable(symbol_at(st, n->child)->type))
                names->insert(n->child);
        } else if (n->kind < NODE_VALUE_KINDS && n->child) {
            // In these kinds child is an offset from the node itself, with 0 for no children,
            // whereas in the name kinds above it is a symbol index. The kind has to be tested
            // before child is used.
            collect_names(st, n + n->child, names, depth + 1);
        }
    }
}

void equation_heading(Block_slot st, int level) {
    report_printf("\n***********************************************\n");
    if (level == 3) {
        report_printf("%s", fsid2str(1848));
        Eq_node *lhs = US.cur_eq ? scom1(US.cur_eq) : nullptr;
        if (lhs) print_expression(st, lhs);
        report_printf("\n");
        return;
    }
    if (!US.cur_eq) {
        report_printf("%s\n", fsid2str(1847));
        return;
    }
    report_printf("%s\n", fsid2str(1846));
    print_expression(st, US.cur_eq);
    report_printf("\n");
    // The set lists a name used on both sides once, and orders the names by symbol index, not by
    // their place in the equation.
    std::set<uint32_t> names;
    collect_names(st, scom1(US.cur_eq), &names, 0);
    if (Eq_node *rhs = scom2(US.cur_eq)) collect_names(st, rhs, &names, 0);
    for (uint32_t s : names) {
        Unit_expr *u = _sym_units(st, s);
        report_printf("    %s : %s\n", symbol_name(st, s), u ? _format_unitsdesc(st, u) : "");
    }
}

// The arguments of INTEG, SAMPLE IF TRUE, ACTIVE INITIAL and the like: the
// list under the node, then the node's second operand.
std::vector<Eq_node *> special_args(Eq_node *x) {
    std::vector<Eq_node *> a;
    if (!x) return a;
    units_flatten(scom1(x), &a);
    if (Eq_node *last = scom2(x)) a.push_back(last);
    return a;
}

// A level's INTEG or SINTEG: the rate times the time units, which the
// initial value must match.
Unit_expr *integ_units(Block_slot st, Eq_node *rhs) {
    Eq_node *rate = scom1(rhs), *init = scom2(rhs);
    // SINTEG holds its initial value one level deeper than INTEG, as the first operand of the node
    // found here.
    if (init && rhs->kind == NK_SINTEG) init = scom1(init);
    if (!rate || !init) {
        units_error(st, 5, 1820);
        return nullptr;
    }
    Unit_expr *r = _get_units(st, rate);
    // A rate in Widget/Month with time units of Month gives Widget, which the initial value must
    // match. Each step runs only if the one before gave units, so a failed rate causes no second
    // message about the initial value.
    Unit_expr *u = r ? _units_mult(r, SS.time_units) : nullptr;
    Unit_expr *i = u ? _get_units(st, init) : nullptr;
    if (!i) return nullptr;
    if (_units_match(i, u, 1)) return u;
    units_error(st, 5, 1841);
    // Shows the rate's own units, before the multiplication by the time units.
    units_show(st, rate, r);
    units_show(st, init, i);
    return nullptr;
}

// SAMPLE IF TRUE: a condition with units, a value and an initial value
// that match.
Unit_expr *sampled_units(Block_slot st, Eq_node *rhs) {
    std::vector<Eq_node *> a = special_args(rhs);
    if (a.size() < 3) {
        units_error(st, 5, 1820);
        return nullptr;
    }
    // The condition only has to yield units; they are not compared with anything.
    Unit_expr *cond = _get_units(st, a[0]);
    Unit_expr *value = cond ? _get_units(st, a[1]) : nullptr;
    Unit_expr *init = value ? _get_units(st, a[2]) : nullptr;
    if (!init) return nullptr;
    if (_units_match(value, init, 1)) return value;
    units_error(st, 5, 1840, "SAMPLE IF TRUE");
    units_show(st, a[1], value);
    units_show(st, a[2], init);
    return nullptr;
}

// Two arguments that must match (ACTIVE INITIAL, SIMULTANEOUS and the
// other sampled forms); the first's units.
Unit_expr *pair_units(Block_slot st, Eq_node *rhs) {
    std::vector<Eq_node *> a = special_args(rhs);
    if (a.size() < 2) {
        units_error(st, 5, 1820);
        return nullptr;
    }
    Unit_expr *first = _get_units(st, a[0]);
    Unit_expr *second = first ? _get_units(st, a[1]) : nullptr;
    if (!second) return nullptr;
    if (_units_match(first, second, 1)) return first;
    units_error(st, 5, 1842);
    units_show(st, a[0], first);
    units_show(st, a[1], second);
    return nullptr;
}

}  // namespace

// The reference is to the live report, which the next units_check empties; copy it to keep it.
const Units_report &units_last_report() { return US.report; }

void units_error(Block_slot st, int level, int number, ...) {
    US.errors++;
    US.report.problems++;
    US.report.messages.push_back({level, number});
    Report_printer printer;
    // During a whole-model pass, a second problem in the same equation goes under the heading
    // already printed. Without a current equation, or outside such a pass, every problem gets its
    // own heading.
    if (US.printed_eq != US.cur_eq || !US.cur_eq || !US.reporting) {
        equation_heading(st, level);
        US.printed_eq = US.cur_eq;
    }
    if (level == 5 && US.cur_eq) report_printf("\n%s\n", fsid2str(1849));
    char text[256];
    va_list ap;
    va_start(ap, number);
    // With number 0 the format is a bare "%s", so the caller must pass one string, as units_check
    // does with the variable's name. A result of 256 characters or more is cut to 255 and also
    // raises message 1850.
    int n = vsnprintf(text, sizeof text, number ? fsid2str(number) : "%s", ap);
    va_end(ap);
    report_printf("%s\n", text);
    if (n >= (int)sizeof text) v_error(10, "%s", fsid2str(1850));
}

void units_show(Block_slot st, const Eq_node *node, Unit_expr *units) {
    Report_printer printer;
    report_printf("    ");
    if (node) print_expression(st, node);
    // any_units is recognised by its address, so it has to be passed on as the same object, not as
    // a copy.
    report_printf(" : %s\n", units ? (units == SS.any_units ? "(any units)" : _format_unitsdesc(st, units)) : "");
}

void units_show_label(Block_slot st, int number, Unit_expr *units) {
    Report_printer printer;
    report_printf("  %s %s\n", fsid2str(number), units ? _format_unitsdesc(st, units) : "");
}

void units_flatten(Eq_node *list, std::vector<Eq_node *> *out) {
    list = scom(list);
    if (!list || out->size() > 4096) return;
    if (list->kind == NK_COMMA || list->kind == NK_COMMA2) {
        // Only the left operand is unwound: ((a, b), c) gives a, b, c, while a right operand is
        // added as it stands.
        units_flatten(scom1(list), out);
        if (Eq_node *last = scom2(list)) out->push_back(last);
        return;
    }
    out->push_back(list);
}

Unit_expr *dimensionless_units() { return new_unit_expr(nullptr, 0, nullptr, 0); }

bool units_dimensionless(Unit_expr *u) {
    if (!u) return false;
    if (u == SS.any_units) return true;  // numbers are dimensionless in either mode
    // Works on u itself, so the caller's expression may come back reduced; Month/Month counts as
    // dimensionless once both parts cancel.
    _reduce_units(u, 1);
    return u->n_num == 0 && u->n_den == 0;
}

bool units_in_time(Unit_expr *u) { return u && _units_match(u, SS.time_units, 1) != nullptr; }

// A result of 0 does not by itself mean a mismatch: skipped kinds, a left side without declared
// units and problems inside the right side give 0 too. Problems inside the right side are reported
// even when units_out is given.
int _check_units(Block_slot st, Eq_node *tree, Unit_expr **units_out) {
    US.cur_eq = tree;
    if (units_out) *units_out = nullptr;
    Eq_node *e = scom(tree);
    if (!e || e->kind == 0 || e->kind == NK_A_FUNCTION_OF) return 0;
    Eq_node *lhs = scom1(e);
    if (lhs && lhs->kind == NK_EXCEPT) lhs = scom1(lhs);
    if (!lhs) return 0;
    US.cur_sym = lhs->child;
    // units_check has already done this for the whole pass; a single check has to do it itself.
    if (!US.reporting) _units_init(st, 1);
    units_table_ready();
    Eq_node *rhs = scom2(e);
    // US.errors is not reset here, so the check compares counts: 3 before and 4 after means this
    // right side had a problem, even if a rule still returned units.
    int before = US.errors;
    Unit_expr *u = nullptr;
    switch (e->kind) {
    case NK_DATA: case NK_DATA_CALL: case NK_CONSTANT: case NK_CONSTANT_EVAL:
    case NK_TEST_INPUT: case NK_CONDITION: case NK_LOOKUP:
        return 0;
    case NK_LEVEL:
        if (rhs && (rhs->kind == NK_INTEG || rhs->kind == NK_SINTEG)) u = integ_units(st, rhs);
        else if (rhs && rhs->kind == NK_SAMPLE_IF_TRUE) u = sampled_units(st, rhs);
        else u = stock_like_units(st, rhs);
        break;
    case NK_SAMPLED:
        u = rhs && rhs->kind == NK_SAMPLE_IF_TRUE ? sampled_units(st, rhs) : pair_units(st, rhs);
        break;
    case NK_AUX:
        if (rhs && rhs->kind == NK_DCALL_AUX) u = stock_like_units(st, rhs);
        else if (rhs && (rhs->kind == NK_ACTIVE_INITIAL || rhs->kind == NK_SIMULTANEOUS)) u = pair_units(st, rhs);
        else u = _get_units(st, rhs);
        break;
    case NK_DATA_EQ: case NK_VECTOR_ASSIGN: case NK_TIME_BASE: case NK_GAME: case NK_INITIAL: case NK_REINITIAL:
        u = _get_units(st, rhs);
        break;
    default:
        v_error(10, fsid2str(1843), (int)e->kind);
        return 0;
    }
    if (US.errors != before || !u) return 0;
    // Stored before the comparison, so the caller gets the units even when they differ from the
    // declared ones.
    if (units_out) *units_out = u;
    Unit_expr *declared = _sym_units(st, US.cur_sym);
    if (!declared) return 0;
    if (_units_match(u, declared, 1)) return 1;
    if (!units_out) {
        units_error(st, 5, 1844);
        units_show(st, lhs, _sym_units(st, US.cur_sym));
        units_show(st, rhs, u);
    }
    return 0;
}

void units_check(void *) {
    Block_slot st = (Block_slot)GV.model;
    US.report = Units_report();
    US.errors = 0;
    US.printed_eq = nullptr;
    if (!st || !*st) return;
    // A model without equivalences of its own takes those of the settings.
    Model_extension *ext = st_extension(st);
    if (ext && !ext->units_equivs) read_units_equiv(ext, nullptr, 0, nullptr);
    _units_init(st, 1);
    units_table_ready();
    US.reporting = 1;
    uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++) {
        uint32_t s = sorted[i];
        if (!st_valid_symbol(st, s) || s == GV.time_base) continue;
        uint8_t type = symbol_at(st, s)->type;
        bool checked = type == SYM_AUX || type == SYM_LEVEL || type == SYM_INITIAL || type == SYM_TIME_BASE ||
                       type == SYM_DATA || type == SYM_DATA_CALL;
        // These types only need declared units; their equations are not checked.
        bool listed = type == SYM_CONSTANT || type == SYM_CONSTANT_EQ || type == SYM_LOOKUP || type == SYM_SERIES ||
                      type == SYM_DATA_EQ;
        if (!checked && !listed) continue;
        // Clears the previous symbol's equation, so that a missing-units problem gets the heading
        // without an equation.
        US.cur_eq = nullptr;
        if (!_sym_units(st, s)) {
            units_error(st, 5, 0, _varformat(st, s, 0));
            continue;
        }
        if (!checked) continue;
        // Bounds the walk at 1,048,576 records, so a chain that loops back on itself still ends.
        uint32_t guard = 1u << 20;
        for (uint32_t rec = symbol_at(st, s)->first_eq; rec && guard--;) {
            Eq_record *r = eq_record_at(st, rec);
            if (!r) break;
            _check_units(st, eq_nodes(r), nullptr);
            rec = r->next;
            // No units of the equation just checked are used past this point; the loop carries on
            // with the record index alone.
            if (GV.busy_count == 0) _scr_clear();
        }
    }
    US.cur_eq = nullptr;
    // Later single checks must do their own set-up again, which they skip while this is set.
    US.reporting = 0;
    if (US.errors == 0) v_error(6, "%s", fsid2str(1795));
    else v_error(8, "%s", fsid2str(1796));
}
