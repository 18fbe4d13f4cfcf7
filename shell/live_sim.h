// Live simulation: after a first run set up from the modification level,
// every change of a constant re-runs the model from the level on a thread
// of its own. Requests are never queued: while a run goes on, any number of
// new requests leave one re-run for when it ends, so the newest values
// (which stand in the modification level) are always the last simulated.
// Re-runs after slider moves are paced: one starts no sooner than
// LIVE_DRAG_PACE_MS after the one before began, so a drag over a fast model
// gives a few runs a second instead of one per mouse move; a move after a
// pause runs at once, and the release's full run never waits.
// Every wait has a time-out.
//
// Leaving the simulation set-up or live mode asks first (2293 live, 2295
// set-up) when asked to; entering live mode asks before a run file of the
// model's run name is replaced (the live run then keeps replacing it).
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

// Refresh flags handed to the refresh hook after each request.
enum : int {
    LIVE_SLIDER_RUN = 1,     // a re-run after a slider move finished
    LIVE_RUN_DONE = 2,       // a run finished
    LIVE_VALUE_MOVED = 4,    // the slider's value changed while it ran
    LIVE_START_FAILED = 8,
    LIVE_RERUN_WANTED = 0x10,
    LIVE_RUN_FAILED = 0x20,  // a re-run failed: its run is closed, the thread ends
    LIVE_ENDED = 0x40,
    LIVE_END_WANTED = 0x100,
};
// Request codes: -1 start (the first live run), -2 end, 0 after a slider
// move (results in memory), 1 and 2 a full re-run (the run file too).
enum : int { LIVE_DRAG_PACE_MS = 125 };
enum : int { LIVE_START = -1, LIVE_END = -2, LIVE_DRAG = 0, LIVE_FULL = 1, LIVE_CHANGED = 2 };

// Enters the simulation set-up (how <= 0 from the toolbar and menus, < 0
// preparing live mode): the modification level is made afresh. 1 entered.
int start_simprep(int how);
// Leaves set-up or live mode, asking first unless ask is LEAVE_SILENT; the
// question names what follows when leaving is the first step of exiting or
// of closing the diagram. 1 left, 0 the user declined or the live lock
// could not be had.
enum : int { LEAVE_SILENT = 0, LEAVE_ASK = 1, LEAVE_ASK_EXIT = 2, LEAVE_ASK_CLOSE = 3 };
int stop_simprep(int ask);
// Enters live mode and starts the live thread with its first run. 1 entered.
int enter_livetune(int from_command);
// Re-runs the live simulation from the model's values.
int live_restart();
// UI thread, after each refresh and at idle: live mode that ended by itself
// (a failed run) is left as the user would leave it.
void live_settle();
// Before the current model is closed or replaced: live mode and the set-up
// end (the thread stops, its run is closed). 0 when they could not.
int live_end_for_model_change();
// Changes what live runs read besides the working values (the override
// flags and table): change(arg) runs once a run under way has stopped and
// while none starts, and the stopped run publishes nothing; the caller asks
// for the re-run. false when the run did not stop in time.
bool live_change_inputs(void (*change)(void *), void *arg);

// The toolbar takes its mode and the windows the simulation phase, on the
// UI thread: from a worker thread (toolbar commands run there) the change
// is handed to the UI thread and awaited; with no main window to take it,
// nothing is shown.
void show_sim_phase(int toolbar_mode, int phase);

// Hands a request to the live thread; never blocks the caller beyond the
// request's lock. offset (>= 0): the element a slider changed.
int _do_inplace_sim(int code, const char *name, int offset, int mode);

// The live thread exists.
bool live_thread_running();
// Waits up to ms until no request is pending or running; false on time-out.
bool live_wait_idle(int ms);

struct Live_counts {
    int runs = 0;          // re-runs done (the first run not counted)
    int requests = 0;      // requests handed over
    int coalesced = 0;     // requests folded into a pending re-run
    int flags = 0;         // the last refresh flags
};
Live_counts live_counts();
void live_counts_reset();

// The value slots whose series the live runs keep (the variables a sketch
// shows); the series of the last finished run of one of them.
void live_watch(const std::vector<uint32_t> &offsets);
std::vector<float> live_series(uint32_t offset);

// The place of the live run's file in the current model's runs list, or -1
// when it is not listed.
int live_run_place();

// What live mode tells the windows; null entries are skipped. refresh runs
// on the live thread after each request.
struct Live_hooks {
    void (*refresh)(int flags);
    void (*mode_changed)(int phase);
};
void set_live_hooks(const Live_hooks &hooks);
