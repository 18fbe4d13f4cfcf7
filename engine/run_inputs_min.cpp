// The run inputs a plain run needs: no changes files, no data files, no
// exogenous series, no modification level in use. A run that names such
// inputs is refused with the readers' own messages until the full readers
// (changes files, data files and exogenous data, data completion, the
// modification level) replace this file.
#include <string.h>

#include "engine/engine.h"
#include "engine/run_results.h"
#include "model/eq_output.h"
#include "model/model.h"
#include "runtime/blocks.h"
#include "runtime/errors.h"
#include "runtime/pools.h"

namespace {

constexpr int MSG_CHANGES_OPEN = 1221;     // "%s": a changes file cannot be opened
constexpr int MSG_NO_DATA_SOURCE = 1264;   // "%s": a data variable but no data source

bool blank(const char *text) {
    if (!text) return true;
    for (; *text; text++)
        if (*text != ' ' && *text != '\t' && *text != ',') return false;
    return true;
}

}  // namespace

int rd_chg(char *list, char **first_name_out, int mode, double) {
    if (first_name_out) *first_name_out = nullptr;
    if (blank(list)) return 1;
    // Changes files are not read yet: each named file counts as one that
    // cannot be opened (nothing is reported in the silent mode 2).
    if (mode == 2) return 1;
    v_error(5, fsid2str(MSG_CHANGES_OPEN), list);
    return 0;
}

int setup_dfile(const char *list, int **handles_out, int **ids_out, int *max_times_out) {
    if (handles_out) *handles_out = nullptr;
    if (ids_out) *ids_out = nullptr;
    if (max_times_out) *max_times_out = 0;
    if (blank(list)) return 0;
    // Data files are not read yet: the data variables then find no source.
    return 0;
}

int setup_exog(int *, int *, int, int, int times_only) {
    GV.exog_list = nullptr;
    if (times_only) return 1;
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st) return 1;
    const Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    if (!kinds || _handle_size(kinds) < n) return 1;
    for (uint32_t i = 0; i < n; i++) {
        if (kinds[i] == 5 || kinds[i] == 6 || kinds[i] == 12) {
            v_error(5, fsid2str(MSG_NO_DATA_SOURCE), _off2name(st, i));
            return 0;
        }
    }
    return 1;
}

int complete_data() {
    // Without exogenous series and without a payoff there is nothing to do.
    return 1;
}

void comp_exog() {
    // No series: nothing advances.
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
}
