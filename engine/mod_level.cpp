// The modification level: a private copy of the model's values, lookup
// records, lookup points and text values to which interactive changes,
// changes files added one by one and game decisions are applied between
// runs, so that the model itself stays as it was read.
#include <string.h>

#include <mutex>

#include "engine/builtins.h"
#include "engine/run_inputs.h"
#include "model/model.h"
#include "runtime/blocks.h"
#include "runtime/pools.h"

namespace {
// The model's stamp when the level was taken.
char mod_stamp[sizeof(Container_header::stamp)];
// Not recursive: a thread that holds a Mod_level_hold must not call mod_level_set or
// restore_mod_level_values, which take one themselves and would wait forever.
std::mutex Level_lock;
}  // namespace

Mod_level_hold::Mod_level_hold() { Level_lock.lock(); }
Mod_level_hold::~Mod_level_hold() { Level_lock.unlock(); }

bool mod_level_set(uint32_t offset, float value) {
    // The write shares its lock with the copy a live re-run takes of the level, so that copy holds
    // either the old value or the new one. False means nothing was written.
    Mod_level_hold hold;
    if (!GV.mod_values || (uint64_t)(offset + 1) * 4 > _handle_size(GV.mod_values)) return false;
    GV.mod_values[offset] = value;
    return true;
}

bool mod_level_is_current() {
    Block_slot st = (Block_slot)GV.model;
    return st && *st && GV.mod_values && memcmp(mod_stamp, st_extension(st)->header.stamp, sizeof mod_stamp) == 0;
}

int _setup_mod_level() {
    Block_slot st = (Block_slot)GV.model;
    // _reset_mod_level sets both of these to 0, so they are kept across the call; GV.resuming and
    // GV.livetune_runs[3] do stay cleared. When 0 is returned below, the former level is already
    // gone.
    const unsigned char game = GV.game_state;
    const int phase = GV.sim_phase;
    _reset_mod_level();
    GV.game_state = game;
    GV.sim_phase = phase;
    if (!st || !*st || !model_header(st)->ordered) return 0;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    // At least one float is asked for even when the model has no slots, because a null mod_values
    // means "no level" to the other functions.
    const uint32_t bytes = (n ? n : 1) * (uint32_t)sizeof(float);
    GV.mod_values = (float *)_handle_alloc(bytes);
    const float *own = (const float *)st_words(hd->values);
    if (own) {
        uint32_t have = _handle_size(own);
        memcpy(GV.mod_values, own, have < bytes ? have : bytes);
    }
    const uint32_t lookup_bytes = hd->n_lookups * (uint32_t)sizeof(Lookup_record);
    GV.mod_lookups = _handle_alloc(lookup_bytes ? lookup_bytes : 4);
    const void *lookups = st_words(hd->lookups);
    if (lookups) {
        uint32_t have = _handle_size(lookups);
        memcpy(GV.mod_lookups, lookups, have < lookup_bytes ? have : lookup_bytes);
    }
    Block_slot points = st_block(hd->lookup_data), strings = st_block(hd->string_values);
    GV.mod_lookup_data = points ? _hblk_copy(points) : nullptr;
    GV.mod_data_series = strings ? _hblk_copy(strings) : nullptr;
    // From here mod_level_is_current holds until the model's stamp differs or the level is reset.
    memcpy(mod_stamp, st_extension(st)->header.stamp, sizeof mod_stamp);
    return 1;
}

void _reset_mod_level() {
    GV.game_state = 0;
    GV.resuming = 0;
    GV.sim_phase = 0;
    GV.livetune_runs[3] = 0;
    _handle_free(GV.mod_values);
    GV.mod_values = nullptr;
    _handle_free(GV.mod_lookups);
    GV.mod_lookups = nullptr;
    if (GV.mod_lookup_data) _hblk_clear(GV.mod_lookup_data);
    GV.mod_lookup_data = nullptr;
    if (GV.mod_data_series) _hblk_clear(GV.mod_data_series);
    GV.mod_data_series = nullptr;
    drop_held_delays();
    mod_stamp[0] = 0;
}

// Puts back the values only: changed lookups, lookup points and texts stay changed, and the stamp
// is left alone.
int restore_mod_level_values() {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.mod_values || !model_header(st)->ordered) return 0;
    const Model_header *hd = model_header(st);
    const uint32_t bytes = (hd->n_level_slots + hd->n_other_slots) * (uint32_t)sizeof(float);
    const float *own = (const float *)st_words(hd->values);
    if (!own) return 0;
    // In place: a live run may be reading the level, so it is never swapped.
    uint32_t have = _handle_size(own), room = _handle_size(GV.mod_values);
    // The copy is the smallest of three sizes: with 400 bytes in the model, 480 by slot count and
    // 480 in the level, 400 are copied and the level's last 80 keep what they hold.
    uint32_t n = have < bytes ? have : bytes;
    Mod_level_hold hold;
    memcpy(GV.mod_values, own, n < room ? n : room);
    return 1;
}

// For the object's lifetime, code that works on GV.values and its companions works on the level.
// The initializers save the run's pointers before the body replaces them.
Level_in_use::Level_in_use()
    : values_(GV.values), lookups_(GV.lookups), points_ref_(GV.lookup_data_ref), strings_ref_(GV.data_series_ref),
      points_(GV.lookup_data), n_values_(SS.n_values) {
    GV.values = GV.mod_values;
    GV.lookups = GV.mod_lookups;
    GV.lookup_data_ref = GV.mod_lookup_data;
    GV.lookup_data = GV.mod_lookup_data ? (float *)*GV.mod_lookup_data : nullptr;
    GV.data_series_ref = GV.mod_data_series;
    Block_slot st = (Block_slot)GV.model;
    if (st && *st) SS.n_values = model_header(st)->n_level_slots + model_header(st)->n_other_slots;
}

// The two block references are read back first, since code in the scope may have put another block
// in their place; restoring before that would lose it. GV.values and GV.lookups are not read back,
// so the scope must leave those two pointers as they are.
Level_in_use::~Level_in_use() {
    GV.mod_lookup_data = GV.lookup_data_ref;
    GV.mod_data_series = GV.data_series_ref;
    GV.values = values_;
    GV.lookups = lookups_;
    GV.lookup_data_ref = points_ref_;
    GV.lookup_data = points_;
    GV.data_series_ref = strings_ref_;
    SS.n_values = n_values_;
}
