#include "shell/live_compare.h"

#include <memory>
#include <mutex>
#include <utility>

#include "rundata/live_cache.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "shell/live_sim.h"
#include "shell/runs_list.h"

namespace {

constexpr int RESULTS_LOCK_MS = 500;

struct Pool {
    Live_values values;
};
using Pool_ptr = std::shared_ptr<Pool>;

// Pools and state are read by the windows and written by the live thread
// and by resets; Lock guards them (never held while the windows are told).
std::mutex Lock;
Pool_ptr Newest, Previous;
std::vector<Pool_ptr> Waiting;  // retired: freed on the window thread
Live_compare_state State;
void (*Redraw)() = nullptr;
// The comparison was forgotten: the next live values replace the newest
// without becoming the previous (they belong to another run name).
bool Forgotten = false;

std::vector<float> series_in(const Pool_ptr &pool, uint32_t slot) {
    if (!pool) return {};
    auto it = pool->values.find(slot);
    return it == pool->values.end() ? std::vector<float>() : it->second;
}

void free_waiting() {
    Waiting.clear();
    State.refresh &= ~COMPARE_FREE_POOLS;
}

// The comparison run's slot in the current model's runs list, or -1.
int handle_at(int run_index) {
    const Model_runs *runs = find_model_runs((Block_slot)GV.model);
    if (!runs || run_index < 0 || run_index >= (int)runs->entries.size()) return -1;
    return runs->entries[(size_t)run_index].handle;
}

// The time window a fresh comparison shows: the axis, or the runs' span
// while no axis is set.
void axis_window(double *start, double *end) {
    const Model_runs *runs = find_model_runs((Block_slot)GV.model);
    if (!runs) return;
    const bool unset = runs->axis_end < runs->axis_start;
    *start = unset ? runs->range_start : runs->axis_start;
    *end = unset ? runs->range_end : runs->axis_end;
}

// The value cache reads the loaded runs through their listed handles; a
// run file written again since (the live run's, at every re-run) is opened
// again, on the window thread, which owns the runs list.
int listed_run_handle(int run, int handle) {
    if (!on_ui_thread() || !GV.model) return handle;
    const int reopened = reopen_listed_run((Block_slot)GV.model, run);
    return reopened >= 0 ? reopened : handle;
}

// The value cache starts again over the current model's loaded runs; the
// live run is the comparison run, or else, while live results stand, the
// listed run of the live run's file.
void reset_value_cache(int run_index) {
    rundata_hooks.loaded_run_handle = listed_run_handle;
    if (run_index < 0 && GV.running) run_index = live_run_place();
    std::vector<int> handles;
    if (const Model_runs *runs = find_model_runs((Block_slot)GV.model))
        for (const Run_entry &e : runs->entries) handles.push_back(e.handle);
    livetune_cache_reset((Block_slot)GV.model, handles, run_index);
}

}  // namespace

int _reset_autosim_runs(int run_index, int mode, int no_refresh) {
    const bool simulating = GV.running != 0;
    {
        std::lock_guard<std::mutex> hold(Lock);
        if (!simulating && mode == COMPARE_KEEP) {
            if (!Newest) return 0;
            mode = COMPARE_AFRESH;
        }
    }
    // The runs list does not change under a reset.
    Mutex_hold results(&GV.results_mutex, RESULTS_LOCK_MS);
    if (!results.held()) return 0;
    const int handle = handle_at(run_index);
    bool tell = false;
    {
        std::lock_guard<std::mutex> hold(Lock);
        Pool_ptr old = Newest;
        if (Newest) Waiting.push_back(Newest);
        if (Previous) Waiting.push_back(Previous);
        if (!Waiting.empty()) State.refresh |= COMPARE_FREE_POOLS;
        Previous.reset();
        State.generation++;
        if (mode == COMPARE_AFRESH || mode == COMPARE_DROP) {
            if (on_ui_thread()) free_waiting();
            if (mode == COMPARE_DROP) {
                livetune_cache_drop();
                Newest.reset();
                State.run_index = State.handle = -1;
                State.started = false;
                State.has_pool = false;
                State.waiting = Waiting.size();
                return 0;
            }
        }
        // The live run's newest values stand until its next run: the new
        // pool starts with them.
        Newest = std::make_shared<Pool>();
        if (old) Newest->values = old->values;
        if (mode == COMPARE_AFRESH) {
            axis_window(&State.start, &State.end);
            State.started = true;
        } else {
            Previous = std::make_shared<Pool>();
        }
        State.run_index = handle >= 0 ? run_index : -1;
        State.handle = handle;
        reset_value_cache(State.run_index);
        State.has_pool = true;
        State.waiting = Waiting.size();
        if (simulating && !no_refresh) {
            State.refresh |= COMPARE_REDRAW;
            tell = Redraw != nullptr;
        }
    }
    if (tell) Redraw();
    return 1;
}

void live_compare_publish(Live_values series) {
    std::lock_guard<std::mutex> hold(Lock);
    if (!Newest) Newest = std::make_shared<Pool>();
    // The first run after a forget is the first under its name, even when
    // its results are the same as the last ones.
    const bool compare = !Forgotten;
    Forgotten = false;
    if (series == Newest->values) return;
    // A fresh pool for the newest: a drawing may still read the old one.
    Pool_ptr next = std::make_shared<Pool>();
    next->values = std::move(series);
    if (!Newest->values.empty() && compare) {
        if (Previous) Waiting.push_back(Previous);
        Previous = Newest;
    } else {
        Waiting.push_back(Newest);
    }
    Newest = std::move(next);
    State.has_pool = true;
    if (!Waiting.empty()) State.refresh |= COMPARE_FREE_POOLS;
    State.waiting = Waiting.size();
}

void live_compare_forget() {
    std::lock_guard<std::mutex> hold(Lock);
    if (Previous) Waiting.push_back(Previous);
    Previous.reset();
    Forgotten = true;
    State.run_index = State.handle = -1;
    State.generation++;
    if (!Waiting.empty()) State.refresh |= COMPARE_FREE_POOLS;
    State.waiting = Waiting.size();
}

std::vector<float> live_compare_newest(uint32_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    return series_in(Newest, slot);
}

std::vector<float> live_compare_previous(uint32_t slot) {
    std::lock_guard<std::mutex> hold(Lock);
    return series_in(Previous, slot);
}

Live_compare_state live_compare_state() {
    std::lock_guard<std::mutex> hold(Lock);
    State.has_pool = Newest != nullptr;
    State.waiting = Waiting.size();
    return State;
}

bool live_compare_take_redraw() {
    std::lock_guard<std::mutex> hold(Lock);
    if (on_ui_thread()) free_waiting();
    State.waiting = Waiting.size();
    const bool redraw = State.refresh & COMPARE_REDRAW;
    State.refresh &= ~COMPARE_REDRAW;
    return redraw;
}

void live_compare_axis_moved() {
    if (live_wait_idle(0)) _reset_autosim_runs(-1, COMPARE_KEEP, 0);
}

void set_live_compare_redraw(void (*redraw)()) {
    std::lock_guard<std::mutex> hold(Lock);
    Redraw = redraw;
}

namespace {

// The runs list tells the live comparison when its runs change.
const bool compared_runs_watched =
    (run_list_views.compared_runs_changed = [](int run_index) { _reset_autosim_runs(run_index, COMPARE_KEEP, 0); },
     run_list_views.live_run_index = [] { return live_compare_state().run_index; }, true);

}  // namespace
