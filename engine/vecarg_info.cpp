// Vector-argument records: one per vector argument of the run's code, made
// while the code is generated; op 96 sets where the argument starts just
// before each call that passes it.
#include "engine/interp_internal.h"
#include "model/model.h"
#include "runtime/pools.h"

int add_vecarg_info(const uint32_t *symbols, int n) {
    if (GV.multi_run) return 0;
    int c = GV.vecarg_count;
    int have = c > 0 ? c / 100 + 1 : 0;
    if (have <= (c + n) / 100) {
        uint32_t bytes = (uint32_t)(((c + n) / 100 + 1) * 100 * sizeof(Vecarg_record));
        GV.vecarg_handle = GV.vecarg_handle ? _handle_realloc(GV.vecarg_handle, bytes) : _handle_alloc(bytes);
        GV.vecarg_info = (Vecarg_record *)GV.vecarg_handle;
    }
    Block_slot st = (Block_slot)GV.model;
    for (int i = 0; i < n; i++) {
        Vecarg_record *r = GV.vecarg_info + c + i;
        r->start = (void *)(uintptr_t)symbols[i];
        r->values = nullptr;
        r->shape = nullptr;
        r->name = nullptr;
        if (st && st_valid_symbol(st, symbols[i])) {
            Symbol_record *s = symbol_at(st, symbols[i]);
            if (GV.values) r->values = GV.values + s->value_off;
            r->shape = st_piece(model_header(st)->shapes, s->shape);
            r->name = symbol_name(st, symbols[i]);
        }
    }
    GV.vecarg_count = c + n;
    return GV.vecarg_count - 1;
}

void close_vecarg_info() {
    if (GV.vecarg_handle) _handle_free(GV.vecarg_handle);
    GV.vecarg_handle = nullptr;
    GV.vecarg_info = nullptr;
    GV.vecarg_count = 0;
}
