// What live simulation compares its newest results against: the series of
// the run before the last re-run (drawn under the live curves), and the
// place of the live run in the runs list (its loaded curves give way to the
// live ones). The series live in pools: a reset retires the pools in force,
// starts new ones and tells the windows to draw again; retired pools are
// freed on the window thread, where the drawings read them.
//
// Resets come when what the comparison stands on changes: a run loaded or
// the runs list changed, the live run renamed, the time axis moved, the
// model changed, live mode entered or left.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <map>
#include <vector>

// Reset modes: 0 keep comparing (the live run's newest values stay, the
// earlier ones go); 1 start afresh over the time axis; 2 drop everything.
enum : int { COMPARE_KEEP = 0, COMPARE_AFRESH = 1, COMPARE_DROP = 2 };
// Refresh flags: redraw the live graphs; free the retired pools.
enum : int { COMPARE_REDRAW = 2, COMPARE_FREE_POOLS = 32 };

// The series of the value slots one live run kept (the time slot among them).
using Live_values = std::map<uint32_t, std::vector<float>>;

struct Live_compare_state {
    int run_index = -1;        // the comparison run's place in the runs list
    int handle = -1;           // and its slot in the table of open runs
    bool started = false;
    double start = 0, end = 0; // the time window shown (the axis when started)
    int refresh = 0;           // COMPARE_* refresh flags not yet acted on
    bool has_pool = false;     // a pool of live values exists
    size_t waiting = 0;        // retired pools not yet freed
    unsigned generation = 0;   // rises with every reset
};

// run_index: the comparison run's place (-1 none; its handle is looked up
// in the current model's list). no_refresh: the windows are not told.
// 1 set up; 0 nothing to reset (mode 0 or 1 with no live values and no
// live simulation), the lock not had, or mode 2.
int _reset_autosim_runs(int run_index, int mode, int no_refresh);

// The live thread after a complete run: its series become the newest; the
// series they replace, when they differ, become the previous ones (unless
// the comparison was forgotten since).
void live_compare_publish(Live_values series);
// Forgets the comparison: the previous series go, and the comparison run;
// the next live series do not make the newest ones previous.
void live_compare_forget();

// The newest and the previous live series of a value slot (empty: none).
std::vector<float> live_compare_newest(uint32_t slot);
std::vector<float> live_compare_previous(uint32_t slot);

Live_compare_state live_compare_state();
// On the window thread: frees the retired pools, clears the free flag; the
// redraw flag is taken (returned) too.
bool live_compare_take_redraw();

// The time axis moved: the comparison is reset, unless a live run is
// under way (its results come with their own refresh).
void live_compare_axis_moved();

// Who hears of a reset that asks for a redraw (the sketch windows).
void set_live_compare_redraw(void (*redraw)());
