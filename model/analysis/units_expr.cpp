// Unit expressions and their algebra: the units of a symbol as a working
// expression of representative ids, reduction (dimensionless unit dropped,
// both sides sorted, common ids cancelled), comparison with the any-units
// wildcard, product, quotient and square root.
#include "model/analysis/units_expr.h"

#include <string.h>

#include "model/analysis/units_internal.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

// The units table: the time units, the any-units expression (no ids,
// recognised by its address) and the time units' id.
struct Units_table {
    // num and den share time_ids, which works because only num[0] is filled and n_den stays 0.
    Unit_expr time;
    Unit_expr any;
    uint32_t time_ids[4];
};

// Removes every occurrence of id from ids; returns the new count.
int drop_id(uint32_t *ids, int n, uint32_t id) {
    int w = 0;
    for (int r = 0; r < n; r++)
        if (ids[r] != id) ids[w++] = ids[r];
    return w;
}

Unit_expr *alloc_expr(int n_num, int n_den) {
    // One scratch block holds the header, then the numerator ids, then the denominator ids. A side
    // may shrink in place but cannot grow: added numerators would run into den.
    Unit_expr *e = (Unit_expr *)_scr_alloc((uint32_t)(sizeof(Unit_expr) + 4 * ((size_t)n_num + n_den)));
    e->num = (uint32_t *)(e + 1);
    e->den = e->num + n_num;
    e->n_num = n_num;
    e->n_den = n_den;
    return e;
}

// Copies n ids (an expression without ids may have no storage).
void copy_ids(uint32_t *to, const uint32_t *from, int n) {
    // memcpy must not get null pointers even for 0 bytes, and the any-units expression has null
    // arrays.
    if (n > 0) memcpy(to, from, 4 * (size_t)n);
}

bool same_ids(const uint32_t *a, const uint32_t *b, int n) {
    for (int i = 0; i < n; i++)
        if (a[i] != b[i]) return false;
    return true;
}

// Keeps one of each pair of equal neighbours; false when they do not pair.
bool halve(uint32_t *ids, int32_t *n) {
    if (*n % 2) return false;
    for (int i = 0; i < *n; i += 2)
        if (ids[i] != ids[i + 1]) return false;
    // Working in place is possible since the read position 2 * i is never behind the write
    // position i; sorted [2, 2, 5, 5] becomes [2, 5].
    for (int i = 0; i < *n / 2; i++) ids[i] = ids[2 * i];
    *n /= 2;
    return true;
}

}  // namespace

bool units_record_ids(Block_slot st, uint32_t index, const uint32_t **ids, int *n_num, int *n_den) {
    if (!st || !*st || index < EMPTY_UNITS) return false;
    Block_slot b = st_block(model_header(st)->units_recs);
    if (!b || !*b) return false;
    uint64_t cap = block_header(b)->capacity;
    if ((uint64_t)index + 2 > cap) return false;
    const Units_record *r = (const Units_record *)(*b + index);
    // The counts are read as signed 16-bit values, so a damaged one such as 0xFFFF becomes -1 and
    // is refused below.
    int16_t nn = (int16_t)r->n_num, nd = (int16_t)r->n_den;
    if (nn < 0 || nd < 0 || (uint64_t)index + 2 + nn + nd > cap) return false;
    *ids = (const uint32_t *)(r + 1);
    *n_num = nn;
    *n_den = nd;
    return true;
}

uint32_t unit_representative(Block_slot st, uint32_t id) {
    if (!st_valid_symbol(st, id)) return id;
    const Symbol_record *r = symbol_at(st, id);
    if (r->type != SYM_UNITS_NAME || !st_valid_symbol(st, r->units)) return id;
    // One step only, not a chain: _units_equate stores the representative directly in each member.
    return r->units;
}

void units_table_ready() {
    Units_table *t = (Units_table *)EV.units_table;
    if (!t) {
        t = (Units_table *)_handle_alloc(sizeof(Units_table));
        EV.units_table = t;
    }
    // The pointers are set on every call, but the time units' counts and ids are left alone, so
    // the call from _sym_units during a check does not lose what _units_init set up.
    t->time.num = t->time_ids;
    t->time.den = t->time_ids;
    t->any.num = t->any.den = nullptr;
    t->any.n_num = t->any.n_den = 0;
    SS.time_units = &t->time;
    SS.any_units = &t->any;
}

Unit_expr *new_unit_expr(const uint32_t *num, int n_num, const uint32_t *den, int n_den) {
    if (n_num < 0) n_num = 0;
    if (n_den < 0) n_den = 0;
    Unit_expr *e = alloc_expr(n_num, n_den);
    copy_ids(e->num, num, n_num);
    copy_ids(e->den, den, n_den);
    return e;
}

Unit_expr *_sym_units(Block_slot st, uint32_t symbol) {
    if (!st_valid_symbol(st, symbol)) return nullptr;
    const Symbol_record *r = symbol_at(st, symbol);
    if (!r->units) {
        if (r->type != SYM_ELEMENT && r->type != SYM_RANGE) return nullptr;
        units_table_ready();
        return SS.any_units;
    }
    const uint32_t *ids;
    int nn, nd;
    if (!units_record_ids(st, r->units, &ids, &nn, &nd)) return nullptr;
    // Copied before the representatives go in, so the model's record keeps its ids as written;
    // equivalent names then compare equal by id.
    Unit_expr *e = new_unit_expr(ids, nn, ids + nn, nd);
    for (int i = 0; i < nn; i++) e->num[i] = unit_representative(st, e->num[i]);
    for (int i = 0; i < nd; i++) e->den[i] = unit_representative(st, e->den[i]);
    return e;
}

void ind_sort(uint32_t *ids, int count) {
    // Shell sort: the gaps halve down to 1, for 5 ids 2 and then 1, and the last pass is a plain
    // insertion sort. Counts of 0 and 1 give no pass.
    for (int gap = count / 2; gap > 0; gap /= 2)
        for (int i = gap; i < count; i++) {
            uint32_t v = ids[i];
            int j = i;
            for (; j >= gap && ids[j - gap] > v; j -= gap) ids[j] = ids[j - gap];
            ids[j] = v;
        }
}

Unit_expr *_reduce_units(Unit_expr *e, int drop_dimensionless) {
    if (!e) return e;
    if (drop_dimensionless && SS.dmnl_unit) {
        e->n_num = drop_id(e->num, e->n_num, SS.dmnl_unit);
        e->n_den = drop_id(e->den, e->n_den, SS.dmnl_unit);
    }
    ind_sort(e->num, e->n_num);
    ind_sort(e->den, e->n_den);
    // One merge pass: an id on both sides goes from both, once per pair.
    int i = 0, j = 0, wn = 0, wd = 0;
    // The write positions never pass the read positions, so no copy is needed. Numerators [2, 2,
    // 3] over [2, 4] become [2, 3] over [4]: one 2 goes from each side and the second stays.
    while (i < e->n_num && j < e->n_den) {
        if (e->num[i] < e->den[j]) {
            e->num[wn++] = e->num[i++];
        } else if (e->num[i] > e->den[j]) {
            e->den[wd++] = e->den[j++];
        } else {
            i++;
            j++;
        }
    }
    while (i < e->n_num) e->num[wn++] = e->num[i++];
    while (j < e->n_den) e->den[wd++] = e->den[j++];
    e->n_num = wn;
    e->n_den = wd;
    return e;
}

Unit_expr *_units_match(Unit_expr *a, Unit_expr *b, int allow_any) {
    // In strict mode the any-units expression falls through and, having no ids, matches only units
    // that reduce to nothing.
    if (allow_any && !SS.strict_units && SS.any_units) {
        if (a == SS.any_units) return b;
        if (b == SS.any_units) return a;
    }
    if (!a || !b) return nullptr;
    // Both operands are changed even when they do not match; same_ids compares position by
    // position and relies on this sorting.
    _reduce_units(a, 1);
    _reduce_units(b, 1);
    if (a->n_num != b->n_num || a->n_den != b->n_den) return nullptr;
    if (!same_ids(a->num, b->num, a->n_num) || !same_ids(a->den, b->den, a->n_den)) return nullptr;
    return a;
}

Unit_expr *_units_mult(Unit_expr *a, Unit_expr *b) {
    if (!a || !b) return nullptr;
    // Returns a itself, not a copy, so a later change in place reaches a too. When only a is the
    // any-units expression it adds no ids, as if dimensionless.
    if (b == SS.any_units) return a;
    Unit_expr *e = alloc_expr(a->n_num + b->n_num, a->n_den + b->n_den);
    copy_ids(e->num, a->num, a->n_num);
    copy_ids(e->num + a->n_num, b->num, b->n_num);
    copy_ids(e->den, a->den, a->n_den);
    copy_ids(e->den + a->n_den, b->den, b->n_den);
    return _reduce_units(e, 1);
}

Unit_expr *_units_divide(Unit_expr *a, Unit_expr *b) {
    if (!a || !b) return nullptr;
    if (b == SS.any_units) return a;
    // Dividing adds b's ids to the opposite sides: m over m/s collects [m, s] over [m] and reduces
    // to s.
    Unit_expr *e = alloc_expr(a->n_num + b->n_den, a->n_den + b->n_num);
    copy_ids(e->num, a->num, a->n_num);
    copy_ids(e->num + a->n_num, b->den, b->n_den);
    copy_ids(e->den, a->den, a->n_den);
    copy_ids(e->den + a->n_den, b->num, b->n_num);
    return _reduce_units(e, 1);
}

Unit_expr *_units_sqrt(Unit_expr *e) {
    if (!e) return nullptr;
    _reduce_units(e, 1);
    // Dimensionless units are their own square root.
    if (e->n_num == 0 && e->n_den == 0) return e;
    // Both sides are checked before either is halved, so a null result leaves e reduced but not
    // halved. Callers that still need the old value pass a copy.
    if (e->n_num % 2 || e->n_den % 2) return nullptr;
    for (int i = 0; i < e->n_num; i += 2)
        if (e->num[i] != e->num[i + 1]) return nullptr;
    for (int i = 0; i < e->n_den; i += 2)
        if (e->den[i] != e->den[i + 1]) return nullptr;
    halve(e->num, &e->n_num);
    halve(e->den, &e->n_den);
    return e;
}
