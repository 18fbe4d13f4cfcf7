// Units of stock-like right sides: the delay-type functions of levels and
// auxiliaries and the DELAY MATERIAL, DELAY INFORMATION and DELAY FIXED
// forms. Each argument plays a role (input, delay time, initial value, a
// stock-like quantity, ...) that fixes what its units must be.
#include <string>

#include "model/analysis/units_check_internal.h"
#include "runtime/globals.h"

namespace {

// Argument positions of each role; -1 when the function has none.
struct Roles {
    // Positions count from 0 across the whole argument list. A position that has no role, such as
    // 2 for id 133, is not looked at by check_roles.
    int input = -1, input_like = -1, delay_time = -1, delay_time2 = -1, initial = -1, initial2 = -1;
    int rate = -1, pair_first = -1, pair_second = -1, rate_of_pair = -1, dimensionless = -1;
    // Each of these, divided by time, must match the initial value's units, or the input's when
    // the function has no initial value.
    std::vector<int> stock_like;
    // The result is the input's units multiplied by time instead of the input's units themselves.
    bool times_time = false;
};

// Ids 159 to 162 also land in the default row, but own_rules handles them and these roles go
// unused.
Roles roles_of(uint32_t id) {
    Roles r;
    switch (id) {
    case 130:
        r.input = 0, r.delay_time = 1, r.initial = 2, r.initial2 = 3;
        break;
    case 133:
        r.input = 0, r.input_like = 1, r.stock_like = {3}, r.delay_time = 4, r.times_time = true;
        break;
    case 134:
        r.input = 0, r.input_like = 1, r.pair_first = 2, r.rate_of_pair = 3, r.stock_like = {6};
        r.pair_second = 7, r.delay_time = 8, r.times_time = true;
        break;
    case 135:
    case 145:
        r.dimensionless = 3, r.input = 0, r.delay_time = 1, r.initial = 2;
        break;
    case 136:
        r.input = 1, r.delay_time = 2, r.initial = 3, r.rate_of_pair = 4;
        break;
    case 154:
        r.input = 0, r.delay_time = 1, r.rate = 2, r.stock_like = {4};
        break;
    case 157:
        // Two delay times alternate with three stock-like values here, so both positions 2 and 4
        // must be in time units.
        r.input = 0, r.stock_like = {1, 3, 5}, r.delay_time = 2, r.delay_time2 = 4;
        break;
    default:
        r.input = 0, r.delay_time = 1, r.initial = 2;
        break;
    }
    return r;
}

// One check of one right side. Units are derived on first use and kept, and the first failure
// silences later calls to fail, so a single mistake does not set off a chain of messages.
struct Stock_check {
    Block_slot st;
    std::vector<Eq_node *> args;
    std::vector<Unit_expr *> units;
    bool failed = false;

    // Gives null without setting failed when the position is absent, but sets failed when the
    // argument exists and its units can't be derived. Callers must test for null in both cases.
    Unit_expr *U(int i) {
        if (i < 0 || i >= (int)args.size() || !args[(size_t)i]) return nullptr;
        if (!units[(size_t)i]) units[(size_t)i] = _get_units(st, args[(size_t)i]);
        if (!units[(size_t)i]) failed = true;
        return units[(size_t)i];
    }
    // Positions a and b index args directly, so a must be valid or negative, and likewise b.
    // Returning null lets a caller report and leave in one statement.
    Unit_expr *fail(int number, int a, int b = -1) {
        if (!failed) {
            units_error(st, 5, number);
            if (a >= 0) units_show(st, args[(size_t)a], units[(size_t)a]);
            if (b >= 0) units_show(st, args[(size_t)b], units[(size_t)b]);
        }
        failed = true;
        return nullptr;
    }
    bool is_time(int i) { return U(i) && units_in_time(U(i)); }
    // Null on either side counts as a mismatch, so a caller that goes on to fail after an
    // underivable argument adds no second message.
    bool same(Unit_expr *a, Unit_expr *b) { return a && b && _units_match(a, b, 1) != nullptr; }
    // The any_units marker is recognised by pointer and passed through undivided, so it stays a
    // wildcard in later comparisons.
    Unit_expr *per_time(Unit_expr *u) { return u == SS.any_units ? u : _units_divide(u, SS.time_units); }
};

// The function-specific rules of the financial functions (ids 159 to 162).
Unit_expr *own_rules(Stock_check &c, uint32_t id) {
    // The message gets i + 1 because positions count from 0 here and from 1 for the reader. If
    // deriving the units already failed, nothing more is reported.
    auto time_arg = [&](int i) {
        if (c.is_time(i)) return true;
        if (!c.failed) {
            units_error(c.st, 5, 1799, i + 1, "");
            units_show(c.st, c.args[(size_t)i], c.units[(size_t)i]);
        }
        c.failed = true;
        return false;
    };
    auto dmnl_arg = [&](int i) {
        if (c.U(i) && units_dimensionless(c.U(i))) return true;
        if (!c.failed) {
            units_error(c.st, 5, 1797, i + 1, "");
            units_show(c.st, c.args[(size_t)i], c.units[(size_t)i]);
        }
        c.failed = true;
        return false;
    };
    switch (id) {
    case 159:
        if (!time_arg(3)) return nullptr;
        if (!c.U(0) || !c.U(2)) return nullptr;
        // With time in months and argument 0 in widgets/month, the product is widgets, which
        // argument 2 must match. The result is then argument 1's units per month.
        if (!c.same(_units_mult(c.U(0), SS.time_units), c.U(2))) return c.fail(1805, 2, 0);
        return c.U(1) ? c.per_time(c.U(1)) : nullptr;
    case 160:
        if (!time_arg(4) || !time_arg(3) || !dmnl_arg(1)) return nullptr;
        if (!c.U(0) || !c.U(2)) return nullptr;
        if (!c.same(c.U(2), _units_mult(c.U(0), SS.time_units))) return c.fail(1805, 2, 0);
        return c.U(0);
    case 161:
        // Argument 2 only needs derivable units; they are not compared with anything.
        if (!time_arg(1) || !c.U(2)) return nullptr;
        if (!c.same(c.U(0), c.U(3))) return c.fail(1806, 0, 3);
        return c.U(0);
    default:  // 162
        if (!dmnl_arg(4) || !time_arg(3)) return nullptr;
        if (!c.U(1) || !c.U(2)) return nullptr;
        // The reverse of the test for 159: argument 2 in widgets makes argument 1 widgets/month.
        // The result multiplies argument 0 by time.
        if (!c.same(c.U(1), c.per_time(c.U(2)))) return c.fail(1804, 1, 2);
        return c.U(0) ? _units_mult(c.U(0), SS.time_units) : nullptr;
    }
}

Unit_expr *check_roles(Stock_check &c, const Roles &r, uint32_t id) {
    if (r.dimensionless >= 0) {
        Unit_expr *u = c.U(r.dimensionless);
        if (!u) return nullptr;
        if (!units_dimensionless(u)) return c.fail(1803, r.dimensionless);
    }
    // 1. The delay time.
    int dt = r.delay_time;
    // Moves on to the second delay time only once the first has passed; otherwise dt stays on the
    // first and the test below reports it. For id 157, position 2 is tested here and position 4
    // below.
    if (r.delay_time2 >= 0 && c.is_time(dt)) dt = r.delay_time2;
    if (dt >= 0) {
        Unit_expr *u = c.U(dt);
        if (!u) return nullptr;
        if (!units_in_time(u)) {
            c.fail(1807, dt);
            units_show_label(c.st, 1808, SS.time_units);
            return nullptr;
        }
    }
    Unit_expr *one_per_time = _units_divide(dimensionless_units(), SS.time_units);
    // 2. A rate: one over time.
    if (r.rate >= 0) {
        if (!c.U(r.rate)) return nullptr;
        if (!c.same(c.U(r.rate), one_per_time)) {
            c.fail(1809, r.rate);
            units_show_label(c.st, 1808, one_per_time);
            return nullptr;
        }
    }
    Unit_expr *input = c.U(r.input);
    if (!input) return nullptr;
    // 3. Input-like arguments match the input.
    if (r.input_like >= 0 && !c.same(c.U(r.input_like), input)) return c.fail(1810, r.input_like, r.input);
    // Null from here on means the function has no initial value, because an initial value without
    // units returns at once.
    Unit_expr *initial = r.initial >= 0 ? c.U(r.initial) : nullptr;
    if (r.initial >= 0 && !initial) return nullptr;
    // 4. Stock-like arguments: per time, they are in the initial's units.
    for (int s : r.stock_like) {
        Unit_expr *u = c.U(s);
        if (!u) return nullptr;
        Unit_expr *want = initial ? initial : input;
        if (!c.same(c.per_time(u), want)) {
            // Shows the argument that set the expected units, then the stock-like units that
            // disagreed with them.
            c.fail(1810, r.initial >= 0 ? r.initial : r.input);
            units_show_label(c.st, 1811, u);
            return nullptr;
        }
    }
    // 5. Input and initial values agree.
    if (initial && !c.same(input, initial)) return c.fail(1810, r.input, r.initial);
    if (r.initial2 >= 0) {
        Unit_expr *second = c.U(r.initial2);
        if (!second) return nullptr;
        if (!c.same(second, input)) return c.fail(1810, r.input, r.initial2);
    }
    // 6. A pair matches.
    if (r.pair_first >= 0 && !c.same(c.U(r.pair_first), c.U(r.pair_second)))
        return c.fail(1812, r.pair_first, r.pair_second);
    // 7. The rate of a pair: the pair's units per time.
    if (r.rate_of_pair >= 0) {
        // Id 134 has a pair, so a pair in widgets needs widgets/month at position 3. Id 136 has
        // none, so its position 4 must be plain one over time.
        Unit_expr *want = r.pair_first >= 0 && c.U(r.pair_first) ? c.per_time(c.U(r.pair_first)) : one_per_time;
        if (!c.U(r.rate_of_pair)) return nullptr;
        if (!c.same(c.U(r.rate_of_pair), want)) {
            c.fail(1813, r.rate_of_pair);
            units_show_label(c.st, 1814, want);
            return nullptr;
        }
    }
    (void)id;
    // With an initial value the result is what _units_match returns for the two, not simply the
    // input's units.
    Unit_expr *result = initial ? _units_match(input, initial, 1) : input;
    // An input in widgets/month thus gives widgets for ids 133 and 134.
    if (result && r.times_time) result = _units_mult(result, SS.time_units);
    return result;
}

}  // namespace

Unit_expr *stock_like_units(Block_slot st, Eq_node *rhs) {
    rhs = scom(rhs);
    if (!rhs) return nullptr;
    Stock_check c{st, {}, {}};
    Roles roles;
    uint32_t id = 0;
    if (rhs->kind == NK_DCALL_LEVEL || rhs->kind == NK_DCALL_AUX) {
        uint32_t f = rhs->child;
        if (!st_valid_symbol(st, f)) return nullptr;
        const Symbol_record *fs = symbol_at(st, f);
        // The function symbol's value_off serves as the id that selects the roles and rules.
        id = fs->value_off;
        Eq_node *pair = scom2(rhs);
        if (pair) {
            // Both lists go into one vector, so role positions run on from the first list into the
            // second.
            units_flatten(scom1(pair), &c.args);
            units_flatten(scom2(pair), &c.args);
        }
        uint64_t n = (uint64_t)fs->value_a + fs->attr_list;
        // The count must agree before any role position is used, since the roles assume the full
        // argument list.
        if (c.args.size() != n) {
            units_error(st, 5, 1802);
            return nullptr;
        }
        roles = roles_of(id);
    } else if (rhs->kind == NK_DELAY_MATERIAL || rhs->kind == NK_DELAY_INFORMATION || rhs->kind == NK_DELAY_FIXED) {
        Eq_node *a = scom1(rhs), *b = scom2(rhs);
        Eq_node *input = a ? scom1(a) : nullptr;
        Eq_node *delay, *initial, *initial2 = nullptr;
        // DELAY FIXED keeps delay and initial value together under the second child; the other two
        // forms keep the delay beside the input under the first.
        if (rhs->kind == NK_DELAY_FIXED) {
            delay = b ? scom1(b) : nullptr;
            initial = b ? scom2(b) : nullptr;
        } else {
            delay = a ? scom2(a) : nullptr;
            initial = b ? scom1(b) : nullptr;
            if (rhs->kind == NK_DELAY_MATERIAL) initial2 = b ? scom2(b) : nullptr;
        }
        if (!input || !delay || !initial || (rhs->kind == NK_DELAY_MATERIAL && !initial2)) {
            units_error(st, 5, 1820);
            return nullptr;
        }
        // The same order as the default row of roles_of, or as id 130 when a second initial value
        // follows.
        c.args = {input, delay, initial};
        roles.input = 0, roles.delay_time = 1, roles.initial = 2;
        if (initial2) {
            c.args.push_back(initial2);
            roles.initial2 = 3;
        }
    } else {
        return _get_units(st, rhs);
    }
    // Must come after args is complete and before the first call of U, which indexes units by
    // argument position. Null marks units not derived yet.
    c.units.assign(c.args.size(), nullptr);
    // The DELAY forms leave id at 0, so they go to check_roles.
    Unit_expr *u = id >= 159 && id <= 162 ? own_rules(c, id) : check_roles(c, roles, id);
    return c.failed ? nullptr : u;
}
