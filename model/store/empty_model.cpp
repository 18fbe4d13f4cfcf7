// The empty model: Time, the four time-control constants in the ".Control"
// group with one shared time unit, analysed and stamped. Also the two small
// resets used around runs and conversions.
#include <string.h>

#include <string>

#include "model/store/store.h"
#include "model/store/symtab_internal.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"

namespace {

// Room for the 16-byte record head and three nodes: the equation itself, the name on its left
// side, and a number or a name on its right.
constexpr uint32_t CONST_EQ_BYTES = 16 + 3 * sizeof(Eq_node);

// _hinsert gets a writable scratch copy, never the caller's text; null becomes the empty name.
uint32_t insert_copy(Block_slot st, const char *text) {
    char *buf = _scr_alloc_strcpy(text ? text : "");
    return _hinsert(st, buf);
}

Units_record *units_at(Block_slot st, uint32_t index) {
    return (Units_record *)st_piece(model_header(st)->units_recs, index);
}

// The time unit shared by the control constants: the record the empty
// units record links to, made on first use.
uint32_t time_unit(Block_slot st, const char *unit_name) {
    uint32_t linked = units_at(st, EMPTY_UNITS)->next;
    // The first call settles the unit for the whole model: once a record is linked, a different
    // unit_name is ignored.
    if (linked) return linked;
    // Unit names are entered with a leading "-", so a null unit_name gives the symbol "-Month".
    std::string name = std::string("-") + (unit_name ? unit_name : "Month");
    uint32_t unit_sym = insert_copy(st, name.c_str());
    symbol_at(st, unit_sym)->type = SYM_UNITS_NAME;
    Block_slot units = st_block(model_header(st)->units_recs);
    uint32_t rec = _hblk_alloc_raw(units, 12, 0);
    // Found by index only after the allocation, since that may move the block. The one numerator
    // symbol goes directly behind the record.
    Units_record *u = units_at(st, rec);
    u->n_num = 1;
    ((uint32_t *)(u + 1))[0] = unit_sym;
    units_at(st, EMPTY_UNITS)->next = rec;
    return rec;
}

}  // namespace

// Defines a variable that is already in the table: group, comment, unit and a one-line equation.
// The value NA together with a nonzero other makes the equation "name = other"; any other
// combination stores value as a float constant.
void _add_const_node(Block_slot st, const char *name, const char *unit_name, const char *comment, uint32_t other,
                     int set_value_a, double value) {
    if (!st || !*st || !name) return;
    uint32_t control = insert_copy(st, ".Control");
    Model_header *hd = model_header(st);
    if (symbol_at(st, control)->type != SYM_GROUP) {
        uint32_t c = _cblk_alloc_strcpy(st_block(hd->comments), fsid2str(1943), 0);
        Symbol_record *g = symbol_at(st, control);
        g->type = SYM_GROUP;
        g->comment = c;
    }

    char *buf = _scr_alloc_strcpy(name);
    // An unknown name ends the call here, with the ".Control" group already in place.
    uint32_t s = _hfind(st, buf);
    if (!s) return;
    uint32_t c = comment ? _cblk_alloc_strcpy(st_block(hd->comments), comment, 0) : 0;
    symbol_at(st, s)->group = control;
    symbol_at(st, s)->comment = c;

    uint32_t unit = time_unit(st, unit_name);
    // time_unit may have inserted a symbol and moved the model block, so the header is fetched
    // again.
    hd = model_header(st);
    Symbol_record *r = symbol_at(st, s);
    r->units = unit;
    if (set_value_a) r->value_a = __builtin_bit_cast(uint32_t, 0.0f);

    uint32_t e = _cblk_alloc_raw(st_block(hd->equations), CONST_EQ_BYTES, 1, 0);
    Eq_node *n = eq_nodes(eq_record_at(st, e));
    bool aux = value == (double)NA && other;
    n[0] = {aux ? NK_AUX : NK_CONSTANT, 2, 1};
    n[1] = {NK_NAME, 0, s};
    if (aux)
        n[2] = {NK_NAME, 0, other};
    else
        n[2] = {NK_NUMBER, 0, __builtin_bit_cast(uint32_t, (float)value)};
    symbol_at(st, s)->first_eq = e;
}

Block_slot _create_empty_model(const char *file_name, int settings) {
    Block_slot st = _new_st(file_name, 1);
    _ready_sym(st);
    _add_const_node(st, GGV.final_time_name, nullptr, GGV.control_comments[3], 0, 0, 100.0);
    _add_const_node(st, GGV.initial_time_name, nullptr, GGV.control_comments[2], 0, 0, 0.0);
    char *step = _scr_alloc_strcpy(GGV.time_step_name);
    // SAVEPER is given NA and the symbol of TIME STEP, so it follows the time step instead of
    // holding a number of its own.
    _add_const_node(st, GGV.saveper_name, nullptr, GGV.control_comments[1], _hfind(st, step), 1, (double)NA);
    _add_const_node(st, GGV.time_step_name, nullptr, GGV.control_comments[0], 0, 1, 1.0);
    if (settings && model_hooks.read_model_settings) model_hooks.read_model_settings(st, "", "", 0, 0);

    // Cleared so that the count covers only messages from the analysis onwards.
    GV.msg_count[5] = 0;
    model_header(st)->analysis_state = 2;
    if (model_hooks.analyze) model_hooks.analyze(st, 1, 1);
    _time_stamp(st, file_name);
    model_header(st)->stored_mark = 1;
    if (!model_header(st)->tool_set_index && model_hooks.allocate_user_graphs)
        model_header(st)->tool_set_index = (uint8_t)model_hooks.allocate_user_graphs(st);
    return st;
}

// Frees both handles and detaches the state from EV, so a second call does nothing. The state
// record itself is not freed here.
void release_model_settings() {
    Model_settings_state *m = EV.model_settings;
    if (!m) return;
    if (m->handle_40) _handle_free(m->handle_40);
    if (m->handle_48) _handle_free(m->handle_48);
    m->handle_40 = m->handle_48 = nullptr;
    EV.model_settings = nullptr;
}

// Pointers into the old temporary pool are dead after this call.
void _restart_temp_blk() {
    if (GV.temp_pool) blk_clear(GV.temp_pool);
    GV.temp_pool = _blk_start(0);
}
