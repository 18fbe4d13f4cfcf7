// Holding a run's results while it goes on: hold_save keeps each save time
// as a compact record of the values that changed (save chunks with change
// flag bytes shared by eight save times) or streams one row to the run data
// file; it also honours the user's stop request and SIMULATION PAUSE.
// _get_sim_vals_so_far gives the output tools a slot's values saved so far.
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <atomic>
#include <vector>

#include "engine/engine.h"
#include "engine/live_overrides.h"
#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

constexpr float FLOAT_MAX = 3.4028235e38f;

Block_slot run_table() { return (Block_slot)GV.model; }

uint32_t slot_count() {
    Block_slot st = run_table();
    if (!st || !*st) return 0;
    const Model_header *hd = model_header(st);
    return hd->n_level_slots + hd->n_other_slots;
}

uint8_t save_kind(uint32_t slot) { return kdf_slot_kind(slot, GV.saved_values[slot]); }

uint64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (uint64_t)t.tv_sec * 1000 + (uint64_t)t.tv_nsec / 1000000;
}

void nap_ms(int ms) {
    timespec t{ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// The value of SIMULATION PAUSE in GV.values, or null.
float *find_pause_value(uint32_t n) {
    Block_slot st = run_table();
    if (!st || !*st || !GV.values) return nullptr;
    char name[] = "SIMULATION PAUSE";
    uint32_t s = _hfind(st, name);
    if (!s) return nullptr;
    const Symbol_record *r = symbol_at(st, s);
    if (!symbol_has_value_slots(r->type) || r->value_off >= n) return nullptr;
    return &GV.values[r->value_off];
}

// The row of a streamed run: the row columns' values in slot order.
bool stream_row(uint32_t n) {
    static std::vector<float> row;
    row.clear();
    for (uint32_t i = 0; i < n; i++)
        if (kdf_kind_row(save_kind(i))) row.push_back(GV.values[i]);
    int bytes = (int)(row.size() * 4);
    return GV.stream_run >= 0 && _check_buf_write(GV.stream_run, row.data(), bytes) == bytes;
}

// The held slots as runs [first, end), found at a run's first save with
// SS.n_saved; every save of the run walks these.
std::vector<uint32_t> held_runs;

void find_held_runs(uint32_t n) {
    held_runs.clear();
    uint32_t saved = 0;
    for (uint32_t i = 0; i < n;) {
        if (!kdf_kind_held_series(save_kind(i))) {
            i++;
            continue;
        }
        const uint32_t first = i;
        while (i < n && kdf_kind_held_series(save_kind(i))) i++;
        held_runs.insert(held_runs.end(), {first, i});
        saved += i - first;
    }
    SS.n_saved = (int)saved;
}

// One held save time; false when memory ran out.
bool hold_in_memory(uint32_t n) {
    SaveChunk *chunk;
    if (!SS.save_pool) {
        uint32_t size = n > 10000 ? 1000000u : 100u * (n ? n : 1);
        SS.save_pool = _blk_start(size);
        chunk = (SaveChunk *)_blk_alloc(SS.save_pool, sizeof(SaveChunk), 1);
        if (!chunk) return false;
        SS.save_head = SS.save_tail = chunk;
        find_held_runs(n);
        chunk->flags = (uint8_t *)_blk_alloc(SS.save_pool, SS.n_saved ? (uint32_t)SS.n_saved : 1u, 1);
        if (!chunk->flags) return false;
        chunk->bit = 1;
    } else {
        chunk = (SaveChunk *)_blk_alloc(SS.save_pool, sizeof(SaveChunk), 1);
        if (!chunk) return false;
        SaveChunk *prev = SS.save_tail;
        prev->next = chunk;
        SS.save_tail = chunk;
        chunk->bit = prev->bit * 2;
        chunk->flags = prev->flags;
        if (chunk->bit > 128) {
            chunk->flags = (uint8_t *)_blk_alloc(SS.save_pool, SS.n_saved ? (uint32_t)SS.n_saved : 1u, 1);
            if (!chunk->flags) return false;
            chunk->bit = 1;
        }
    }
    // The changed values go to the front of prev_values, whose write
    // position never passes its read position.
    float *prev = GV.prev_values;
    const float *v = GV.values;
    uint8_t *flags = chunk->flags;
    const uint8_t bit = (uint8_t)chunk->bit;
    uint32_t w = 0, j = 0;
    for (size_t r = 0; r < held_runs.size(); r += 2) {
        const uint32_t end = held_runs[r + 1] < n ? held_runs[r + 1] : n;
        for (uint32_t i = held_runs[r]; i < end; i++, j++) {
            const float x = v[i];
            if (x != prev[i]) {  // NaN always differs
                flags[j] |= bit;
                prev[w++] = x;
            }
        }
    }
    if (w == 0) {
        v_error(10, "NOT EVEN TIME CHANGING");
        prev[0] = v[0];
        w = 1;
    }
    chunk->values = (float *)_blk_alloc(SS.save_pool, w * 4, 1);
    if (!chunk->values) return false;
    memcpy(chunk->values, prev, (size_t)w * 4);
    memcpy(prev, v, (size_t)n * 4);
    return true;
}

}  // namespace

namespace {
// The time a run of this thread was stopped at by the user's request (NA:
// it was not).
thread_local float Stopped_at = NA;
// TIME of the last row streamed on this thread (GV.stream_rows tells
// whether the run has streamed any).
thread_local float Streamed_at = NA;
constexpr int MSG_PAUSED_AT = 3933;
std::atomic<int> Pause_request{0};

// The user paused the run: it waits here, holding no lock, until it is
// continued or stopped.
void wait_while_paused() {
    if (run_results_hooks.work_in_progress) {
        char text[200];
        snprintf(text, sizeof text, fsid2str(MSG_PAUSED_AT), (double)GV.values[0]);
        run_results_hooks.work_in_progress(text);
    }
    while (Pause_request && !GV.stop_request) nap_ms(20);
}
}  // namespace

void run_stop_forget() { Stopped_at = NA; }
void set_run_paused(bool paused) { Pause_request = paused ? 1 : 0; }
bool run_paused() { return Pause_request != 0; }
float run_stopped_at() { return Stopped_at; }
float last_streamed_time() { return Streamed_at; }

int hold_save(int forced) {
    uint32_t n = slot_count();
    if (!n || !GV.values || !GV.saved_values) return -1;
    int result = 0;
    bool out_of_memory = false;
    char progress[200] = "";
    if (run_results_hooks.work_in_progress)
        snprintf(progress, sizeof progress, "%s %g", fsid2str(1071), (double)GV.values[0]);
    // The progress text and the windows following the run hear of the save
    // before the results lock is taken: they read the values saved so far,
    // and some are shown on the window thread while this one waits. A stop
    // asked for from there is honoured at this save. Live re-runs hear of it
    // under the lock, once their own series have had their say.
    if (progress[0] && !GV.running) run_results_hooks.work_in_progress(progress);
    {
        Mutex_hold hold(&GV.results_mutex, 500);
        if (!hold.held()) return 0;
        if (GV.running) {
            if (GV.stop_request == 3) return -1;
            frozen_paths_save();
            if (run_results_hooks.live_series_save && run_results_hooks.live_series_save()) return 0;
        }
        if (progress[0] && GV.running) run_results_hooks.work_in_progress(progress);
        int request = GV.stop_request;
        if (request) {
            if (!GV.game_state && request != 2) {
                if (request == 3) return -1;
                int answer = run_results_hooks.ask_yes_no_cancel ? run_results_hooks.ask_yes_no_cancel(fsid2str(1072)) : 1;
                if (answer == 0) return -1;
                result = answer > 0 ? 1 : 0;
            } else {
                result = 1;
            }
            GV.stop_request = 0;
            if (result == 1 && !GV.game_state) Stopped_at = GV.values[0];
        }
        if (forced) {
            for (uint32_t i = 0; i < n; i++) {
                if (__builtin_isgreater(GV.values[i], FLOAT_MAX)) GV.values[i] = FLOAT_MAX;
                else if (__builtin_isless(GV.values[i], -FLOAT_MAX)) GV.values[i] = -FLOAT_MAX;
            }
        }
        if (EV.stream_results) {
            if (!stream_row(n)) return -1;
            GV.stream_rows++;
            Streamed_at = GV.values[0];
        } else {
            bool first = SS.save_pool == nullptr;
            if (!GV.prev_values) {
                v_error(10, "hold_save: no previous values");
                return -1;
            }
            out_of_memory = !hold_in_memory(n);
            if (first) {
                SS.pause_value = find_pause_value(n);
                SS.pause_clock = 0;
            }
        }
    }
    if (out_of_memory) {
        simulation_mem_abort();
        return -1;
    }
    if (result) return result;
    if (Pause_request && !GV.running) wait_while_paused();
    if (EV.stream_results && GV.stream_rows == 1) {
        SS.pause_value = find_pause_value(n);
        SS.pause_clock = 0;
    }
    if (SS.pause_value && !GV.running) do_simulation_pause();
    return 0;
}

void do_simulation_pause() {
    uint64_t now = now_ms();
    if (SS.pause_clock == 0) {
        SS.pause_clock = now ? now : 1;
        SS.pause_owed = 0;
        return;
    }
    double pause = SS.pause_value ? (double)*SS.pause_value : 0.0;
    if (isfinite(pause)) SS.pause_owed += pause;
    double t = SS.pause_owed * 50;
    if (t >= 1 || t <= -1) {
        if (t > 150) t = 150;
        if (t > 0) {
            uint64_t wait = (uint64_t)t * 20;
            while (now_ms() - SS.pause_clock < wait) nap_ms(10);
        }
        now = now_ms();
        SS.pause_owed -= (double)(now - SS.pause_clock) / 1000.0;
        SS.pause_clock = now;
    }
}

void free_save_handles() {
    Mutex_hold hold(&GV.results_mutex, 1000);
    if (!hold.held()) return;
    if (SS.save_pool) blk_clear(SS.save_pool);
    SS.save_pool = nullptr;
    SS.save_head = SS.save_tail = nullptr;
}

void simulation_mem_abort() {
    free_save_handles();
    v_error(8, fsid2str(1070));
}

int _get_sim_vals_so_far(int offset, float *buffer, int max, int file_flag) {
    if (!file_flag && GV.sim_phase == 0 && GV.game_state == 0) return 0;
    // The run's thread adds save times under this lock; a window reading
    // them meanwhile waits for the save to end (none are given when it
    // cannot have the lock in time).
    Mutex_hold hold(&GV.results_mutex, 1000);
    if (!hold.held()) return 0;
    uint32_t n = slot_count();
    bool slot_ok = offset >= 0 && (uint32_t)offset < n && GV.saved_values;

    if (EV.stream_results && GV.stream_run >= 0) {
        int total = (int)SS.stream_base_rows + GV.stream_rows;
        if (!buffer) return total;
        if (!slot_ok || !kdf_kind_row(save_kind((uint32_t)offset)) || max <= 0) return 0;
        uint32_t column = 1;
        for (uint32_t i = 0; i < (uint32_t)offset; i++) column += kdf_kind_row(save_kind(i));
        int fd = GV.stream_run;
        if (!_finish_buf_write(fd)) return 0;
        long here = _v_lseek(fd, 0, 1);
        RunIndexBlock b;
        int got = 0;
        if (here >= 0 && _v_lseek(fd, (long)SS.stream_data_pos, 0) == (long)SS.stream_data_pos &&
            _v_read(fd, &b, sizeof b) == (int)sizeof b && column <= b.row_values) {
            int want = total < max ? total : max;
            for (int t = 0; t < want; t++) {
                uint64_t at = kdf_row_pos(b, (uint64_t)t, column);
                if (_v_lseek(fd, (long)at, 0) != (long)at || _v_read(fd, &buffer[t], 4) != 4) break;
                got++;
            }
        }
        if (here >= 0) _v_lseek(fd, here, 0);
        _setup_buf_write(KDF_STREAM_BUFFER);
        return got;
    }

    int base = 0;
    if (file_flag || GV.game_state >= 2 || GV.sim_phase == 0) {
        int h = SS.run_file_name[0] ? kdf_fid(SS.run_file_name) : -1;
        if (h >= 0) base = buffer ? (slot_ok ? var_off_vals(h, (uint32_t)offset, buffer, max) : 0) : time_cnt(h);
        if (file_flag) return base;
    }
    if (!slot_ok || !SS.save_head) return base;
    int s = base > 0 ? base - 1 : 0;
    int chunks = 0;
    for (SaveChunk *c = SS.save_head; c; c = c->next) chunks++;
    if (!buffer) return s + chunks;
    if (s >= max) return max < base ? max : base;

    uint8_t k = save_kind((uint32_t)offset);
    // Slots with no series give their present value (the run's thread does
    // not step them); a held series is read from its save chunks only, as
    // the run's thread writes its present value at every step.
    if (k == 23 || k == 24 || !kdf_kind_held_series(k)) {
        const float current = GV.values[offset];
        buffer[s] = current;
        if (k != 23 && k != 24) return s + 1;
        int end = s + chunks < max ? s + chunks : max;
        for (int i = s; i < end; i++) buffer[i] = current;
        return end > s ? end : s + 1;
    }
    uint32_t j = 0;
    for (uint32_t i = 0; i < (uint32_t)offset; i++) j += kdf_kind_held_series(save_kind(i));
    // A slot never flagged holds NA, as in the run's file; after values read
    // from the file the entry at s keeps the file's value (the first save
    // time held is the file's last one).
    if (base == 0 && !(SS.save_head->flags[j] & SS.save_head->bit)) buffer[s] = NA;
    int at = s;
    for (SaveChunk *c = SS.save_head; c && at < max; c = c->next, at++) {
        if (c->flags[j] & c->bit) {
            uint32_t before = 0;
            for (uint32_t q = 0; q < j; q++) before += (c->flags[q] & c->bit) != 0;
            buffer[at] = c->values[before];
        } else if (at > s) {
            buffer[at] = buffer[at - 1];
        }
    }
    return at > s ? at : s + 1;
}
