// The table of built-in functions: one row per function, with its model
// text name, symbol type, function number (opcode) and descriptor words;
// and the calls that create and check function symbols from it.
#include "model/store/function_table.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/store/store.h"
#include "runtime/globals.h"
#include "runtime/utf8.h"

namespace {

// Row builders: F plain function, V vector function, D delay-type function.
constexpr Builtin_function F(const char *name, uint16_t number, uint8_t n, uint8_t lookups = 0,
                             uint16_t vectors = 0, int16_t call_kind = 0) {
    return Builtin_function{name, FN_PLAIN, number, n, lookups, 0, 0, call_kind, vectors, 0, 0};
}
// The destination is the left side: n counts it, loops is word 44. The
// left side is compiled as a vector argument of its own, before the call's
// arguments; vectors counts those of the arguments written in the call.
constexpr Builtin_function L(const char *name, uint16_t number, uint8_t n, uint16_t vectors, uint8_t loops) {
    return Builtin_function{name, FN_PLAIN, number, n, 0, 0, loops, 0, vectors, FNF_LHS_DEST, 0};
}
constexpr Builtin_function V(const char *name, uint8_t type, uint8_t n, uint8_t reduction) {
    return Builtin_function{name, type, 102, n, 0, 0, 0, 0, 0, 0, reduction};
}
// Dynamic form: dyn arguments, dyn_lookups of them lookups; initial form:
// init arguments, init_lookups lookups and init_vectors vectors.
constexpr Builtin_function D(const char *name, uint8_t type, uint16_t number, uint8_t dyn, uint8_t dyn_lookups,
                             uint8_t init, uint8_t init_lookups, uint16_t init_vectors = 0) {
    return Builtin_function{name,         type, number, dyn, init_lookups, dyn_lookups, init, 0,
                            (uint16_t)(init_vectors << 4), 0, 0};
}
// reference: the first two arguments name a stored run (a quoted text in
// the lookup place) and the variable read from it (a vector argument).
constexpr Builtin_function T(const char *name, uint8_t type, uint16_t number, uint8_t stack_args,
                             bool reference = false) {
    // Plausitest functions take two optional trailing arguments.
    return Builtin_function{name, type, number, (uint8_t)(stack_args - 2), (uint8_t)reference, 0, 0, 0,
                            (uint16_t)reference, 0, 0};
}

const Builtin_function functions[] = {
    // arithmetic
    F("ABS", 7, 1),
    F("ARCCOS", 123, 1),
    F("ARCSIN", 124, 1),
    F("ARCTAN", 11, 1),
    F("COS", 13, 1),
    F("COSH", 14, 1),
    F("EXP", 19, 1),
    F("GAMMA LN", 148, 1),
    F("INTEGER", 28, 1),
    F("LN", 32, 1),
    F("LOG", 33, 2),
    F("MAX", 40, 2),
    F("MIN", 42, 2),
    F("MODULO", 44, 2),
    F("POWER", 49, 2),
    F("QUANTUM", 51, 2),
    F("SIN", 64, 1),
    F("SINH", 65, 1),
    F("SQRT", 67, 1),
    F("TAN", 71, 1),
    F("TANH", 72, 1),
    // choices and guarded divisions
    F("IF THEN ELSE", 23, 3),
    F("XIDZ", 82, 3, 0, 0, 1),
    F("ZIDZ", 84, 2, 0, 0, 1),
    F("X IF MISSING", 83, 2, 0, 0, 8),
    // lookups
    F("LOOKUP AREA", 34, 3, 1),
    F("LOOKUP BACKWARD", 35, 2, 1),
    F("LOOKUP EXTRAPOLATE", 36, 2, 1),
    F("LOOKUP FORWARD", 37, 2, 1),
    F("LOOKUP INVERT", 153, 2, 1),
    F("LOOKUP SLOPE", 158, 3, 1),
    // time shapes and messages
    F("MESSAGE", 41, 2),
    F("PULSE", 50, 2),
    F("PULSE TRAIN", 147, 4),
    F("RAMP", 52, 3),
    F("STEP", 68, 2),
    F("TIME BASE", 76, 2),
    F("GET TIME VALUE", 182, 3),
    // data series
    F("GET DATA AT TIME", 129, 2, 0, 1),
    F("GET DATA BETWEEN TIMES", 149, 3, 0, 1),
    F("GET DATA FIRST TIME", 150, 1, 0, 1),
    F("GET DATA LAST TIME", 151, 1, 0, 1),
    F("GET DATA TOTAL POINTS", 152, 1, 0, 1),
    F("GET DATA MIN", 163, 3, 0, 1),
    F("GET DATA MAX", 164, 3, 0, 1),
    F("GET DATA MEAN", 165, 3, 0, 1),
    F("GET DATA STDV", 166, 3, 0, 1),
    F("GET DATA MEDIAN", 180, 3, 0, 1),
    // queue contents
    F("QUEUE OLDEST AGE", 137, 1, 0, 1),
    F("QUEUE AMOUNT BY AGE", 138, 3, 0, 1),
    F("QUEUE MEAN AGE", 139, 2, 0, 1),
    F("QUEUE ATTRIBUTE MIN", 140, 1, 0, 1),
    F("QUEUE ATTRIBUTE MAX", 141, 1, 0, 1),
    F("QUEUE MEAN ATTRIBUTE", 142, 2, 0, 1),
    F("QUEUE AMOUNT BY ATTRIBUTE", 143, 3, 0, 1),
    F("QUEUE UNITS BY VALUE", 144, 2, 0, 1),
    // random draws (the seed is the last argument)
    F("RANDOM 0 1", 53, 0),
    F("RANDOM UNIFORM", 61, 3),
    F("RANDOM NORMAL", 58, 5),
    F("RANDOM EXPONENTIAL", 56, 5),
    F("RANDOM GAMMA", 57, 6),
    F("RANDOM POISSON", 59, 6),
    F("RANDOM TRIANGULAR", 60, 6),
    F("RANDOM WEIBULL", 62, 6),
    F("RANDOM BETA", 54, 7),
    F("RANDOM BINOMIAL", 55, 7),
    F("RANDOM NEGATIVE BINOMIAL", 104, 7),
    F("RANDOM LOOKUP", 120, 6, 1),
    // vectors
    F("VECTOR ELM MAP", 119, 2, 0, 1),
    F("VECTOR LOOKUP", 177, 5, 0, 1),
    L("VECTOR SORT ORDER", 155, 3, 1, 1),
    L("VECTOR RANK", 173, 3, 1, 1),
    L("VECTOR REORDER", 156, 3, 2, 1),
    F("SHIFT IF TRUE", 63, 5, 0, 1),
    // markets and allocation
    L("ALLOCATE AVAILABLE", 169, 4, 2, 1),
    L("ALLOCATE BY PRIORITY", 122, 6, 2, 1),
    F("MARKETP", 39, 5, 0, 2),
    F("ALLOC P", 9, 4),
    F("FIND MARKET PRICE", 170, 4, 0, 4),
    F("MARKET DEMAND", 171, 3, 0, 2),
    F("MARKET SUPPLY", 172, 3, 0, 2),
    L("MARKET MATCH", 254, 8, 7, 2),
    // root finding and matrices
    L("INVERT MATRIX", 29, 3, 1, 2),
    F("FIND ZERO", 22, 10, 0, 5),
    // delay-type functions: dynamic form, then initial form
    D("DELAY FLOW", FN_DELAY_LEVEL, 130, 2, 0, 2, 0),
    D("DELAY N", FN_DELAY_LEVEL, 135, 2, 0, 2, 0),
    D("SMOOTH N", FN_DELAY_LEVEL, 145, 2, 0, 2, 0),
    D("DELAY PIPELINE", FN_DELAY_LEVEL, 131, 2, 0, 1, 0),
    D("DELAY FIXED PIPELINE", FN_DELAY_LEVEL, 132, 1, 0, 2, 0),
    D("QUEUE FIFO", FN_DELAY_LEVEL, 133, 2, 0, 3, 1),
    D("QUEUE ATTRIBUTED", FN_DELAY_LEVEL, 134, 4, 0, 5, 2),
    D("DELAY PROFILE", FN_DELAY_LEVEL, 136, 3, 1, 2, 0),
    D("DELAY CONVEYOR", FN_DELAY_LEVEL, 154, 3, 0, 3, 1),
    D("DELAY BATCH", FN_DELAY_LEVEL, 157, 3, 0, 3, 0),
    D("RATE OF RETURN", FN_DELAY_AUX, 159, 1, 0, 3, 0),
    D("DEPRECIATE BY PERIOD", FN_DELAY_AUX, 160, 1, 0, 4, 0, 2),
    D("DEPRECIATE BY LIFE", FN_DELAY_AUX, 161, 1, 0, 3, 0),
    D("DISCOUNTED SUM", FN_DELAY_AUX, 162, 2, 0, 3, 0),
    // plausitest step functions
    T("PLAUSITEST STEP 107", FN_TEST_STEP, 107, 5, true),
    T("PLAUSITEST STEP 109", FN_TEST_STEP, 109, 4),
    T("PLAUSITEST STEP 111", FN_TEST_STEP, 111, 4),
    T("PLAUSITEST STEP 113", FN_TEST_STEP, 113, 5),
    T("PLAUSITEST STEP 115", FN_TEST_STEP, 115, 4),
    T("PLAUSITEST CHECK 108", FN_TEST_CHECK, 108, 6, true),
    T("PLAUSITEST CHECK 110", FN_TEST_CHECK, 110, 5),
    T("PLAUSITEST CHECK 112", FN_TEST_CHECK, 112, 5),
    T("PLAUSITEST CHECK 114", FN_TEST_CHECK, 114, 6),
    T("PLAUSITEST CHECK 116", FN_TEST_CHECK, 116, 5),
    // vector reductions and the vector selection (vector code blocks)
    V("SUM", FN_VECTOR, 1, 0),
    V("PROD", FN_VECTOR, 1, 1),
    V("VMIN", FN_VECTOR, 1, 2),
    V("VMAX", FN_VECTOR, 1, 3),
    V("VECTOR SELECT", FN_SELECT, 5, 4),
};

constexpr int function_count = (int)(sizeof functions / sizeof functions[0]);

// A normalised copy of a name (blanks, tabs and underscores as one blank,
// none at the ends) in buf; false when it does not fit.
bool normalise(const char *name, char *buf, size_t size) {
    size_t n = 0;
    bool blank = false;
    for (const char *p = name; *p; p++) {
        char c = *p;
        if (c == ' ' || c == '\t' || c == '_') {
            blank = n > 0;
            continue;
        }
        if (blank) {
            if (n + 1 >= size) return false;
            buf[n++] = ' ';
            blank = false;
        }
        if (n + 1 >= size) return false;
        buf[n++] = c;
    }
    buf[n] = 0;
    return true;
}

void put16(uint8_t *p, uint16_t v) { memcpy(p, &v, 2); }
uint16_t get16(const uint8_t *p) {
    uint16_t v;
    memcpy(&v, p, 2);
    return v;
}

}  // namespace

int builtin_function_count() { return function_count; }

const Builtin_function *builtin_function_at(int i) {
    return i >= 0 && i < function_count ? &functions[i] : nullptr;
}

const Builtin_function *builtin_function_by_name(const char *name) {
    char buf[64];
    if (!name || !normalise(name, buf, sizeof buf)) return nullptr;
    // The table's entries in name order: every name a model's text holds
    // is looked up here, and a walk of the whole table each time made
    // reading large models slow. The order is that of the active character
    // tables, so it is made again when they change.
    struct Name_index {
        const void *tables[2] = {nullptr, nullptr};
        std::vector<int> order;
    };
    static thread_local Name_index index;
    const void *tables[2] = {GGV.char_tables.order, GGV.char_tables.upper};
    if (index.order.empty() || index.tables[0] != tables[0] || index.tables[1] != tables[1]) {
        index.order.resize((size_t)function_count);
        for (int i = 0; i < function_count; i++) index.order[(size_t)i] = i;
        std::stable_sort(index.order.begin(), index.order.end(),
                         [](int a, int b) { return str_nc_cmp(functions[a].name, functions[b].name) < 0; });
        index.tables[0] = tables[0];
        index.tables[1] = tables[1];
    }
    const std::vector<int> &by_name = index.order;
    auto at = std::lower_bound(by_name.begin(), by_name.end(), buf,
                               [](int i, const char *key) { return str_nc_cmp(functions[i].name, key) < 0; });
    // Of equal names the first in the table, as a walk of the table finds.
    return at != by_name.end() && str_nc_cmp(functions[*at].name, buf) == 0 ? &functions[*at] : nullptr;
}

const Builtin_function *builtin_function_by_number(int number) {
    for (const Builtin_function &f : functions)
        if (f.number == number) return &f;
    return nullptr;
}

int builtin_text_args_min(const Builtin_function *f) {
    if (f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX) return f->n_args + f->word44;
    if (f->flags & FNF_LHS_DEST) return f->n_args - 1;
    return f->n_args;
}

int builtin_text_args_max(const Builtin_function *f) {
    int low = builtin_text_args_min(f);
    if (f->type == FN_PLAIN || f->type == FN_DELAY_LEVEL || f->type == FN_DELAY_AUX) return low;
    return low + 2;  // two optional trailing arguments
}

void builtin_set_descriptors(Block_slot st, uint32_t index, const Builtin_function *f) {
    Symbol_record *r = symbol_at(st, index);
    r->type = f->type;
    r->saved_type = f->type;
    r->comment = f->lookup_args;
    r->value_a = f->n_args;
    r->value_off = f->number;
    r->group = f->lookup_args2;
    r->attr_list = f->word44;
    put16(r->bytes_52, (uint16_t)f->func_class);
    put16(r->bytes_52 + 2, f->vector_args);
}

bool builtin_descriptors_match(Block_slot st, uint32_t index, const Builtin_function *f) {
    const Symbol_record *r = symbol_at(st, index);
    return r->type == f->type && r->comment == f->lookup_args && r->value_a == f->n_args &&
           r->value_off == f->number && r->group == f->lookup_args2 && r->attr_list == f->word44 &&
           (int16_t)get16(r->bytes_52) == f->func_class && get16(r->bytes_52 + 2) == f->vector_args;
}

uint32_t builtin_function_symbol(Block_slot st, const Builtin_function *f) {
    std::string buf(f->name);
    uint32_t s = _hfind(st, &buf[0]);
    if (s) return builtin_descriptors_match(st, s, f) ? s : 0;
    buf = f->name;
    s = _hinsert(st, &buf[0]);
    builtin_set_descriptors(st, s, f);
    return s;
}

uint32_t library_function_called(Block_slot st) {
    for (uint32_t i = symbol_walk_first(); st_valid_symbol(st, i); i = symbol_walk_next(i)) {
        const Symbol_record *r = symbol_at(st, i);
        if (!r->name || !symbol_is_function(r->type)) continue;
        const uint16_t kind = get16(r->bytes_52);
        if (kind == 9 || kind == 11 || kind == 13) return i;
    }
    return 0;
}
