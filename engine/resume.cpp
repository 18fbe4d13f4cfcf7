// Resume from a saved run: the run starts from the state of an earlier run
// of the same model, either from its end (constants, lookups, text values
// and every delay record) or from the levels it held at a chosen time.
#include <string.h>

#include "engine/run_inputs.h"
#include "model/model.h"
#include "rundata/restart.h"
#include "rundata/rundata_internal.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"

namespace {


// 0 ok, else the message that refuses the run.
int check_run(int handle, const char *name) {
    Run_lock lock(handle);
    RunSlot *s = lock.get();
    if (!s) return MSG_RESUME_NOT_RUN;
    if (!kdf_is_run(s->header.kind)) return MSG_RESUME_NOT_RUN;
    const Block_slot st = (Block_slot)GV.model;
    const char *mine = st_extension(st)->header.stamp;
    const char *theirs = s->header.stamp;
    if (strncmp(mine, theirs, sizeof s->header.stamp) != 0) return MSG_RESUME_OTHER_MODEL;
    // The same stamp with other counts is a damaged run.
    const Model_header *a = model_header(st), *b = model_header(s->symtab);
    if (a->n_level_slots != b->n_level_slots || a->n_other_slots != b->n_other_slots || a->n_lookups != b->n_lookups ||
        a->n_delay_records != b->n_delay_records)
        return MSG_RESUME_OTHER_MODEL;
    (void)name;
    return 0;
}

}  // namespace

int setup_resume(const char *name, double time) {
    Block_slot st = (Block_slot)GV.model;
    if (!name || !st || !*st) return 0;
    const char *path = _set_name_ending(name, 0, 1);
    int h = kdf_open(path);
    if (h < 0) return 0;
    int refused = check_run(h, path);
    if (refused) {
        v_error(5, fsid2str(refused), path);
        return 0;
    }
    if (value_is_na(time)) {
        bool ok = rd_const(h, GV.values) > 0;
        ok = ok && (model_header(st)->n_lookups == 0 || rd_tab(h, GV.lookups, 0));
        if (ok && model_header(st)->string_values) rd_str(h, 0);
        ok = ok && rd_delay(h);
        return ok ? 1 : 0;
    }
    if (model_header(st)->n_delay_records) {
        v_error(5, fsid2str(MSG_RESUME_TIME_DELAYS), time);
        return 0;
    }
    if (rd_const(h, GV.values) <= 0) return 0;
    if (!rd_level_at_time(h, GV.values, time, 0)) {
        v_error(5, fsid2str(MSG_RESUME_NO_LEVELS), path, time);
        return 0;
    }
    if (model_header(st)->n_lookups && !rd_tab(h, GV.lookups, 0)) return 0;
    if (model_header(st)->string_values) rd_str(h, 0);
    return 1;
}

int restore_held_delays() { return rd_delay(-1); }

void drop_held_delays() { rd_delay_drop(); }
