// Maintenance of a table: removing marked equations and symbols, clearing
// flag bits, generating the members of a numbered range, and caching the
// indexes of the names that code generation and run set-up need.
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/utf8.h"

namespace {

// Frees the equation records of a chain. A damaged chain (a loop, an index
// outside the block) ends the walk.
void free_equations(Block_slot st, uint32_t first) {
    Block_slot eqs = st_block(model_header(st)->equations);
    if (!eqs || !*eqs) return;
    uint32_t capacity = block_header(eqs)->capacity;
    uint32_t guard = capacity / 4 + 1;
    for (uint32_t e = first; e && guard--;) {
        if (e < 7 || (uint64_t)e + 4 > capacity) return;
        uint32_t next = ((Eq_record *)(*eqs + e))->next;
        _cblk_free(eqs, e);
        e = next;
    }
}

uint32_t find_text(Block_slot st, const char *text) {
    if (!text) return 0;
    char *buf = _scr_alloc_strcpy(text);
    return _hfind(st, buf);
}

// Splits a name at its trailing digits: the prefix stays in name, the
// number goes to *number. False when there are no digits or the number
// does not fit an int.
bool split_number(char *name, int *number) {
    size_t len = strlen(name), i = len;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') i--;
    if (i == 0) i = 1;  // digits only: the first digit is the prefix
    if (i >= len) return false;
    long long v = 0;
    for (size_t k = i; k < len; k++) {
        v = v * 10 + (name[k] - '0');
        if (v > INT_MAX) return false;
    }
    *number = (int)v;
    name[i] = 0;
    return true;
}

}  // namespace

void _sym_clean(Block_slot st) {
    if (!st || !*st) return;
    Model_header *hd = model_header(st);
    hd->flags &= ~1u;
    uint32_t *sorted = st_sorted(st);
    Block_slot names = st_block(hd->names);
    for (uint32_t i = 0; sorted && i < hd->n_symbols; i++) {
        uint32_t idx = sorted[i];
        if (!st_valid_symbol(st, idx)) continue;
        Symbol_record *r = symbol_at(st, idx);
        if (r->flags & SF_DROP_EQUATIONS) {
            free_equations(st, r->first_eq);
            r->first_eq = 0;
        }
        if (r->type == SYM_FREE || (r->flags & SF_DELETE)) {
            if (r->name && st_name_ok(st, r->name)) _cblk_free(names, r->name);
            memset(r, 0, sizeof *r);
            r->type = SYM_FREE;
            hd->flags |= 1;
        }
    }
    _sort_sym(st);
    _rehash(st);
    hd = model_header(st);
    if (hd->model_kind == 3) hd->model_kind = 1;
}

void _clear_st_flag(Block_slot st, uint16_t bits) {
    if (!st || !*st) return;
    uint32_t *sorted = st_sorted(st);
    uint32_t n = model_header(st)->n_symbols;
    for (uint32_t i = 0; sorted && i < n; i++)
        if (st_valid_symbol(st, sorted[i])) symbol_at(st, sorted[i])->flags &= (uint16_t)~bits;
}

int _range_names(Block_slot st, uint32_t first, uint32_t last, uint32_t **out) {
    if (!st_valid_symbol(st, first) || !st_valid_symbol(st, last)) return 0;
    char *a = _scr_alloc_strcpy(symbol_name(st, first));
    char *b = _scr_alloc_strcpy(symbol_name(st, last));
    int na, nb;
    if (!split_number(a, &na) || !split_number(b, &nb)) return 0;
    if (str_nc_cmp(a, b) != 0 || nb <= na) return 0;
    int count = nb - na + 1;  // na >= 0, so this fits
    uint32_t *list = nullptr;
    if (out) {
        // A count beyond what a pool can give fails as an allocation, never
        // as a wrapped size.
        uint64_t bytes = (uint64_t)count * sizeof *list;
        list = (uint32_t *)_scr_alloc(bytes > UINT32_MAX ? UINT32_MAX : (uint32_t)bytes);
        list[0] = first;
        list[count - 1] = last;
        *out = list;
    }
    size_t room = strlen(a) + 16;
    for (int i = 1; i < count - 1; i++) {
        char *name = (char *)_scr_alloc((uint32_t)room);
        snprintf(name, room, "%s%d", a, na + i);
        uint32_t idx = _hinsert(st, name);
        if (list) list[i] = idx;
    }
    return count;
}

void _ready_sym(Block_slot st) {
    model_strings_ready();
    static const char *const reductions[4] = {"SUM", "PROD", "VMIN", "VMAX"};
    for (int i = 0; i < 4; i++) GV.reduction_syms[i] = find_text(st, reductions[i]);
    GV.time_base = find_text(st, GGV.time_name);
    GV.initial_time_sym = find_text(st, GGV.initial_time_name);
    GV.final_time_sym = find_text(st, GGV.final_time_name);
    GV.time_step_sym = find_text(st, GGV.time_step_name);
    GV.saveper_sym = find_text(st, GGV.saveper_name);
}
