// Units of expressions: each operator's rule, powers, lookups, and the
// units rules of the built-in functions (numbered 0 to 40), with the table
// that gives each built-in function of this system its rule.
#include <math.h>
#include <string.h>

#include <string>

#include "model/analysis/units_check_internal.h"
#include "model/store/function_table.h"
#include "model/text/eq_output.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// Built-in functions whose units rule is not 6 (nothing checked, any
// units). Rule numbers as the check defines them.
struct Rule_row {
    const char *name;
    int rule;
};
// Names are compared with strcmp against the function table's own spelling; a name that differs in
// case or spacing falls back to rule 6. The first matching row counts.
const Rule_row rule_rows[] = {
    {"ABS", 15},          {"INTEGER", 15},        {"ARCCOS", 0},        {"ARCSIN", 0},
    {"ARCTAN", 0},        {"COS", 0},             {"COSH", 0},          {"EXP", 0},
    {"GAMMA LN", 0},      {"LN", 0},              {"LOG", 0},           {"SIN", 0},
    {"SINH", 0},          {"TAN", 0},             {"TANH", 0},          {"MAX", 1},
    {"MIN", 1},           {"MODULO", 1},          {"QUANTUM", 1},       {"SQRT", 19},
    {"IF THEN ELSE", 3},  {"XIDZ", 4},            {"ZIDZ", 5},          {"X IF MISSING", 1},
    {"LOOKUP BACKWARD", 15}, {"LOOKUP EXTRAPOLATE", 15}, {"LOOKUP FORWARD", 15},
    {"PULSE", 2},         {"PULSE TRAIN", 2},     {"RAMP", 16},         {"STEP", 8},
    {"GET DATA AT TIME", 8}, {"GET DATA BETWEEN TIMES", 15}, {"GET DATA FIRST TIME", 25},
    {"GET DATA LAST TIME", 25}, {"GET DATA MIN", 8}, {"GET DATA MAX", 8}, {"GET DATA MEAN", 8},
    {"GET DATA STDV", 8}, {"GET DATA MEDIAN", 8}, {"QUEUE OLDEST AGE", 25}, {"QUEUE MEAN AGE", 25},
    {"VECTOR ELM MAP", 9}, {"VECTOR REORDER", 15},
};

Unit_expr *any() { return SS.any_units; }

// The node's argument at position i, reported missing when absent.
Eq_node *arg(Block_slot st, const std::vector<Eq_node *> &a, size_t i) {
    // Argument positions have no gaps, so asking for the highest one a rule needs proves that the
    // lower ones exist too; the rules call this as a minimum-count test.
    if (i < a.size()) return a[i];
    units_error(st, 5, 1820);
    return nullptr;
}

// One call under check. call_units fills args and sizes units and done to match before a rule
// runs. A failure sticks, and U answers null from there on, so that one problem does not set off a
// chain of messages.
struct Call {
    Block_slot st;
    Eq_node *node;
    const char *name;
    std::vector<Eq_node *> args;
    std::vector<Unit_expr *> units;  // computed on demand
    std::vector<uint8_t> done;
    bool failed = false;

    // Computes once and hands out the same pointer each time. A match may reduce the expression in
    // place, so callers see the reduced form afterwards.
    Unit_expr *U(size_t i) {
        if (failed || i >= args.size()) return nullptr;
        if (!done[i]) {
            units[i] = _get_units(st, args[i]);
            done[i] = 1;
            if (!units[i]) failed = true;
        }
        return units[i];
    }
    // A failed rule: the message, the arguments concerned, null.
    Unit_expr *fail(int number, std::initializer_list<size_t> shown) {
        units_error(st, 5, number, name);
        // units is read directly, so each argument in shown must have gone through U already.
        for (size_t i : shown) units_show(st, args[i], units[i]);
        failed = true;
        return nullptr;
    }
    // Argument i must pass test, else message number with its position
    // (from 1) and the function's name.
    bool require(size_t i, bool (*test)(Unit_expr *), int number) {
        Unit_expr *u = U(i);
        if (!u) return false;
        if (test(u)) return true;
        units_error(st, 5, number, (int)i + 1, name);
        units_show(st, args[i], u);
        failed = true;
        return false;
    }
    bool dmnl(size_t i) { return require(i, units_dimensionless, 1797); }
    bool match(size_t a, size_t b, int number) {
        Unit_expr *x = U(a), *y = U(b);
        if (!x || !y) return false;
        if (_units_match(x, y, 1)) return true;
        fail(number, {a, b});
        return false;
    }
};

// Rules 17, 20-24, 29, 34: a result from the first two arguments and the
// marked arguments from the fourth to the sixth matching it.
Unit_expr *matched_group(Call &c, int rule) {
    size_t n = c.args.size();
    if (n < 2) {
        for (size_t i = 0; i < n; i++)
            if (!c.dmnl(i)) return nullptr;
        return any();
    }
    Unit_expr *r;
    // Rule 34 takes its result from the second argument without comparing it with the first; the
    // other rules need the two to match and keep the one with definite units.
    if (rule == 34) {
        r = c.U(1);
    } else {
        if (!c.match(0, 1, 1823)) return nullptr;
        r = c.U(0) == any() ? c.U(1) : c.U(0);
    }
    if (!r) return nullptr;
    // Rule 17 falls to the default and has no marked positions. For rule 29 with six arguments,
    // the fourth and fifth must match r, while the third and sixth must be dimensionless.
    auto marked = [rule](size_t pos) {  // pos counted from 1
        switch (rule) {
        case 20: case 34: return pos == 3 || pos == 4;
        case 21: return pos == 3;
        case 22: return pos == 4;
        case 23: return pos == 5;
        case 24: return pos >= 3 && pos <= 5;
        case 29: return pos == 4 || pos == 5;
        default: return false;
        }
    };
    for (size_t i = 2; i < n && !c.failed; i++) {
        Unit_expr *u = c.U(i);
        if (!u) return nullptr;
        if (marked(i + 1)) {
            if (!_units_match(u, r, 1)) {
                units_error(c.st, 5, 1824, (int)i + 1, c.name);
                units_show(c.st, c.args[i], u);
                return nullptr;
            }
        } else if (!units_dimensionless(u)) {
            // Reported; the result stands.
            units_error(c.st, 5, 1797, (int)i + 1, c.name);
            units_show(c.st, c.args[i], u);
        }
    }
    return r;
}

Unit_expr *attrib_units(Block_slot st, Eq_node *node);

// Carries out one units rule on a call whose arguments' units are already computed, and returns
// the units of the result, or null after a failure. Returning any() lets the result match whatever
// surrounds it, outside strict mode.
Unit_expr *apply_rule(Call &c, int rule) {
    size_t n = c.args.size();
    Block_slot st = c.st;
    switch (rule) {
    case 0:
        for (size_t i = 0; i < n; i++)
            if (!c.dmnl(i)) return nullptr;
        return any();
    case 1: {
        Unit_expr *r = n ? c.U(0) : any();
        // Neighbours are compared in turn, and r moves to the latest argument with definite units.
        // For MAX(0, x) with x in Widget, outside strict mode, the number matches as any units and
        // the result is Widget.
        for (size_t i = 1; i < n && r; i++) {
            if (!c.match(i - 1, i, 1826)) return nullptr;
            if (c.U(i) != any()) r = c.U(i);
        }
        return r;
    }
    case 2:
    case 12: {
        // Rule 12 exempts its last argument from the time check and returns that argument's units;
        // rule 2 checks them all and returns any units.
        size_t last = rule == 12 && n ? n - 1 : n;
        for (size_t i = 0; i < last; i++) {
            Unit_expr *u = c.U(i);
            if (!u) return nullptr;
            if (!units_in_time(u)) {
                units_error(st, 5, 1827, c.name);
                units_show(st, c.args[i], u);
                units_show_label(st, 1828, SS.time_units);
                return nullptr;
            }
        }
        return rule == 2 ? any() : (n ? c.U(n - 1) : any());
    }
    case 3:
        if (!arg(st, c.args, 2)) return nullptr;
        // The condition's units matter in strict mode only; otherwise just the two branches are
        // compared.
        if (SS.strict_units && c.U(0) && !units_dimensionless(c.U(0))) return c.fail(1829, {0});
        if (!c.match(1, 2, 1830)) return nullptr;
        return c.U(1) == any() ? c.U(2) : c.U(1);
    case 4: {
        if (!arg(st, c.args, 2)) return nullptr;
        // With the first argument in Widget and the second in Month, the third must match
        // Widget/Month.
        Unit_expr *q = c.U(0) && c.U(1) ? _units_divide(c.U(0), c.U(1)) : nullptr;
        if (!q || !c.U(2)) return nullptr;
        if (!_units_match(c.U(2), q, 1)) return c.fail(1831, {0, 1, 2});
        return q;
    }
    case 5:
        if (!arg(st, c.args, 1)) return nullptr;
        return c.U(0) && c.U(1) ? _units_divide(c.U(0), c.U(1)) : nullptr;
    case 6: case 14: case 32:
        return any();
    case 7: {
        if (!arg(st, c.args, 1)) return nullptr;
        // The first argument must be the second accumulated over time: a second argument in
        // Widget/Month and time in Month ask for Widget.
        Unit_expr *want = c.U(1) ? _units_mult(c.U(1), SS.time_units) : nullptr;
        if (!want || !c.U(0)) return nullptr;
        if (!_units_match(c.U(0), want, 1)) {
            units_error(st, 5, 1835, c.name);
            units_show(st, c.args[0], c.U(0));
            units_show_label(st, 1833, want);
            return nullptr;
        }
        return c.U(0);
    }
    case 8:
    case 16:
    case 30: {
        // Rules 8 and 16 want time units from the second argument on; rule 30 looks at the second
        // alone.
        size_t last = rule == 30 ? (n > 2 ? 2 : n) : n;
        for (size_t i = 1; i < last; i++) {
            Unit_expr *u = c.U(i);
            if (!u) return nullptr;
            if (!units_in_time(u)) {
                units_error(st, 5, 1834, c.name, (int)i);
                units_show(st, c.args[i], u);
                units_show_label(st, 1833, SS.time_units);
                return nullptr;
            }
        }
        Unit_expr *u0 = n ? c.U(0) : any();
        if (!u0) return nullptr;
        // A slope in Widget/Month with time in Month gives Widget. Any units are passed on as they
        // are, since multiplying them would give plain time units.
        if (rule == 16 && u0 != any()) return _units_mult(u0, SS.time_units);
        return u0;
    }
    case 9: case 33:
        for (size_t i = 1; i < n; i++)
            if (!c.dmnl(i)) return nullptr;
        return n ? c.U(0) : any();
    case 10:
        if (!arg(st, c.args, 4)) return nullptr;
        if (!c.match(0, 4, 1839)) return nullptr;
        for (size_t i = 1; i <= 3; i++)  // the second to the fourth
            if (!c.dmnl(i)) return nullptr;
        return any();
    case 11:
        if (!arg(st, c.args, 2)) return nullptr;
        if (!c.match(1, 2, 1830)) return nullptr;
        return c.U(0) ? _units_mult(c.U(0), c.U(1)) : nullptr;
    case 13: {
        Unit_expr *u0 = n ? c.U(0) : any();
        for (size_t i = 1; i < n && u0; i++) {
            Unit_expr *u = c.U(i);
            if (!u) return nullptr;
            // Units on a later argument are only reported, with 3 instead of the 5 used by the
            // other rules, and only at quiet level 0; the result stands.
            if (EV.quiet_level == 0 && !units_dimensionless(u)) {
                units_error(st, 3, 1821, (int)i + 1, c.name);
                units_show(st, c.args[i], u);
            }
        }
        return u0;
    }
    case 15: case 18:
        return n ? c.U(0) : (units_error(st, 5, 1820), nullptr);
    case 17: case 20: case 21: case 22: case 23: case 24: case 29: case 34:
        return matched_group(c, rule);
    case 19: {
        if (!n) return units_error(st, 5, 1820), nullptr;
        Unit_expr *u = c.U(0);
        if (!u) return nullptr;
        if (u == any()) return u;
        // _units_sqrt halves in place, while u is the cached expression that fail still has to
        // show, so the root is taken from a copy.
        Unit_expr *copy = new_unit_expr(u->num, u->n_num, u->den, u->n_den);
        if (Unit_expr *r = _units_sqrt(copy)) return r;
        return c.fail(1825, {0});
    }
    case 25:
        return SS.time_units;
    case 26:
        return n ? attrib_units(st, c.args[0]) : nullptr;
    case 27:
    case 28: {
        if (!n) return units_error(st, 5, 1820), nullptr;
        Unit_expr *a = attrib_units(st, c.args[0]);
        // Rule 28 expects the later arguments in the attribute's units times the first argument's
        // units, rule 27 in the attribute's units alone. Null attribute units skip the loop, and
        // the first argument's units are returned without a comparison.
        if (a && rule == 28) a = c.U(0) ? _units_mult(a, c.U(0)) : nullptr;
        for (size_t i = 1; a && i < n; i++) {
            Unit_expr *u = c.U(i);
            if (!u) return nullptr;
            if (!_units_match(u, a, 1)) {
                units_error(st, 5, 1832, c.name, (int)i);
                units_show(st, c.args[i], u);
                units_show_label(st, 1833, a);
                return nullptr;
            }
        }
        return c.U(0);
    }
    case 31: {
        if (!arg(st, c.args, 1) || !c.U(0) || !c.U(1)) return nullptr;
        // A plain number counts as dimensionless here instead of matching everything: any units
        // are replaced, and the match runs without the wildcard.
        Unit_expr *x = c.U(0) == any() ? dimensionless_units() : c.U(0);
        Unit_expr *y = c.U(1) == any() ? dimensionless_units() : c.U(1);
        if (!_units_match(x, y, 0)) return c.fail(1822, {1});
        return any();
    }
    case 35:
    case 38: {
        // Index of the partner that must match the first argument: the third argument for rule 35,
        // the fourth for rule 38. The remaining arguments must be dimensionless.
        size_t other = rule == 35 ? 2 : 3;
        if (!arg(st, c.args, other)) return nullptr;
        if (!c.match(0, other, rule == 35 ? 1838 : 1837)) return nullptr;
        for (size_t i = 1; i < n; i++)
            if (i != other && !c.dmnl(i)) return nullptr;
        return c.U(0);
    }
    case 36:
        if (!arg(st, c.args, 3)) return nullptr;
        if (!c.match(0, 2, 1837) || !c.match(1, 3, 1836)) return nullptr;
        return c.U(1);
    case 37:
        if (!arg(st, c.args, 2)) return nullptr;
        if (!c.match(1, 2, 1836)) return nullptr;
        return c.U(0);
    case 39:
        if (!n) return any();
        if (!c.dmnl(n - 1)) return nullptr;
        // Neighbours from the third argument to the one before the last must match; the second is
        // not compared. With six arguments this compares the third with the fourth and the fourth
        // with the fifth.
        for (size_t i = 3; i + 1 < n; i++)
            if (!c.match(i - 1, i, 1826)) return nullptr;
        return c.U(0);
    case 40: {
        if (!arg(st, c.args, 2)) return nullptr;
        for (size_t i = 3; i < n; i++)
            if (!c.dmnl(i)) return nullptr;
        Unit_expr *p = c.U(0) && c.U(1) ? _units_mult(c.U(0), c.U(1)) : nullptr;
        if (!p || !c.U(2)) return nullptr;
        if (!_units_match(c.U(2), p, 1)) return c.fail(2615, {0, 1, 2});
        return p;
    }
    default:
        // function_units_rule yields 0 to 40, each with a case above, so this is reached only if a
        // new rule number is added without its case.
        v_error(10, "%s", "Got an unknown unit type inside a function");
        return any();
    }
}

// Units of the attribute argument of a queue-attribute function: from the
// equation that makes the variable a QUEUE ATTRIBUTED (function id 134),
// the units of the second child of the first child of its first argument.
Unit_expr *attrib_units(Block_slot st, Eq_node *node) {
    node = scom(node);
    if (!node || (node->kind != NK_NAME && node->kind != NK_SUBSCRIPTED) || !st_valid_symbol(st, node->child))
        return nullptr;
    // Bounds the walk to 65536 records, so that a chain of next links that loops still ends.
    uint32_t guard = 1u << 16;
    for (uint32_t rec = symbol_at(st, node->child)->first_eq; rec && guard--;) {
        Eq_record *r = eq_record_at(st, rec);
        if (!r) return nullptr;
        Eq_node *root = scom(eq_nodes(r));
        Eq_node *rhs = root ? scom2(root) : nullptr;
        bool level_call = root && root->kind == NK_LEVEL && rhs && rhs->kind == NK_DCALL_LEVEL;
        bool aux_call = root && root->kind == NK_AUX && rhs && rhs->kind == NK_DCALL_AUX;
        if ((level_call || aux_call) && st_valid_symbol(st, rhs->child) && symbol_at(st, rhs->child)->value_off == 134) {
            std::vector<Eq_node *> a;
            Eq_node *pair = scom2(rhs);
            if (pair) units_flatten(scom1(pair), &a);
            Eq_node *first = a.empty() ? nullptr : scom1(a[0]);
            Eq_node *second = first ? scom2(first) : nullptr;
            return second ? _get_units(st, second) : nullptr;
        }
        rec = r->next;
    }
    return nullptr;
}

// Units of a power: the exponent dimensionless, a whole or one-half
// numeric exponent for a base with units.
Unit_expr *power_units(Block_slot st, Eq_node *pow) {
    Eq_node *base = scom1(pow), *expo = scom2(pow);
    Unit_expr *b = _get_units(st, base);
    Unit_expr *x = b ? _get_units(st, expo) : nullptr;
    if (!x) return nullptr;
    bool base_dmnl = units_dimensionless(b);
    // An exponent with units is reported either way, but a dimensionless base still yields any
    // units, since a power of it stays dimensionless.
    if (!units_dimensionless(x)) {
        units_error(st, 5, 1818);
        units_show(st, expo, x);
        if (!base_dmnl) return nullptr;
    }
    if (base_dmnl) return any();
    Eq_node *e = scom(expo);
    auto refuse = [&](int number) -> Unit_expr * {
        units_error(st, 5, number);
        units_show(st, base, b);
        return nullptr;
    };
    // Units can be raised only to a power known at this point, so the exponent must be a number in
    // the equation and not a variable.
    if (!e || e->kind != NK_NUMBER) return refuse(1819);
    // The child word of a number node holds the bits of a float, not a symbol id.
    float v = __builtin_bit_cast(float, e->child);
    if (v == 0.5f) {
        Unit_expr *copy = new_unit_expr(b->num, b->n_num, b->den, b->n_den);
        Unit_expr *r = _units_sqrt(copy);
        return r ? r : refuse(1800);
    }
    // Whole exponents from 1 to 9: for 3, b is multiplied in twice, and for 1, b itself comes
    // back. Exponents such as 0, -1, 1.5 and 10 are refused.
    if (v > 0 && v < 10 && v == floorf(v)) {
        Unit_expr *r = b;
        for (int i = 1; i < (int)v; i++) r = _units_mult(r, b);
        return r;
    }
    return refuse(1801);
}

Unit_expr *call_units(Block_slot st, Eq_node *call) {
    uint32_t f = call->child;
    if (!st_valid_symbol(st, f) || (symbol_at(st, f)->type != FN_PLAIN && symbol_at(st, f)->type != FN_SELECT)) {
        v_error(10, "%s", "In function_check in units.c without a function");
        return nullptr;
    }
    Call c{st, call, nullptr, {}, {}, {}};
    // Kept in a local string because c.name points into it until the rule has finished.
    std::string name = _varformat(st, f, 0);
    c.name = name.c_str();
    units_flatten(scom2(call), &c.args);
    c.units.assign(c.args.size(), nullptr);
    c.done.assign(c.args.size(), 0);
    // Every argument's units first: a problem inside one ends the call.
    for (size_t i = 0; i < c.args.size(); i++)
        if (!c.U(i)) return nullptr;
    Unit_expr *r = apply_rule(c, function_units_rule(st, f));
    return c.failed ? nullptr : r;
}

}  // namespace

int function_units_rule(Block_slot st, uint32_t f) {
    if (!st_valid_symbol(st, f)) return 6;
    uint16_t call_kind;
    memcpy(&call_kind, symbol_at(st, f)->bytes_52, 2);
    // These three call kinds get rule 14, whatever rule is stored or listed for them.
    if (call_kind == 9 || call_kind == 11 || call_kind == 13) return 14;
    // A rule stored with the function symbol holds; this system's own
    // function symbols carry none and take theirs from the table below.
    uint32_t stored = symbol_at(st, f)->value_b;
    // A stored 0 means no rule, so rule 0 can come from the table only.
    if (stored >= 1 && stored <= 40) return (int)stored;
    const char *name = symbol_name(st, f);
    const Builtin_function *b = name ? builtin_function_by_name(name) : nullptr;
    if (!b) return 6;
    for (const Rule_row &row : rule_rows)
        if (strcmp(row.name, b->name) == 0) return row.rule;
    return 6;
}

// Works out the units of an equation node by recursion, reporting mismatches on the way. Null
// means that no units were found or that a problem was reported, and the callers here pass it up.
// The result may be the shared any-units or time expression, or an operand's own, so copy it
// before halving it or changing its ids.
Unit_expr *_get_units(Block_slot st, Eq_node *node) {
    node = scom(node);
    if (!node) {
        v_error(10, "%s", "Got a 0 node in get_units RLE");
        return nullptr;
    }
    uint16_t k = node->kind;
    // Constants have any units, so x + 1 is accepted for x in Widget outside strict mode.
    if (k == NK_NUMBER || k == NK_TEXT || k == NK_ELMCOUNT) return any();
    if (k > NODE_LAST_OPERAND_KIND) {
        v_error(10, "PROGRAM error - get_units unknown number node %d", (int)k);
        return nullptr;
    }
    switch (k) {
    case NK_CALL:
    case NK_SELECT:
        return call_units(st, node);
    case NK_VCALL: {
        Unit_expr *u = _get_units(st, scom2(node));
        // The reduction with this symbol needs a dimensionless argument; the others pass on the
        // units of theirs.
        if (u && node->child == GV.reduction_syms[1] && !units_dimensionless(u)) {
            units_error(st, 5, 1815);
            units_show(st, node, u);
            return nullptr;
        }
        return u;
    }
    case NK_NAME:
    case NK_SUBSCRIPTED:
        return _sym_units(st, node->child);
    case NK_MACRO_CALL:
    case NK_OWN_LOOPS:
        return model_header(st)->model_kind <= 2 ? nullptr : _sym_units(st, node->child);
    default:
        break;
    }
    if (k >= NODE_VALUE_KINDS) {
        v_error(10, "PROGRAM in get_units unknown name expression %d", (int)k);
        return nullptr;
    }
    switch (k) {
    case NK_LOOKUP_CALL:
    case NK_WITH_LOOKUP: {
        // The two kinds hold their children in opposite order: table first for NK_LOOKUP_CALL,
        // input first for NK_WITH_LOOKUP.
        Eq_node *lookup = k == NK_LOOKUP_CALL ? scom1(node) : scom2(node);
        Eq_node *input = k == NK_LOOKUP_CALL ? scom2(node) : scom1(node);
        Unit_expr *in = _get_units(st, input);
        if (!in) return nullptr;
        if (!units_dimensionless(in) && EV.quiet_level == 0) {
            std::string name = lookup ? _node2name(st, lookup) : "";
            units_error(st, 3, 1816, name.c_str());
            units_show(st, input, in);
        }
        Unit_expr *own = lookup ? _sym_units(st, lookup->child) : nullptr;
        return own ? own : any();
    }
    case NK_ADD:
    case NK_SUB:
    case NK_EQ:
    case NK_NE:
    case NK_LT: case NK_LE: case NK_GT: case NK_GE: {
        Unit_expr *a = _get_units(st, scom1(node));
        // The right side is skipped once the left has failed, so one bad operand gives no
        // follow-on mismatch message.
        Unit_expr *b = a ? _get_units(st, scom2(node)) : nullptr;
        if (!b) return nullptr;
        Unit_expr *m = _units_match(a, b, 1);
        if (!m) {
            units_error(st, 5, 1817);
            units_show(st, scom1(node), a);
            units_show(st, scom2(node), b);
            return nullptr;
        }
        // Sums and differences keep the matched units; comparisons yield a truth value, which
        // carries any units.
        return k == NK_ADD || k == NK_SUB ? m : any();
    }
    case NK_MUL:
    case NK_DIV: {
        Unit_expr *a = _get_units(st, scom1(node));
        Unit_expr *b = a ? _get_units(st, scom2(node)) : nullptr;
        if (!b) return nullptr;
        if (a == any() && k == NK_MUL) return b;
        // A constant over b must invert b's units: 1 / x with x in Month gives 1/Month. A product
        // with a constant on the left keeps b's units as they are.
        if (a == any()) return _units_divide(dimensionless_units(), b);
        return k == NK_MUL ? _units_mult(a, b) : _units_divide(a, b);
    }
    case NK_AND:
    case NK_OR: {
        Unit_expr *a = _get_units(st, scom1(node));
        return a && _get_units(st, scom2(node)) ? any() : nullptr;
    }
    case NK_NOT:
    case NK_PAREN:
    case NK_NEG:
        return _get_units(st, scom1(node));
    case NK_POW:
        return power_units(st, node);
    case NK_COMMA:
    case NK_COMMA2:
        v_error(10, "%s", "Inside a function in get_units - this should not happen");
        return nullptr;
    default:
        v_error(10, "Program error unknown 1-2 expression node %d", (int)k);
        return nullptr;
    }
}
