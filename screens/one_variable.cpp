// One variable recomputed outside a run: its equations are compiled into a
// run pool of their own (unless a run pool exists) and run once by the
// interpreter, storing into the value array the engine points at.
#include "screens/one_variable.h"

#include <string.h>

#include <string>
#include <vector>

#include "engine/builtins.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "model/codegen/codegen.h"
#include "model/model.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

// Whether an equation record computes its value in the initial section:
// levels, sampled equations, ACTIVE INITIAL and SIMULTANEOUS.
bool runs_initial_code(Eq_record *r) {
    Eq_node *root = scom_keep_ignore(eq_nodes(r));
    if (!root) return false;
    if (root->kind == NK_LEVEL || root->kind == NK_SAMPLED) return true;
    const Eq_node *after = scom2(root);
    return after && (after->kind == NK_ACTIVE_INITIAL || after->kind == NK_SIMULTANEOUS);
}

}  // namespace

void comp_onevar(const char *name) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !name || !GV.values || GV.sim_phase != 0) return;
    // The interpreter's built-ins, as a run installs them.
    builtins_install();
    engine_install_builtins();
    const bool own_pool = !GV.run_pool;
    if (own_pool) GV.run_pool = _blk_start(0);
    void *lookups = GV.lookups;
    float *points = GV.lookup_data;
    GV.lookups = GV.mod_lookups;
    GV.lookup_data = GV.mod_lookup_data ? (float *)*GV.mod_lookup_data : nullptr;
    // The code addresses the rates of levels too: outside a run they go to
    // an array of this call's own.
    float *rates = GV.rates;
    const Model_header *hd = model_header(st);
    std::vector<float> own_rates(rates ? 0 : (size_t)hd->n_level_slots + hd->n_other_slots + 1, 0.0f);
    if (!rates) GV.rates = own_rates.data();

    std::string base = name;
    const size_t bracket = base.find('[');
    if (bracket != std::string::npos) base.erase(bracket);
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
    std::vector<char> key(base.begin(), base.end());
    key.push_back(0);
    const uint32_t s = _hfind(st, key.data());
    if (s && st_valid_symbol(st, s)) {
        _crt_subvec(st);
        _crt_instr(st, s);
        for (uint32_t rec = symbol_at(st, s)->first_eq; rec;) {
            Eq_record *r = eq_record_at(st, rec);
            if (!r) break;
            rec = r->next;
            const Eq_code_pair *c = eq_code_of(r);
            if (!c) continue;
            const Code_word *code = runs_initial_code(r) ? (c->pair ? c->initial : nullptr) : c->code;
            if (code) _eval_eq(code);
        }
    }

    GV.lookups = lookups;
    GV.lookup_data = points;
    GV.rates = rates;
    if (own_pool) {
        eq_code_reset();
        blk_clear(GV.run_pool);
        GV.run_pool = nullptr;
    }
}
