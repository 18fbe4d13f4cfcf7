// Live re-runs: while the user tunes the model, each change re-runs the
// time loop of the run set up first, from the current settings of the
// modification level, without setting the run up again. Mode 0 refreshes
// only the results in memory; a positive mode also writes the run data
// file; a negative mode writes it and ends the run of live tuning.
#include <string.h>

#include "engine/builtins.h"
#include "engine/live_overrides.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"
#include "model/model.h"
#include "runtime/blocks.h"
#include "runtime/pools.h"
#include "runtime/vfile.h"

namespace {

constexpr uint8_t CHECK_NO_DRAG_RUNS = 0x10;  // Model_header.check_options: no re-runs while dragging

// The run's arrays take the modification level's values, lookups and
// lookup points. The window thread may be writing the level: it is copied
// while held.
void copy_level() {
    Block_slot st = (Block_slot)GV.model;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    Mod_level_hold hold;
    if (GV.mod_values && GV.values && GV.values != GV.mod_values) {
        const uint32_t have = _handle_size(GV.mod_values) / 4;
        memcpy(GV.values, GV.mod_values, (size_t)(have < n ? have : n) * 4);
    }
    if (GV.mod_lookups && GV.lookups) {
        const uint32_t bytes = hd->n_lookups * (uint32_t)sizeof(Lookup_record);
        const uint32_t have = _handle_size(GV.mod_lookups), room = _handle_size(GV.lookups);
        uint32_t copy = bytes < have ? bytes : have;
        memcpy(GV.lookups, GV.mod_lookups, copy < room ? copy : room);
    }
    if (GV.mod_lookup_data && GV.lookup_data_ref) {
        // The run's block keeps its slot; its words become a copy of the level's.
        Block_slot fresh = _hblk_copy(GV.mod_lookup_data);
        uint32_t *old = *GV.lookup_data_ref;
        *GV.lookup_data_ref = *fresh;
        *fresh = old;
        _hblk_clear(fresh);
        GV.lookup_data = (float *)*GV.lookup_data_ref;
    }
}

void take_level() {
    copy_level();
    initialize_tables();
}

}  // namespace

int _asim(int mode) {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.run_pool) return 1;
    const bool no_drag = (model_header(st)->check_options & CHECK_NO_DRAG_RUNS) != 0;
    if (mode == 0 && no_drag) return 0;
    GV.stop_request = 0;
    take_level();
    override_begin_run();
    int result;
    {
        // What the re-run changes comes back whichever way it ends.
        struct Restore {
            int override_mode = GV.override_mode;
            uint8_t *override_flags = GV.override_flags;
            char *run_name = GV.livetune_run;
            signed char quiet = EV.quiet_level;
            ~Restore() {
                EV.quiet_level = quiet;
                GV.override_mode = override_mode;
                GV.override_flags = override_flags;
                GV.livetune_run = run_name;
                GV.sim_phase = 3;
                free_save_handles();
            }
        } restore;
        EV.quiet_level = 1;
        GV.running = 2;
        // Mode 0 keeps the results in memory only; others write the run.
        int r = simulate_single_run(mode == 0 ? 3 : 0, restore.run_name, nullptr);
        frozen_paths_end(r >= 0 && GV.stop_request == 0);
        result = r ? r : 1;
    }
    if (mode < 0) {
        live_close_run();
        return 1;
    }
    return result;
}

void live_close_run() {
    // The end of live tuning: the run's arrays go back to the model, and
    // the live run's file, kept in memory while it was re-run, goes to disk
    // in place of the file it replaces. Other memory files (a package's
    // members repaired in memory, say) are their owners' to write.
    close_vecs();
    GV.running = 0;
    for (const std::string &file : take_live_run_files()) _memfile_name_to_disk(file.c_str());
    GV.sim_phase = 0;
}
