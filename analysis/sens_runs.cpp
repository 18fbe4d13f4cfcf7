// The sensitivity simulations: after the base run has been written (its
// run file of kind 'S' left open), each simulation gets new values of the
// varied constants, runs unsaved in mode 'S' and appends what it kept to
// the file behind the sensitivity header; the header is rewritten with the
// final count at the end, whichever way the simulations end. With several
// cores the simulations run side by side in forked workers, and their
// records are written in the order a single core makes them.
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <string>

#include "analysis/checked_text.h"
#include "analysis/forked_runs.h"
#include "analysis/sensitivity.h"
#include "engine/engine.h"
#include "model/model.h"
#include "rundata/kdf_format.h"
#include "runtime/errors.h"
#include "runtime/forked_jobs.h"
#include "runtime/vfile.h"

namespace {

// File positions of a run file are 32-bit.
constexpr uint64_t POSITION_LIMIT = UINT32_MAX;
// Floats of records kept before they are written (64 KB): few writes,
// and few pages to touch (each first write to a page after the workers
// are forked costs a page fault, and a copy of the page if it was in use;
// a fault costs more than a write of the batch).
constexpr size_t WRITE_BATCH_FLOATS = 1 << 14;
// Records the workers may make before the caller has taken them: at most
// HELD_BYTES of them, and no more workers than that many records (each
// worker holds the record it makes as well). Records so large that two do
// not fit are made here, one at a time.
constexpr uint64_t HELD_BYTES = 64 << 20, MAX_AHEAD = 1 << 10;

// The processor time of the simulations timed last: forking is weighed on
// the middle one of them, once three are timed, so that one slow
// simulation (a page fault, the first touch of some memory) does not make
// short simulations look worth forking.
class Recent_times {
public:
    void add(double ms) { last_[(size_t)(count_++ % KEPT)] = ms; }
    bool ready() const { return count_ >= LEAST; }
    bool any() const { return count_ > 0; }
    double middle() const {
        double sorted[KEPT];
        const int n = (int)std::min<long long>(count_, KEPT);
        std::copy(last_, last_ + n, sorted);
        std::sort(sorted, sorted + n);
        return sorted[n / 2];
    }

private:
    static constexpr int KEPT = 5, LEAST = 3;
    double last_[KEPT] = {};
    long long count_ = 0;
};

bool write_at(int fid, uint64_t pos, const void *data, uint64_t n) {
    if (pos + n > POSITION_LIMIT || n > INT32_MAX) return false;
    return _v_lseek(fid, (long)pos, SEEK_SET) == (long)pos && _v_write(fid, data, (int)n) == (int)n;
}

void progress(const char *text) {
    if (run_hooks.work_in_progress) run_hooks.work_in_progress(-1, text);
}

// A stop request: the question whether to end the simulations (with no
// one to ask the answer is yes).
bool stop_asked() {
    if (!GV.stop_request) return false;
    GV.stop_request = 0;
    std::string question = checked_text(1309, "", "Stop the sensitivity simulations?");
    return !model_hooks.ask_yes_or_no || model_hooks.ask_yes_or_no(question.c_str());
}

// One simulation with the values the varied constants have now; its record.
const std::vector<float> &simulate_one() {
    sens_begin_simulation();
    int failed = 0;
    simulate_guarded('S', &failed);
    _ran_clean(1);
    return sens_simulation_record(failed != 0);
}

// True when a distribution's argument reads a value that simulations
// change (a level or an auxiliary, TIME among them): its draws then depend
// on the simulation before, and the simulations cannot run side by side.
bool draws_read_simulated_values() {
    Block_slot st = (Block_slot)GV.model;
    if (!st || !*st || !GV.values) return true;
    const Model_header *hd = model_header(st);
    const uint8_t *kinds = (const uint8_t *)st_words(hd->slot_kinds);
    const uint32_t n = hd->n_level_slots + hd->n_other_slots;
    for (SensParam *p = sens_params(); p; p = p->next)
        for (const void *a : p->args) {
            const float *v = (const float *)a;
            if (v < GV.values || v >= GV.values + n) continue;
            if (!kinds || kinds[v - GV.values] != SYM_CONSTANT) return true;
        }
    return false;
}

// The simulations in forked workers, from the one whose values were just
// drawn on: each worker draws the values of every simulation, as the
// caller does, and simulates those no other worker has claimed; a
// simulation that gave a message is left to the caller. Jobs are counted
// from that simulation.
struct Sens_workers {
    Forked_workers workers;
    std::vector<uint8_t> bytes;
    std::vector<float> record;

    void start(long long jobs, uint64_t record_floats) {
        const uint64_t ahead = std::min<uint64_t>(MAX_AHEAD, HELD_BYTES / (4 * record_floats + 1));
        const int n = draws_read_simulated_values() ? 1 : (int)std::min<uint64_t>(simulation_workers(jobs), ahead);
        if (n < 2) return;
        const long file_at = sens_file_position();
        workers.start(n, [&](int, int) {
            quiet_forked_worker();
            sens_file_reopen(file_at);
            uint64_t job = 0;
            do {
                if (Forked_workers::claim(job)) {
                    const long long before = messages_counted();
                    const std::vector<float> &r = simulate_one();
                    const bool clean = messages_counted() == before && r.size() == record_floats;
                    if (!(clean ? Forked_workers::send(job, r.data(), r.size() * 4) : Forked_workers::decline(job)))
                        return;
                }
                job++;
            } while (sens_next_values());
        }, ahead);
    }

    // The record of simulation job from its worker, or null when the
    // caller is to make it (a worker declined it, or none had claimed it
    // yet); a stop request answered yes meanwhile sets *stopped.
    const std::vector<float> *take(uint64_t job, bool *stopped) {
        for (;;) {
            switch (workers.take(job, &bytes, [] { return GV.stop_request != 0; }, true)) {
            case Forked_workers::TAKEN: {
                record.resize(bytes.size() / 4);
                memcpy(record.data(), bytes.data(), record.size() * 4);
                // The header as the simulation left it: every save time reached.
                SensHeader *h = (SensHeader *)GV.sens_list;
                h->cur_time = h->n_times;
                h->first_save = 0;
                return &record;
            }
            case Forked_workers::ABANDONED:
                if (!stop_asked()) continue;
                *stopped = true;
                return nullptr;
            default: return nullptr;
            }
        }
    }
};

}  // namespace

int do_sensitivity_tests(int fid, const char *) {
    SensHeader *h = (SensHeader *)GV.sens_list;
    Container_header file_header;
    if (!h || !_v_read_at(fid, 0, &file_header, sizeof file_header) || !file_header.extra_pos) {
        checked_message(3, MSG_SENS_BASE_ONLY, "no sensitivity simulations: only the base run was made");
        _v_close(fid);
        return 1;
    }
    const uint64_t head_at = file_header.extra_pos;
    const uint64_t count = (uint64_t)h->n_single + h->n_series;
    const uint64_t record_bytes = 4 * ((uint64_t)h->n_single + (uint64_t)h->n_series * h->n_times);
    const uint64_t values_at = head_at + sizeof(SensHeader) + 4 * count;
    h->n_runs = 0;
    h->cur_time = 0;
    h->values_pos = (uint32_t)values_at;
    bool write_failed = values_at > POSITION_LIMIT || !write_at(fid, head_at, h, values_at - head_at);

    const int multi_run = GV.multi_run;
    const signed char quiet = EV.quiet_level;
    GV.multi_run = 1;
    progress("");
    EV.quiet_level = OV.sens_show_messages ? 0 : 1;
    GV.stop_request = 0;

    // Records go to the file in batches: one write per simulation would
    // cost more than a small model's simulation itself.
    uint32_t done = 0, written = 0;
    std::vector<float> pending;
    auto flush = [&]() {
        if (pending.empty()) return true;
        uint64_t at = values_at + (uint64_t)written * record_bytes;
        bool ok = write_at(fid, at, pending.data(), (uint64_t)pending.size() * 4);
        if (ok) written = done;
        pending.clear();
        return ok;
    };
    const bool file_type = OV.sens_kind == SAMPLE_FILE;
    const std::string format = checked_text(file_type ? 1307 : 1308, "%d", "Sensitivity simulation %d");
    const long long planned = write_failed ? 0 : sens_start_sampling();
    if (planned > 0) {
        const uint64_t record_floats = record_bytes / 4;
        pending.reserve((size_t)std::min<uint64_t>((uint64_t)planned * record_floats,
                                                   WRITE_BATCH_FLOATS + record_floats));
        // The first simulations are made here and timed: the rest go to
        // forked workers once they are worth it. The very first is not
        // timed: it pays once for pages and caches the rest find ready, and
        // on a busy machine alone it could make short simulations look
        // worth forking. A parameter file's simulations are counted only as
        // its lines are read.
        Sens_workers side_by_side;
        bool forking_weighed = false;
        uint64_t first_forked = 0;
        Recent_times timed;
        for (uint64_t job = 0; sens_next_values(); job++) {
            const long long left = file_type ? SENS_RUNS_LIMIT : planned - (long long)job;
            // Fewer timed simulations do where their time does not count
            // (the limits set aside).
            if (!forking_weighed && (timed.ready() || (timed.any() && side_by_side_pays(0, left, record_bytes)))) {
                if (side_by_side_pays(timed.middle(), left, record_bytes)) {
                    forking_weighed = true;
                    first_forked = job;
                    side_by_side.start(left, record_floats);
                }
            }
            if (run_hooks.work_in_progress) {
                char text[256];
                snprintf(text, sizeof text, format.c_str(), (int)done + 1);
                progress(text);
            }
            if (stop_asked()) break;
            bool stopped = false;
            const std::vector<float> *taken =
                side_by_side.workers.running() ? side_by_side.take(job - first_forked, &stopped) : nullptr;
            if (stopped) break;
            // Simulations are timed only until forking is weighed: reading
            // the thread's clock is a system call.
            const bool timing = !forking_weighed && done > 0;
            const double began = timing ? thread_cpu_ms() : 0;
            const std::vector<float> &record = taken ? *taken : simulate_one();
            if (timing) timed.add(thread_cpu_ms() - began);
            if (record.size() * 4 != record_bytes ||
                values_at + (uint64_t)(done + 1) * record_bytes > POSITION_LIMIT) {
                write_failed = true;
                break;
            }
            pending.insert(pending.end(), record.begin(), record.end());
            done++;
            if (pending.size() >= WRITE_BATCH_FLOATS && !flush()) {
                write_failed = true;
                break;
            }
        }
        // Every record wanted is in: the workers end without being waited for.
        side_by_side.workers.finish();
    }
    if (!flush()) write_failed = true;
    sens_end_sampling();
    h->n_runs = written;
    if (!write_at(fid, head_at, h, sizeof(SensHeader))) write_failed = true;
    if (_v_close(fid) != 1) write_failed = true;
    EV.quiet_level = quiet;
    GV.multi_run = multi_run;
    progress("");
    if (write_failed) checked_message(8, 1312, "the sensitivity values could not be written");
    return write_failed ? 0 : 1;
}
