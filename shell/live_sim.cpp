#include "shell/live_sim.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dialogs/common/questions.h"
#include "engine/engine.h"
#include "engine/live_overrides.h"
#include "engine/run_inputs.h"
#include "engine/run_results.h"
#include "model/model.h"
#include "rundata/live_cache.h"
#include "runtime/errors.h"
#include "runtime/filenames.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "shell/game_window.h"
#include "shell/live_compare.h"
#include "shell/runs_list.h"
#include "shell/sim_dispatch.h"
#include "shell/toolbar.h"
#include "shell/window_calls.h"

namespace {

constexpr int MSG_LEAVE_LIVE = 2293;
constexpr int MSG_LEAVE_SETUP = 2295;
// The questions when leaving goes on to exiting or to closing the diagram.
constexpr int MSG_LEAVE_SETUP_EXIT = 4764, MSG_LEAVE_LIVE_EXIT = 4765;
constexpr int MSG_LEAVE_SETUP_CLOSE = 4766, MSG_LEAVE_LIVE_CLOSE = 4767;
constexpr int MSG_LIVE_SAVE_LIST = 2297;
constexpr int PHASE_NONE = 0, PHASE_SETUP = 2, PHASE_LIVE = 3;
constexpr int STOP_ABANDON = 3;                      // the running simulation stops without keeping
constexpr auto THREAD_TICK = std::chrono::milliseconds(250);
constexpr auto DRAG_PACE = std::chrono::milliseconds(LIVE_DRAG_PACE_MS);
constexpr int END_WAIT_MS = 10000;
// Leaving makes a last full run (the run file too): a large model's may
// take longer than a request's wait.
constexpr int THREAD_END_WAIT_MS = 60000;
constexpr int LIVE_LOCK_MS = 500;
constexpr uint8_t CHECK_NO_DRAG_RUNS = 0x10;  // Model_header.check_options

struct Request {
    int code = 0;
    int mode = -1;
    std::string name;
    int offset = -1;
};

std::mutex Live_lock;
std::condition_variable Wake;   // the thread waits for a request
std::condition_variable Idle;   // requesters off the UI thread wait for the end of work
bool Thread_alive = false;
bool Busy = false;              // a request is handed over and not finished
bool Have_request = false;
Request Slot;
bool Rerun_pending = false;           // a re-run wanted once the current one ends
int Pending_code = 0;
bool Have_results = false;      // a first live run stands
std::chrono::steady_clock::time_point Last_start;  // when the last request began to run
Live_counts Counts;
Live_hooks Hooks;

// What the live runs read besides the working values (the override flags
// and table) changes only while no run goes on: a live run holds Inputs_lock
// for its length, and Inputs_serial rises with every change, so a run
// stopped for one publishes nothing.
std::mutex Inputs_lock;
std::atomic<unsigned> Inputs_serial{0};
// The thread ended by itself (a failed run): the windows leave live mode.
std::atomic<bool> Ended_by_itself{false};
// The end closes the run without the last full run (the model goes).
std::atomic<bool> End_abandons{false};

std::mutex Series_lock;
std::vector<uint32_t> Live_watched;
Live_values Growing;
// The run name the live comparison belongs to: a request under another
// name forgets the comparison.
std::string Compared_run;

int merge_codes(int a, int b) {
    if (a == LIVE_END || b == LIVE_END) return LIVE_END;
    return a > b ? a : b;
}

int keep_series() {
    if (!GV.values) return 0;
    livetune_cache_save(GV.values, SS.n_values);
    std::lock_guard<std::mutex> hold(Series_lock);
    for (uint32_t offset : Live_watched) Growing[offset].push_back(GV.values[offset]);
    return 0;  // the run holds its results as well
}

// The series of the run just ended become the newest live values (those
// they replace the comparison's), unless the run was stopped (a newer
// request abandons it) or its inputs changed: then they are dropped and
// the last complete run's stand.
void publish_series(unsigned serial) {
    const bool complete = GV.stop_request != STOP_ABANDON && serial == Inputs_serial.load();
    livetune_cache_run_ends(complete);
    Live_values done;
    {
        std::lock_guard<std::mutex> hold(Series_lock);
        done = std::move(Growing);
        Growing.clear();
    }
    if (complete) live_compare_publish(std::move(done));
}

// Waits up to ms for done(); the UI thread serves the window calls of the
// live thread meanwhile (a message the run shows waits for them).
template <class Done>
bool wait_serving(std::unique_lock<std::mutex> &hold, int ms, Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!on_ui_thread()) return Idle.wait_until(hold, until, done);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        hold.unlock();
        serve_window_calls();
        hold.lock();
        Idle.wait_for(hold, std::chrono::milliseconds(20), done);
    }
    return true;
}

void live_refresh(int flags) {
    Live_hooks hooks;
    {
        // The hooks are read under the lock: the last refresh comes after
        // the thread is gone for requesters, who may change them.
        std::lock_guard<std::mutex> hold(Live_lock);
        Counts.flags = flags;
        hooks = Hooks;
    }
    if (hooks.refresh) hooks.refresh(flags);
}

// Live mode ends after a failed run: its arrays go back to the model (the
// model's values as they were), the working values are dropped with it.
int failed_run(int flags) {
    run_with_top_recovery([] { live_close_run(); });
    return flags;
}

// One request on the live thread; the refresh flags.
int run_request(const Request &r) {
    // The run uses scratch memory: the UI thread's idle work leaves it.
    Busy_hold busy;
    {
        std::lock_guard<std::mutex> hold(Series_lock);
        Growing.clear();
    }
    livetune_cache_run_begins();
    if (r.code == LIVE_START) {
        _reset_autosim_runs(-1, COMPARE_DROP, 1);
        std::lock_guard<std::mutex> inputs(Inputs_lock);
        const unsigned serial = Inputs_serial.load();
        GV.running = 1;
        GV.sim_phase = PHASE_LIVE;
        int ok = 0;
        const int left = run_with_top_recovery([&] { ok = _do_sim_menu(SIM_LIVE, 0, 1, 0); });
        if (!ok || left || !GV.running) {
            if (GV.running) failed_run(0);
            GV.running = 0;
            GV.sim_phase = r.mode == PHASE_SETUP ? PHASE_SETUP : PHASE_NONE;
            return LIVE_START_FAILED;
        }
        GV.running = 2;
        GV.sim_phase = PHASE_LIVE;
        publish_series(serial);
        // The comparison starts from the first live results.
        _reset_autosim_runs(live_run_place(), COMPARE_AFRESH, 1);
        std::lock_guard<std::mutex> hold(Live_lock);
        Have_results = true;
        return LIVE_RUN_DONE;
    }
    if (r.code == LIVE_END) {
        if (GV.running == 2) run_with_top_recovery([&] {
            if (End_abandons)
                live_close_run();
            else
                _asim(-1);
        });
        GV.running = 0;
        let_go_of_run_places();
        return LIVE_ENDED;
    }
    // A re-run after a drag keeps its saved values too (the engine's
    // in-memory re-run keeps none), so the graphs can follow; a model that
    // asks for no re-runs while dragging gets none.
    Block_slot st = (Block_slot)GV.model;
    const bool no_drag_runs = st && *st && (model_header(st)->check_options & CHECK_NO_DRAG_RUNS);
    if (r.code == LIVE_DRAG && no_drag_runs) return 0;
    const int keep = r.code == LIVE_DRAG ? LIVE_FULL : r.code;
    unsigned serial;
    int left;
    {
        std::lock_guard<std::mutex> inputs(Inputs_lock);
        serial = Inputs_serial.load();
        // A run name given with the request: the live runs write that run
        // file from here on.
        if (!r.name.empty() && GV.run_pool && GV.running == 2)
            GV.livetune_run = _blk_alloc_strcpy(GV.run_pool, run_file_of(r.name).c_str());
        left = run_with_top_recovery([&] { _do_sim_menu(SIM_LIVE, 0, keep, 0); });
    }
    // A re-run that a message left has said why; live mode ends with its
    // run closed. (A floating-point fault is no such end: the engine marks
    // it in the status bar, keeps the results up to it and live mode goes on.)
    if (left || GV.running != 2) return failed_run(LIVE_RUN_FAILED);
    GV.sim_phase = PHASE_LIVE;
    publish_series(serial);
    // A run loaded under a new name compares afresh.
    if (!r.name.empty()) _reset_autosim_runs(live_run_place(), COMPARE_KEEP, 0);
    const int flags = r.code == LIVE_DRAG ? LIVE_SLIDER_RUN : LIVE_RUN_DONE;
    std::lock_guard<std::mutex> hold(Live_lock);
    Counts.runs++;
    return flags;
}

void live_thread() {
    std::unique_lock<std::mutex> hold(Live_lock);
    for (;;) {
        // A timed wait: the thread checks its state at least every tick.
        while (!Have_request) Wake.wait_for(hold, THREAD_TICK);
        Request r = Slot;
        Have_request = false;
        if (r.code == LIVE_DRAG) {
            // Drags are paced: a re-run starts no sooner than DRAG_PACE after
            // the last one began. Moves that arrive meanwhile fold into it (it
            // reads the newest working values when it starts); a release, a
            // change or the end cuts the wait short.
            Wake.wait_until(hold, Last_start + DRAG_PACE, [] { return Rerun_pending && Pending_code != LIVE_DRAG; });
            if (Rerun_pending) {
                r.code = merge_codes(r.code, Pending_code);
                Rerun_pending = false;
            }
        }
        Last_start = std::chrono::steady_clock::now();
        hold.unlock();
        int flags = run_request(r);
        hold.lock();
        const bool end = r.code == LIVE_END || (flags & (LIVE_START_FAILED | LIVE_RUN_FAILED));
        if (end && r.code == LIVE_END) {
            // The one who asked for the end waits for the thread to be
            // gone (and may then leave the program): it is told first, so
            // that nothing of the thread runs once it is gone.
            hold.unlock();
            live_refresh(flags | LIVE_ENDED);
            hold.lock();
        }
        if (end) {
            // The thread is gone for every requester from here on: what
            // was asked meanwhile is dropped with it.
            flags |= LIVE_ENDED;
            if (r.code != LIVE_END) Ended_by_itself = true;
            Busy = false;
            Rerun_pending = false;
            Have_request = false;
            Thread_alive = false;
            Have_results = false;
        } else if (Rerun_pending) {
            // Everything asked during the run becomes one more run.
            Slot = Request{Pending_code == LIVE_DRAG ? LIVE_DRAG : Pending_code, -1, std::string(), -1};
            Rerun_pending = false;
            Have_request = true;
        } else {
            Busy = false;
        }
        if (end) Idle.notify_all();  // still held: the waiters run only once it is let go
        if (end && r.code == LIVE_END) return;
        hold.unlock();
        // A thread that ended by itself says so after it is gone: the
        // windows leave live mode once it no longer runs.
        live_refresh(flags);
        if (end) return;
        hold.lock();
        if (!Have_request) Idle.notify_all();
    }
}

}  // namespace

void set_live_hooks(const Live_hooks &hooks) {
    std::lock_guard<std::mutex> hold(Live_lock);
    Hooks = hooks;
}

void show_sim_phase(int toolbar_mode, int phase) {
    if (!on_ui_thread()) {
        window_call(CW_SIM_PHASE, {toolbar_mode, phase});
        return;
    }
    vtb_setmenu(toolbar_mode);
    void (*mode_changed)(int) = nullptr;
    {
        std::lock_guard<std::mutex> hold(Live_lock);
        mode_changed = Hooks.mode_changed;
    }
    if (phase >= 0 && mode_changed) mode_changed(phase);
}

bool live_thread_running() {
    std::lock_guard<std::mutex> hold(Live_lock);
    return Thread_alive;
}

bool live_wait_idle(int ms) {
    std::unique_lock<std::mutex> hold(Live_lock);
    return Idle.wait_for(hold, std::chrono::milliseconds(ms), [] { return !Busy || !Thread_alive; });
}

Live_counts live_counts() {
    std::lock_guard<std::mutex> hold(Live_lock);
    return Counts;
}

void live_counts_reset() {
    std::lock_guard<std::mutex> hold(Live_lock);
    Counts = Live_counts{};
}

void live_watch(const std::vector<uint32_t> &offsets) {
    std::lock_guard<std::mutex> hold(Series_lock);
    // Each slot once: a slot watched twice would gain two values a save.
    Live_watched = offsets;
    std::sort(Live_watched.begin(), Live_watched.end());
    Live_watched.erase(std::unique(Live_watched.begin(), Live_watched.end()), Live_watched.end());
    run_results_hooks.live_series_save = keep_series;
}

std::vector<float> live_series(uint32_t offset) {
    return live_compare_newest(offset);
}

int live_run_place() {
    return find_listed_run((Block_slot)GV.model, run_file_of(effective_run_name()).c_str());
}

int _do_inplace_sim(int code, const char *name, int offset, int mode) {
    std::unique_lock<std::mutex> hold(Live_lock);
    if (code == LIVE_DRAG && !Have_results) code = LIVE_FULL;
    Counts.requests++;
    if (code != LIVE_START && !Thread_alive) return 0;
    if (Busy) {
        // Never queued: one re-run is left for when this one ends.
        if (offset >= 0) Counts.flags |= LIVE_VALUE_MOVED;
        if (code != LIVE_DRAG) {
            GV.stop_request = STOP_ABANDON;
            Counts.flags |= code == LIVE_END ? LIVE_END_WANTED : LIVE_RERUN_WANTED;
        }
        Pending_code = Rerun_pending ? merge_codes(Pending_code, code) : code;
        Rerun_pending = true;
        Counts.coalesced++;
        if (code != LIVE_DRAG) Wake.notify_all();  // a paced drag waits no longer
        return 1;
    }
    if (code >= 0) {
        // Another run name: what was compared belongs to the old one.
        const std::string run = name ? std::string(name) : effective_run_name();
        if (run != Compared_run) {
            live_compare_forget();
            Compared_run = run;
        }
    } else if (code == LIVE_START) {
        Compared_run = effective_run_name();
    }
    Busy = true;
    Slot = Request{code, mode, name ? name : "", offset};
    Have_request = true;
    if (code == LIVE_START && !Thread_alive) {
        Thread_alive = true;
        std::thread(live_thread).detach();  // its end is awaited through Thread_alive, with a time-out
    }
    Wake.notify_all();
    if (!on_ui_thread()) Idle.wait_for(hold, std::chrono::milliseconds(END_WAIT_MS), [] { return !Busy; });
    return 1;
}

int start_simprep(int how) {
    if (!GV.model) return 0;
    if (how <= 0) {
        if (active_toolbar()) get_set_tbrunname(0);
        _reset_mod_level();
        if (!_check_model_simulatable(0) || !_setup_mod_level()) {
            _reset_mod_level();
            return 0;
        }
    } else if (!GV.mod_values && !_setup_mod_level()) {
        return 0;
    }
    GV.sim_phase = how < 0 ? PHASE_LIVE : PHASE_SETUP;
    show_sim_phase(TB_SETUP, GV.sim_phase);
    return 1;
}

namespace {

int leave_question(int ask, bool live) {
    switch (ask) {
    case LEAVE_ASK_EXIT: return live ? MSG_LEAVE_LIVE_EXIT : MSG_LEAVE_SETUP_EXIT;
    case LEAVE_ASK_CLOSE: return live ? MSG_LEAVE_LIVE_CLOSE : MSG_LEAVE_SETUP_CLOSE;
    default: return live ? MSG_LEAVE_LIVE : MSG_LEAVE_SETUP;
    }
}

}  // namespace

int stop_simprep(int ask) {
    const int phase = GV.sim_phase;
    // Dropping the working values below ends the game's state too.
    const bool gaming = GV.game_state != 0;
    if (active_toolbar()) get_set_tbrunname(0);
    if (phase != PHASE_NONE && ask != LEAVE_SILENT && !ask_yes_or_no("%s", fsid2str(leave_question(ask, phase == PHASE_LIVE))))
        return 0;
    if (live_thread_running()) {
        _do_inplace_sim(LIVE_END, nullptr, -1, -1);
        std::unique_lock<std::mutex> hold(Live_lock);
        if (!wait_serving(hold, THREAD_END_WAIT_MS, [] { return !Thread_alive; })) return 0;
        hold.unlock();
        current_run_setup().last_live_run = effective_run_name();
    }
    {
        Mutex_hold live(&GV.livetune_mutex, LIVE_LOCK_MS);
        if (!live.held()) return 0;
        Ended_by_itself = false;
        // A run left open (a failed re-run whose thread could not close it)
        // gives the model its arrays back before the working values go.
        if (GV.running) live_close_run();
        GV.sim_phase = PHASE_NONE;
        GV.running = 0;
        _reset_mod_level();
        let_go_of_run_places();
    }
    // A game in progress ends with the mode it was played in.
    if (gaming) end_game_and_window();
    _reset_autosim_runs(-1, COMPARE_DROP, 0);
    show_sim_phase(TB_NORMAL, PHASE_NONE);
    return 1;
}

void live_settle() {
    if (!Ended_by_itself.exchange(false) || live_thread_running()) return;
    // A failed first run from the set-up goes back to it; otherwise, as
    // after every failure, the windows leave live mode.
    if (GV.sim_phase == PHASE_SETUP && GV.mod_values) {
        show_sim_phase(TB_SETUP, PHASE_SETUP);
        return;
    }
    stop_simprep(0);
}

int live_end_for_model_change() {
    if (GV.sim_phase == PHASE_NONE && !GV.running && !live_thread_running()) return 1;
    End_abandons = true;
    const int ended = stop_simprep(0);
    End_abandons = false;
    return ended;
}

bool live_change_inputs(void (*change)(void *), void *arg) {
    Inputs_serial++;
    {
        std::unique_lock<std::mutex> hold(Live_lock);
        if (Busy) GV.stop_request = STOP_ABANDON;
    }
    // The stopped run gives the inputs up within a step or two.
    std::unique_lock<std::mutex> inputs(Inputs_lock, std::defer_lock);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(END_WAIT_MS);
    while (!inputs.try_lock()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        if (on_ui_thread()) serve_window_calls();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    change(arg);
    Inputs_serial++;
    return true;
}

int enter_livetune(int from_command) {
    if (GV.sim_phase == PHASE_LIVE && live_thread_running()) {
        show_sim_phase(TB_LIVE, -1);
        return 1;
    }
    // A live run keeps every variable for the windows that watch it: a save
    // list, which keeps only some, cannot be honoured.
    if (!current_run_setup().save_list.empty()) {
        v_error(8, "%s", fsid2str(MSG_LIVE_SAVE_LIST));
        return 0;
    }
    const int entry_phase = GV.sim_phase;
    if (entry_phase == PHASE_SETUP) {
        if (!from_command && active_toolbar() && !get_set_tbrunname(-1)) return 0;
    } else if (!start_simprep(-1)) {
        return 0;
    }
    // The live run replaces the run file of the run name: the user agrees
    // first (a name chosen instead becomes the run name).
    std::string path = run_file_of(effective_run_name());
    const char *checked = path.c_str();
    if (_validate_run_name(&checked, 0) < 0) {
        if (entry_phase != PHASE_SETUP) stop_simprep(0);
        return 0;
    }
    std::string chosen = _file_from_full(checked);
    size_t dot = chosen.rfind('.');
    if (dot != std::string::npos && dot > 0) chosen.erase(dot);
    if (chosen != effective_run_name()) current_run_setup().run_name = chosen;
    GV.sim_phase = PHASE_LIVE;
    // Every live run feeds the value cache, whatever the windows watch.
    run_results_hooks.live_series_save = keep_series;
    // The windows watch their variables before the first run starts.
    show_sim_phase(TB_LIVE, PHASE_LIVE);
    _do_inplace_sim(LIVE_START, nullptr, -1, entry_phase);
    return 1;
}

int live_restart() {
    if (!live_thread_running()) return 0;
    // From the model's values: nothing frozen or overridden.
    if (!live_change_inputs([](void *) { override_clear(); }, nullptr)) return 0;
    show_sim_phase(TB_LIVE, -1);
    return _do_inplace_sim(LIVE_FULL, nullptr, -1, -1);
}
