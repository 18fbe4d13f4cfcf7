// Tab-separated export of a run's saved values (time across). Every value
// the run saved is written, missing points included, so that a reader of
// the table sees the same variables and times as the run file holds.
#include "rundata/tab_export.h"

#include <string>
#include <vector>

#include "model/analysis/analysis.h"
#include "model/text/eq_output.h"
#include "rundata/rundata.h"
#include "rundata/rundata_internal.h"

namespace {

bool exported_type(uint8_t t) { return t == SYM_LEVEL || t == SYM_AUX || t == SYM_GAME || t == SYM_INITIAL || t == SYM_CONSTANT || t == SYM_CONSTANT_EQ; }

void put_value(FILE *out, float v) {
    if (__builtin_bit_cast(uint32_t, v) == NA_BITS)
        fputs("\tNA", out);
    else
        fprintf(out, "\t%.9g", (double)v);
}

}  // namespace

int kdf_write_tab(int handle, FILE *out) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s || !out || !kdf_is_run(s->kind)) return -1;
    const uint32_t ns = s->header.n_save_times;
    if (!ns) return -1;
    // The readers below take the run's lock again (it is recursive).
    std::vector<float> values(ns);
    uint32_t time_slot = 0;
    if (!find_var(s->symtab, "Time", &time_slot)) return -1;
    int n = var_off_vals(handle, time_slot, values.data(), (int)ns);
    if (n <= 0) return -1;
    fputs("Time", out);
    for (int i = 0; i < n; i++) fprintf(out, "\t%.9g", (double)values[(size_t)i]);
    fputc('\n', out);

    Block_slot st = s->symtab;
    const Model_header *hd = model_header(st);
    const uint32_t *sorted = st_sorted(st);
    int rows = 0;
    for (uint32_t k = 0; k < hd->n_symbols; k++) {
        const uint32_t sym = sorted[k];
        const Symbol_record *r = symbol_at(st, sym);
        if (!exported_type(r->type) || (r->flags & 0x1000) || !r->first_eq) continue;
        const uint32_t count = symbol_total(st, sym);
        for (uint32_t e = 0; e < count; e++) {
            const uint32_t slot = symbol_at(st, sym)->value_off + e;
            if (slot >= s->n_slots || slot == time_slot) continue;
            const uint8_t t = kdf_value_type(s, slot);
            if (!t || kdf_kind_data(t)) continue;
            std::string name = _fullname(st, sym, e);
            // A constant is one value; a series one per save time.
            const int want = kdf_kind_inline(t) ? 1 : (int)ns;
            const int got = var_off_vals(handle, slot, values.data(), want);
            if (got <= 0) continue;
            fputs(name.c_str(), out);
            for (int i = 0; i < got; i++) put_value(out, values[(size_t)i]);
            fputc('\n', out);
            rows++;
        }
    }
    return rows;
}
