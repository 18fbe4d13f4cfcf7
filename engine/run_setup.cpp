// Run set-up: _run_model turns a RunRequest into a prepared run (the run's
// own value, rate and lookup arrays, the save kinds from the save list, the
// time-control variables bound, the interpreter code generated, the inputs
// read) and runs it; close_vecs ends every run, successful or not, and gives
// the model its own arrays back.
//
// The model header's handle words are handle ids: during a run the ids of
// the value array, the lookup records, the lookup points and the text
// values name the run's copies (handle_id_set), and close_vecs points them
// back at the model's own.
#include <math.h>
#include <string.h>

#include <exception>
#include <optional>
#include <vector>

#include "engine/builtins.h"
#include "engine/delays.h"
#include "engine/engine.h"
#include "engine/interp.h"
#include "engine/live_overrides.h"
#include "engine/native_code.h"
#include "engine/run_inputs.h"
#include "engine/plugin.h"
#include "engine/run_results.h"
#include "model/analysis/analysis.h"
#include "model/analysis/model_query_sources.h"
#include "model/codegen/codegen.h"
#include "model/model.h"
#include "model/store/function_table.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/pool_memory.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/trust.h"

Run_hooks run_hooks;

namespace {

constexpr uint8_t KIND_TIME = 15;
constexpr uint8_t KIND_CONSTANT = 23;
constexpr uint8_t FLAG_OUTSIDE_CONSTANTS = 0x04;  // Model_header.flags: constants defined from outside

// What the set-up changed, so that close_vecs can undo exactly that.
struct Run_arrays {
    bool active;             // set-up got as far as building the arrays
    bool errfile_open;       // the log was opened for the run (closed once, however often undone)
    bool held;               // results held in memory (not streamed)
    bool streamed_outside_game;
    bool game;               // a game was chosen when the run started
    uint32_t values_id, lookups_id, lookup_data_id, strings_id;
    bool values_id_made, lookups_id_made, lookup_data_id_made, strings_id_made;
    float *own_values;       // the model's value array
    float *run_values;       // the run's value array when it is not the model's
    void *run_lookups;
    Block_slot run_lookup_data;
    Block_slot run_strings;
    float *compact_constants;  // streamed outside a game: the constants kept aside
    uint8_t *save_flags;     // the save-list kinds (GV.saved_var_list)
};
Run_arrays R;

Block_slot model() { return (Block_slot)GV.model; }

// Points the header word's id at object (a new id when the word is 0).
void point_id(uint32_t *word, void *object, uint32_t *saved, bool *made) {
    *saved = *word;
    *made = *word == 0;
    if (*word)
        handle_id_set(*word, object);
    else
        *word = handle_id_put(object);
}
void unpoint_id(uint32_t *word, uint32_t saved, bool made, void *own) {
    if (made) {
        if (*word) handle_id_drop(*word);
        *word = 0;
    } else if (saved) {
        *word = saved;
        handle_id_set(saved, own);
    }
}

char *pool_copy(const char *text) {
    return text && *text ? _blk_alloc_strcpy(GV.run_pool, text) : nullptr;
}

// Lookup range warnings keep one byte per element a lookup's user node
// covers (Lookup_user_node.warn_flags, a handle id). The ids made for this
// run; close_vecs drops them with the run pool.
std::vector<uint32_t> warn_ids;

// Calls fn for every user node of every lookup record of the run. The
// first node sits in the record, the others in Model_header.user_lists.
template <class Fn>
void each_user_node(Fn fn) {
    Block_slot st = model();
    if (!GV.lookups || !st || !*st) return;
    Model_header *hd = model_header(st);
    const uint32_t n_lookups = hd->n_lookups;
    if ((uint64_t)n_lookups * LOOKUP_RECORD_BYTES > _handle_size(GV.lookups)) return;
    Block_slot lists = st_block(hd->user_lists);
    // A chain has at most one node per 16 bytes of the block, and the one
    // in the record: a longer walk is a loop (a damaged model's).
    const uint32_t most = 1 + (lists && *lists ? block_header(lists)->capacity / 4 : 0);
    for (uint32_t k = 0; k < n_lookups; k++) {
        Lookup_record *rec = (Lookup_record *)((char *)GV.lookups + (size_t)k * LOOKUP_RECORD_BYTES);
        Lookup_user_node *u = &rec->first_user;
        for (uint32_t guard = 0; u && guard < most; guard++) {
            fn(u);
            if (!u->next || !lists || !*lists) break;
            if ((uint64_t)(uint32_t)u->next + 4 > (uint64_t)block_header(lists)->capacity) break;
            u = (Lookup_user_node *)(*lists + u->next);
        }
    }
}

// Forgets the warning bytes: the nodes name none (whatever a model file
// left in them included).
void drop_warn_flags() {
    for (uint32_t id : warn_ids) handle_id_drop(id);
    warn_ids.clear();
    each_user_node([](Lookup_user_node *u) { u->warn_flags = 0; });
}

constexpr uint64_t WARN_FLAG_BUDGET = 64u << 20;
// What is left of the budget in this run.
uint64_t warn_flag_budget = 0;

// A run starts with no warning bytes: a node gets them at its first range
// warning (lookup_warn_bytes), so a run whose lookups stay inside their
// ranges pays nothing for them.
void make_warn_flags() {
    drop_warn_flags();
    warn_flag_budget = WARN_FLAG_BUDGET;
}

}  // namespace

uint8_t *lookup_warn_bytes(Lookup_user_node *u) {
    if (uint8_t *flags = (uint8_t *)handle_id_get(u->warn_flags)) return flags;
    if (EV.quiet_level || !GV.run_pool) return nullptr;
    // Each node covers all elements of its user, so a large subscripted
    // lookup with large users needs their product: past a budget the
    // remaining nodes get none, and their range warnings are not shown. A
    // node that does not lie inside the run's values (a damaged model's)
    // gets none either.
    if (u->count <= 0 || u->first_offset < 0 ||
        (uint64_t)u->first_offset + (uint64_t)u->count > SS.n_values ||
        (uint64_t)u->count > warn_flag_budget)
        return nullptr;
    warn_flag_budget -= (uint64_t)u->count;
    uint8_t *flags = (uint8_t *)_blk_alloc(GV.run_pool, (uint32_t)u->count, 0);
    memset(flags, LOOKUP_WARN_INSIDE, (size_t)u->count);
    u->warn_flags = handle_id_put(flags);
    warn_ids.push_back(u->warn_flags);
    return flags;
}

namespace {

void progress_text(int number) {
    if (run_hooks.work_in_progress) run_hooks.work_in_progress(-1, fsid2str(number));
}

void bind_time_controls() {
    struct Binding {
        const char *name;
        float **var;
    } controls[5] = {{GGV.time_name, &SS.time_var},
                     {GGV.time_step_name, &SS.time_step_var},
                     {GGV.initial_time_name, &SS.initial_time_var},
                     {GGV.final_time_name, &SS.final_time_var},
                     {GGV.saveper_name, &SS.saveper_var}};
    for (Binding &b : controls) {
        *b.var = b.name ? _mdl_var(b.name) : nullptr;
        if (!*b.var) v_error(5, fsid2str(MSG_NO_TIME_CONTROL), b.name ? b.name : "?");
    }
    SS.pause_value = _mdl_var("SIMULATION PAUSE");
}

// How often a plain run will evaluate each per-step section, from its time
// controls as the set-up finds them (a changes file read later may change
// them): steps times the evaluations of a step of a fixed method; 0 when
// that cannot be told (computed controls, an automatic step, a run of
// many simulations, a game or a live run).
long expected_section_runs(const RunRequest *rq, bool sensitivity) {
    if (sensitivity || rq->optimise || GV.game_state || GV.running) return 0;
    static const struct {
        uint8_t method;
        int evaluations;
    } per_step[] = {{INTEG_EULER, 1}, {INTEG_DIFFERENCE, 1}, {INTEG_RK2_FIXED, 2}, {INTEG_RK4_FIXED, 4}};
    int evaluations = 0;
    for (const auto &m : per_step)
        if (m.method == rq->integ_method) evaluations = m.evaluations;
    const float *initial = SS.initial_time_var, *final = SS.final_time_var, *step = SS.time_step_var;
    if (!evaluations || !initial || !final || !step) return 0;
    for (float v : {*initial, *final, *step})
        if (value_is_na(v) || !isfinite(v)) return 0;
    const double steps = ((double)*final - (double)*initial) / (double)*step;
    if (!(*step > 0.0f) || !(steps >= 0.0) || steps > 1e9) return 0;
    return ((long)ceil(steps) + 1) * evaluations;
}

// Step 6 of the set-up: the run's arrays and the save kinds.
void build_run_arrays(const RunRequest *rq, int mode, const char *save_list, bool sensitivity,
                      const char *sens_list) {
    Block_slot st = model();
    Model_header *hd = model_header(st);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    const uint32_t n_levels = hd->n_level_slots;

    SS.pause_clock = 0;
    native_release_sections();  // made from lists in the pool cleared here
    if (GV.run_pool) blk_clear(GV.run_pool);
    // A large model's code takes megabytes: the pool cuts it from chunks of
    // a huge page each (a small one's from small chunks).
    GV.run_pool = _blk_start(n >= 8192 ? (uint32_t)(POOL_MEM_HUGE_PAGE - sizeof(Chunk_header)) : 0);
    // Nothing made in an earlier pool may be used again: the built-ins' work
    // records and the equation code table start empty.
    GV.market_work = nullptr;
    SS.brzero_state = nullptr;
    SS.invert_work = nullptr;
    GV.brzero_size = 0;
    GV.invert_size = 0;
    GV.eq_codes = nullptr;
    GV.eq_code_count = GV.eq_code_cap = 0;
    GV.exog_list = nullptr;
    EV.data_warn_count = 0;
    GV.payoff_def = nullptr;
    GV.sim_phase = 4;

    SS.n_values = n;
    SS.const_values = st_words(hd->values);
    SS.model_lookups = st_words(hd->lookups);
    SS.model_lookup_data = st_block(hd->lookup_data);
    SS.model_strings = st_block(hd->string_values);

    memset(&R, 0, sizeof R);
    R.active = true;
    R.held = !EV.stream_results;
    R.game = GV.game_state != 0;
    R.own_values = (float *)SS.const_values;
    const bool game_running = GV.game_state == 2;
    const uint32_t bytes = (n ? n : 1) * (uint32_t)sizeof(float);

    // Values.
    if (R.held) {
        R.run_values = (float *)_handle_alloc(bytes);
    } else if (R.game) {
        // A streamed game runs in the level's values, from which each turn
        // goes on (the level chosen with the game serves its first run).
        if (!GV.mod_values || _handle_size(GV.mod_values) < bytes) {
            if (GV.mod_values) _handle_free(GV.mod_values);
            GV.mod_values = (float *)_handle_alloc(bytes);
        }
        R.run_values = GV.mod_values;
    } else {
        R.streamed_outside_game = true;
        const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
        uint32_t count = 0;
        for (uint32_t i = 0; kinds && R.own_values && i < n; i++)
            if (kinds[i] == KIND_CONSTANT) count++;
        R.compact_constants = (float *)_handle_alloc((count ? count : 1) * (uint32_t)sizeof(float));
        for (uint32_t i = 0, k = 0; kinds && R.own_values && i < n; i++)
            if (kinds[i] == KIND_CONSTANT) R.compact_constants[k++] = R.own_values[i];
        if (!R.own_values) R.own_values = (float *)_handle_alloc(bytes);
    }
    if (R.run_values) point_id(&hd->values, R.run_values, &R.values_id, &R.values_id_made);
    GV.values = R.run_values ? R.run_values : R.own_values;

    // Lookup records.
    const uint32_t lookup_bytes = hd->n_lookups * LOOKUP_RECORD_BYTES;
    R.run_lookups = _handle_alloc(lookup_bytes ? lookup_bytes : 4);
    point_id(&hd->lookups, R.run_lookups, &R.lookups_id, &R.lookups_id_made);
    GV.lookups = R.run_lookups;

    // Starting values, lookups, points and texts.
    const bool from_mod = game_running || rq->use_mod_level;
    const void *src_lookups = SS.model_lookups;
    Block_slot src_points = SS.model_lookup_data, src_strings = SS.model_strings;
    // A live run's first set-up copies the level while the window thread
    // may be writing it: held until the copies are made.
    std::optional<Mod_level_hold> level_hold;
    if (from_mod) level_hold.emplace();
    if (from_mod) {
        if (GV.mod_values && (rq->use_mod_level || !EV.stream_results) && GV.values != GV.mod_values)
            memcpy(GV.values, GV.mod_values, (size_t)n * sizeof(float));
        if (GV.mod_lookups) src_lookups = GV.mod_lookups;
        if (GV.mod_lookup_data) src_points = GV.mod_lookup_data;
        if (GV.mod_data_series) src_strings = GV.mod_data_series;
    } else {
        if ((R.held || R.game) && R.own_values) {
            uint32_t have = _handle_size(R.own_values);
            memcpy(GV.values, R.own_values, have < bytes ? have : bytes);
        }
        if (hd->flags & FLAG_OUTSIDE_CONSTANTS) _get_cnst(st, GV.values, 0, 1);
    }
    if (src_lookups) {
        uint32_t have = _handle_size(src_lookups);
        memcpy(R.run_lookups, src_lookups, have < lookup_bytes ? have : lookup_bytes);
    }
    hd = model_header(st);
    if (src_points) {
        R.run_lookup_data = _hblk_copy(src_points);
        point_id(&hd->lookup_data, R.run_lookup_data, &R.lookup_data_id, &R.lookup_data_id_made);
        GV.lookup_data_ref = R.run_lookup_data;
        GV.lookup_data = (float *)*R.run_lookup_data;
    }
    if (src_strings) {
        R.run_strings = _hblk_copy(src_strings);
        point_id(&hd->string_values, R.run_strings, &R.strings_id, &R.strings_id_made);
        GV.data_series_ref = R.run_strings;
        GV.data_series = *R.run_strings;
    }
    level_hold.reset();

    _restart_temp_blk();

    // Save kinds.
    GV.saved_values = (uint8_t *)st_words(model_header(st)->slot_kinds);
    if (mode == 0 && save_list) {
        R.save_flags = (uint8_t *)_handle_alloc(n ? n : 1);
        GV.saved_var_list = R.save_flags;
        GV.saved_values = R.save_flags;
        if (sensitivity) {
            read_save_list(_set_name_ending(save_list, 18, 0), R.save_flags);
            if (run_hooks.read_sens_list) run_hooks.read_sens_list(_set_name_ending(sens_list, 17, 0), R.save_flags);
            _handle_free(R.save_flags);
            R.save_flags = nullptr;
            GV.saved_var_list = nullptr;
            GV.saved_values = (uint8_t *)st_words(model_header(st)->slot_kinds);
        } else {
            memset(R.save_flags, KIND_CONSTANT, n);
            if (n) R.save_flags[0] = KIND_TIME;
            // Said once the list is read, every name in it found (the reader
            // reports a list it cannot open, and each name it does not know).
            const int errors = GV.msg_count[5];
            read_save_list(_set_name_ending(save_list, 18, 0), R.save_flags);
            if (GV.msg_count[5] == errors) v_error(0, fsid2str(MSG_SAVE_LIST_USED), save_list);
        }
    }

    bind_time_controls();

    GV.rates = (float *)_blk_alloc(GV.run_pool, (n_levels ? n_levels : 1) * (uint32_t)sizeof(float), 0);
    GV.rates[0] = 1.0f;
    GV.prev_values = R.held ? (float *)_handle_alloc(bytes) : nullptr;

    if (SS.save_pool) {
        // Held results of an earlier run that were not released: released now.
        v_error(10, "sim/init_vec1");
        free_save_handles();
    }
    SS.rk_substeps = 0;
    SS.limit_state = nullptr;
    SS.limit_slots = nullptr;
    SS.n_limit_slots = 0;
    GV.message_exceptions = nullptr;
    delay_state_setup((int)model_header(st)->n_delay_records);
    const long section_runs = expected_section_runs(rq, sensitivity);
    _create_instr(st, mode, section_runs);
    native_compile_sections(section_runs);
}

// Closes the run data files opened for the set-up (those not marked when it
// began).
void close_unmarked_runs() { close_all_kdf(0); }

// Undoes a set-up that returns early: the run's arrays always, and, once the
// inputs are being read, the run data files opened for them. A set-up left
// through a recovery point is undone by _run_model instead.
class Setup_undo {
public:
    Setup_undo() = default;
    Setup_undo(const Setup_undo &) = delete;
    Setup_undo &operator=(const Setup_undo &) = delete;
    ~Setup_undo() noexcept(false) {
        if (!armed_ || std::uncaught_exceptions() > exceptions_) return;
        if (close_runs_) close_unmarked_runs();
        close_vecs();
    }
    void close_runs_too(bool on) { close_runs_ = on; }
    // The run goes on after the set-up returns: nothing to undo.
    void dismiss() { armed_ = false; }

private:
    int exceptions_ = std::uncaught_exceptions();
    bool armed_ = true;
    bool close_runs_ = false;
};

int set_up_and_run(RunRequest *rq, int mode) {
    Block_slot st = model();
    // The run file never takes the place of a file the run reads; nothing
    // is written then.
    if (rq->run_name && *rq->run_name) {
        std::string input;
        const std::vector<std::string> inputs = run_input_files(rq);
        for (const std::string &file : run_output_files(rq))
            if (output_is_input(file, inputs, &input)) {
                v_error(5, "%s", output_over_input_text(file, input).c_str());
                return RUN_SETUP_FAILED;
            }
    }
    Setup_undo undo;
    // 1-5: messages, caps, method, list names, streaming.
    if (!R.errfile_open) {
        _open_errfile(1);
        R.errfile_open = true;
    }
    SS.kalman_run = 0;
    GV.exog_times = 0;
    GV.time_slop = 0;
    SS.step_reports = 0;
    if (!rq->stop_since_shown) GV.stop_request = 0;
    set_run_paused(false);
    mark_all_kdf();
    for (auto &c : GV.msg_count) c = 0;
    if (!rq->optimise) set_message_caps(128, 128);
    GV.integ_method = rq->integ_method;

    const char *save_list = nullptr, *sens_list = nullptr;
    bool sensitivity = rq->sensitivity != 0;
    if (sensitivity) {
        bool both = rq->sens_control && *rq->sens_control && rq->sens_save_list && *rq->sens_save_list;
        if (!both)
            v_error(5, "%s", fsid2str(MSG_SENS_NO_LISTS));
        else if (GV.game_state)
            v_error(5, "%s", fsid2str(MSG_SENS_IN_GAME));
        else if (!run_hooks.read_sens_list || !run_hooks.do_sensitivity_tests)
            v_error(5, "%s", fsid2str(MSG_SENS_NO_LISTS));  // no sensitivity service: refused, not a plain run
        if (both && !GV.game_state) {
            save_list = _scr_alloc_strcpy(rq->sens_save_list);
            sens_list = _scr_alloc_strcpy(rq->sens_control);
        }
    } else if (rq->save_list && *rq->save_list) {
        save_list = _scr_alloc_strcpy(rq->save_list);
    }
    EV.stream_results = rq->stream_results != 0;

    // 6: the run's arrays and code.
    if (GV.running != 2) build_run_arrays(rq, mode, save_list, sensitivity, sens_list);
    if (GV.msg_count[5]) {
        return RUN_SETUP_FAILED;
    }

    // 8: names the run uses, in the run pool.
    char *run_name = pool_copy(rq->run_name);
    char *changes = pool_copy(rq->changes_files);
    char *opt_control = rq->optimise ? pool_copy(rq->opt_control) : nullptr;
    char *payoff = pool_copy(rq->payoff_file);
    char *resume = pool_copy(rq->resume_run);
    char *data_files = pool_copy(rq->data_files);
    if (rq->step_report) SS.step_reports = rq->step_report_count > 0 ? rq->step_report_count : rq->step_report;
    if (resume && rq->resume_continue) GV.resuming = 1;
    SS.kalman_run = rq->kalman ? 1 : 0;

    if (mode <= 2) progress_text(MSG_SETTING_UP);
    if (GV.stop_request < 0 || GV.msg_count[5]) {
        return RUN_SETUP_FAILED;
    }

    // 11: inputs by game state.
    undo.close_runs_too(true);
    if (GV.game_state == 2) {
        if (changes) rd_chg(changes, nullptr, 2, 0.0);
        if (model_header(st)->n_delay_records) {
            const char *file = run_name ? _set_name_ending(run_name, 0, 1) : "";
            if (!run_hooks.read_game_delays || !run_hooks.read_game_delays(file)) {
                v_error(5, fsid2str(MSG_GAME_FILE), file);
                return RUN_SETUP_FAILED;
            }
        }
    } else if (GV.game_state == 1 && rq->game_restart) {
        rq->game_restart = 0;
        if (run_hooks.restart_game && run_hooks.restart_game(run_name, 1)) {
            GV.game_state = 2;
        } else {
            return RUN_SETUP_FAILED;
        }
    } else {
        if (resume && !rq->use_mod_level) {
            double time = rq->resume_time;
            if (!run_hooks.setup_resume || !run_hooks.setup_resume(resume, time)) {
                v_error(5, fsid2str(MSG_RESUME_FAILED), resume);
                return RUN_SETUP_FAILED;
            }
        }
        if (GV.resuming && !GV.mod_values) {
            uint32_t bytes = (SS.n_values ? SS.n_values : 1) * (uint32_t)sizeof(float);
            GV.mod_values = (float *)_handle_alloc(bytes);
            memcpy(GV.mod_values, GV.values, (size_t)SS.n_values * sizeof(float));
        }
        if (!rd_chg(changes, nullptr, rq->use_mod_level ? 2 : 0, 0.0) || GV.msg_count[5]) {
            v_error(5, "%s", fsid2str(MSG_CHANGES_FAILED));
            return RUN_SETUP_FAILED;
        }
    }

    // 12: the common part.
    _update_time_bases(st);
    initialize_tables();
    int *handles = nullptr, *ids = nullptr, max_times = 0;
    int nfiles = setup_dfile(data_files, &handles, &ids, &max_times);
    if (nfiles < 0) return RUN_SETUP_FAILED;  // a data file named for the run cannot be read
    if (SS.time_step_var) GV.time_step = *SS.time_step_var;
    if (SS.initial_time_var) GV.initial_time = *SS.initial_time_var;
    if (SS.final_time_var) GV.final_time = *SS.final_time_var;
    if (SS.saveper_var) GV.saveper = *SS.saveper_var;
    if (!setup_exog(handles, ids, nfiles, max_times, 0)) {
        v_error(5, "%s", fsid2str(MSG_DATA_FAILED));
        return RUN_SETUP_FAILED;
    }
    GV.msg_count[5] = 0;

    const bool strict_payoff = rq->optimise || SS.kalman_run;
    if (payoff) {
        const char *file = _set_name_ending(payoff, 16, 0);
        signed char quiet = EV.quiet_level;
        if (!strict_payoff) EV.quiet_level = 20;
        int ok = run_hooks.setup_payoff ? run_hooks.setup_payoff(file) : 0;
        EV.quiet_level = quiet;
        if (!strict_payoff) {
            if (!ok)
                v_error(3, fsid2str(MSG_PAYOFF_FAILED), file);
            else if (GV.msg_count[5])
                v_error(3, fsid2str(MSG_PAYOFF_ERRORS), file);
            if (!ok || GV.msg_count[5]) GV.payoff_def = nullptr;
            GV.msg_count[5] = 0;
        } else if (!ok || GV.msg_count[5]) {
            // The reader's own message says why; this one only when it gave none.
            if (!GV.msg_count[5]) v_error(5, fsid2str(MSG_PAYOFF_REQUIRED), file);
            return RUN_SETUP_FAILED;
        }
    } else if (strict_payoff) {
        v_error(5, "%s", fsid2str(MSG_PAYOFF_MISSING));
        return RUN_SETUP_FAILED;
    }
    close_unmarked_runs();
    undo.close_runs_too(false);
    if (!complete_data()) {
        return RUN_SETUP_FAILED;
    }
    if (SS.kalman_run) {
        // A bad line of the Kalman settings is reported and left out; only
        // settings that cannot be read at all, or a payoff with nothing to
        // filter against, refuse the run.
        const int counted = GV.msg_count[5];
        if (!run_hooks.setup_kalman || !run_hooks.setup_kalman(rq->kalman_control ? rq->kalman_control : "kalman.prm")) {
            v_error(5, "%s", fsid2str(MSG_KALMAN_FAILED));
            return RUN_SETUP_FAILED;
        }
        GV.msg_count[5] = counted;
    }
    // A run that calls a function of an external-function library needs
    // one bound: without it every call would give nothing.
    if (const uint32_t called = EV.ext_dispatch ? 0 : library_function_called(st)) {
        v_error(5, fsid2str(MSG_NO_LIBRARY), symbol_name(st, called));
    }
    if (!ext_simulation_setup(1)) GV.msg_count[5]++;  // the external library refused the run
    if (GV.msg_count[5]) {
        v_error(5, "%s", fsid2str(MSG_INPUT_ERRORS));
        return RUN_SETUP_FAILED;
    }
    if (SS.step_reports > 1 && (rq->optimise || !SS.kalman_run)) SS.step_reports = 1;

    // 13: the run.
    int r;
    const char *sens = sensitivity ? sens_list : nullptr;
    if (!rq->optimise) {
        r = simulate_single_run(mode, run_name, sens);
        if (GV.running) {
            undo.dismiss();
            free_save_handles();
            EV.work_count -= 1000;
            return RUN_DONE;
        }
    } else {
        const char *control = opt_control ? _set_name_ending(opt_control, 15, 0) : "";
        if (!run_hooks.setup_opt || run_hooks.setup_opt(control, 0) < 0 || GV.msg_count[5]) {
            v_error(0, "%s", fsid2str(MSG_OPT_FAILED));
            return RUN_SETUP_FAILED;
        }
        r = run_hooks.run_opt && run_hooks.run_opt(control) ? simulate_single_run(mode, run_name, sens) : 0;
    }
    return r >= 0 ? RUN_DONE : RUN_SIM_FAILED;  // the arrays close on the way out
}

}  // namespace

namespace {

// The request of the run under way, for the plug-ins' questions.
const RunRequest *request_under_way = nullptr;

const char *request_text(int code) {
    const RunRequest *rq = request_under_way;
    if (!rq) return nullptr;
    switch (code) {
    case 11: return rq->run_name;
    case 12: return rq->changes_files;
    case 13: return rq->sens_save_list;
    case 14: return rq->resume_run;
    case 15: return rq->opt_control;
    case 16: return rq->payoff_file;
    case 17: return rq->resume_continue ? "1" : "0";
    case 18: return rq->save_list;
    case 19: return rq->sens_control;
    case 20: return rq->data_files;
    default: return nullptr;
    }
}

struct Request_under_way {
    const RunRequest *outer;
    explicit Request_under_way(const RunRequest *rq) : outer(request_under_way) {
        request_under_way = rq;
        model_query_sources.run_request_text = request_text;
    }
    ~Request_under_way() { request_under_way = outer; }
};

}  // namespace

std::vector<std::string> run_output_files(const RunRequest *rq) {
    std::vector<std::string> files;
    if (!rq->run_name || !*rq->run_name) return files;
    files.push_back(_set_name_ending(rq->run_name, 0, 0));
    // The payoff report and the prediction errors' files beside it.
    if (rq->step_report) {
        files.push_back(_set_name_ending(rq->run_name, 33, 1));
        const std::string base = _set_name_ending(rq->run_name, 22, 1);
        const int count = rq->step_report_count > 0 ? rq->step_report_count : rq->step_report;
        for (int k = 1; k <= count; k++) files.push_back(base + "_" + std::to_string(k) + "step.err");
    }
    return files;
}

std::vector<std::string> run_input_files(const RunRequest *rq) {
    std::vector<std::string> files;
    auto add = [&](const char *list, int type, int force) {
        for (const std::string &name : split_list(list))
            files.push_back(type < 0 ? name : std::string(_set_name_ending(name.c_str(), type, force)));
    };
    if (rq->model_file && *rq->model_file) files.push_back(rq->model_file);
    add(rq->changes_files, 3, 0);
    add(rq->data_files, 0, 1);
    add(rq->resume_run, 0, 1);
    add(rq->payoff_file, 16, 0);
    if (rq->optimise) add(rq->opt_control, 15, 0);
    add(rq->save_list, -1, 0);
    if (rq->sensitivity) {
        add(rq->sens_control, -1, 0);
        add(rq->sens_save_list, -1, 0);
    }
    if (rq->kalman) add(rq->kalman_control, -1, 0);
    return files;
}

int _run_model(RunRequest *rq, int mode) {
    Block_slot st = model();
    if (!rq || !st || !*st) return RUN_SETUP_FAILED;
    builtins_install();
    engine_install_builtins();
    run_inputs_install();
    Request_under_way under_way(rq);
    // A message that leaves through a recovery point still ends the run.
    try {
        return set_up_and_run(rq, mode);
    } catch (...) {
        if (R.active) close_vecs();
        throw;
    }
}

void initialize_tables() {
    make_warn_flags();
    if (!GV.lookups || !GV.lookup_data || !GV.lookup_data_ref || !GV.model) return;
    const uint32_t n_lookups = model_header(model())->n_lookups;
    const uint32_t words = block_header(GV.lookup_data_ref)->capacity;
    const float *points = GV.lookup_data;
    for (uint32_t k = 0; k < n_lookups; k++) {
        uint32_t *rec = (uint32_t *)((char *)GV.lookups + (size_t)k * LOOKUP_RECORD_BYTES);
        const uint32_t x = rec[5], y = rec[6], n = rec[8];
        if (n < 2 || (uint64_t)x + 2 > words || (uint64_t)y + 2 > words) continue;
        float x0 = points[x], x1 = points[x + 1];
        float dx = x1 - x0;
        if (dx == 0.0f) dx = 4096.0f;
        rec[0] = __builtin_bit_cast(uint32_t, points[y]);
        rec[1] = __builtin_bit_cast(uint32_t, dx);
        rec[2] = __builtin_bit_cast(uint32_t, points[y + 1] - points[y]);
        rec[3] = __builtin_bit_cast(uint32_t, x0);
        rec[4] = __builtin_bit_cast(uint32_t, x1);
        rec[7] = 0;
    }
}

void close_vecs() {
    set_message_caps(0, 0);
    ext_simulation_shutdown(1);
    // The output tools may be reading the held results: wait for them. A
    // tool that holds them longer than a second only delays the end of the
    // run; giving up would leave the model with the run's arrays.
    if (!kestro_mutex_lock_raw(&GV.results_mutex, 1000)) kestro_mutex_lock_raw(&GV.results_mutex, -1);
    struct Release {
        ~Release() { kestro_mutex_unlock(&GV.results_mutex); }
    } release;

    close_vecarg_info();
    GV.multi_run = 0;
    GV.data_series_ref = nullptr;
    GV.saved_values = nullptr;
    if (R.save_flags) _handle_free(R.save_flags);
    R.save_flags = nullptr;
    GV.saved_var_list = nullptr;
    _ran_clean(0);
    // The warning bytes go with the run pool; the model's user nodes (and
    // the records a game keeps) must not name them afterwards.
    if (R.active) drop_warn_flags();

    Block_slot st = model();
    if (R.active && st && *st) {
        Model_header *hd = model_header(st);
        if (!R.game) {
            if (R.run_lookup_data) _hblk_clear(R.run_lookup_data);
            if (R.run_strings) _hblk_clear(R.run_strings);
            _handle_free(R.run_lookups);
            if (R.held) _handle_free(R.run_values);
        } else {
            if (GV.mod_lookup_data && GV.mod_lookup_data != R.run_lookup_data) _hblk_clear(GV.mod_lookup_data);
            GV.mod_lookup_data = R.run_lookup_data;
            if (GV.mod_lookups && GV.mod_lookups != R.run_lookups) _handle_free(GV.mod_lookups);
            GV.mod_lookups = R.run_lookups;
            if (GV.mod_data_series && GV.mod_data_series != R.run_strings) _hblk_clear(GV.mod_data_series);
            GV.mod_data_series = R.run_strings;
            if (R.held) {
                if (GV.mod_values && GV.mod_values != R.run_values) _handle_free(GV.mod_values);
                GV.mod_values = R.run_values;
            }
        }
        if (R.streamed_outside_game && R.compact_constants && R.own_values) {
            const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
            for (uint32_t i = 0, k = 0; kinds && i < SS.n_values; i++)
                if (kinds[i] == KIND_CONSTANT) R.own_values[i] = R.compact_constants[k++];
        }
        if (R.compact_constants) _handle_free(R.compact_constants);
        if (R.run_values) unpoint_id(&hd->values, R.values_id, R.values_id_made, SS.const_values);
        unpoint_id(&hd->lookups, R.lookups_id, R.lookups_id_made, SS.model_lookups);
        if (R.run_lookup_data)
            unpoint_id(&hd->lookup_data, R.lookup_data_id, R.lookup_data_id_made, SS.model_lookup_data);
        if (R.run_strings) unpoint_id(&hd->string_values, R.strings_id, R.strings_id_made, SS.model_strings);
        // The engine's pointers name the model's own arrays again.
        GV.values = (float *)SS.const_values;
        GV.lookups = SS.model_lookups;
        GV.lookup_data_ref = SS.model_lookup_data;
        GV.lookup_data = SS.model_lookup_data ? (float *)*SS.model_lookup_data : nullptr;
        GV.data_series = SS.model_strings ? (void *)*SS.model_strings : nullptr;
    }

    delay_state_free();
    for (auto &b : GV.integ_buffers) {
        _handle_free(b);
        b = nullptr;
    }
    _handle_free(SS.init_check_copy);
    SS.init_check_copy = nullptr;
    free_save_handles();
    if (R.held && GV.prev_values) _handle_free(GV.prev_values);
    GV.prev_values = nullptr;
    if (R.errfile_open) {
        R.errfile_open = false;
        _open_errfile(0);
    }
    GV.sim_phase = 0;
    if (!(GV.run_kind >= 4 && GV.run_kind <= 6) && !GV.game_state) _reset_mod_level();

    // Everything in the run pool goes with it, and the native code made
    // from its section lists first.
    native_release_sections();
    if (GV.run_pool) blk_clear(GV.run_pool);
    GV.run_pool = nullptr;
    code_tables_reset();
    GV.rates = nullptr;
    for (auto &l : GV.section_code) l = nullptr;
    GV.exog_var_list = nullptr;
    GV.eq_codes = nullptr;
    GV.eq_code_count = GV.eq_code_cap = 0;
    GV.livetune_run = nullptr;
    GV.exog_list = nullptr;
    GV.file_sources = nullptr;
    SS.limit_state = nullptr;
    SS.limit_slots = nullptr;
    SS.n_limit_slots = 0;
    SS.time_var = SS.time_step_var = SS.initial_time_var = SS.final_time_var = SS.saveper_var = nullptr;
    SS.pause_value = nullptr;

    GV.override_mode = 0;
    GV.override_flags = nullptr;
    GV.override_values = nullptr;
    override_release();
    GV.resuming = 0;
    GV.message_exceptions = nullptr;
    R.active = false;
}
