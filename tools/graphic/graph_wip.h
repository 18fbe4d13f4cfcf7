// Graphs that follow a run: while a simulation is under way, the graph
// and bar graph windows that show it are updated at each saved time. A
// graph re-reads the lines of the run under way, widens the ends of its
// scales and x range that may grow when values leave them, and maps its
// lines again; its window is then repainted. In live simulation the
// windows that show the live run read it again after each re-run.
#pragma once

#include "runtime/blocks.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/tool_instance.h"

// The windows one run can feed at a time.
constexpr int WIP_LIST_SIZE = 32;

// One update of the graph with the values saved so far (final: the run
// has ended; its lines then read the run's file, final_run, when it is
// open). 1 when the graph changed and needs repainting.
int graph_wip_update(Graph_part *graph, int final, int final_run = -1);
// Widens the ends wip_flags allow (x_grew: the x values left the x range;
// final: fit every moving end to the values) and maps every line again.
void rescale_wip_graph(Graph_part *graph, int x_grew, int final, int final_run = -1);

// True while a run under way can be followed: its results are growing in
// the simulation loop (not a live re-run or a game).
bool run_being_followed();
// Makes the tool window follow the run under way: update is called at each
// saved time with the instance's lock held. False when the list is full
// (the window then stays as it was made).
bool follow_run(Tool_instance *instance, int (*update)(Tool_instance *instance, int final, int final_run));

// Shows the windows made to follow every run (the custom graphs marked
// WIP) once a run is under way; null: none.
extern void (*show_run_followers)();

// The list of tool windows following the run: each has its update in
// Tool_instance::wip. Adding to a full list does nothing (false).
bool wip_graph_add(Tool_instance *instance);
void wip_graph_remove(Tool_instance *instance);
int wip_graph_count();
// The progress update of the run under way: every listed window's update
// under its lock (skipped when the lock is busy for 50 ms), its window
// repainted when it changed. With final (final_run the handle of the
// finished run, -1 none) the list is emptied afterwards.
void sim_wip_update(int final, int final_run = -1);

// Tool windows that show the live run follow its re-runs: after each one
// the window gets TOOL_LIVE_REFRESH and, on its own thread under the
// instance's lock, refresh reads the runs again (1: changed, repainted).
constexpr UINT TOOL_LIVE_REFRESH = WM_USER;
void follow_live_runs(Tool_instance *instance, int (*refresh)(Tool_instance *instance));
void forget_live_follower(Tool_instance *instance);
// Any thread, after a live re-run: every following window is told.
void post_live_refresh();
// The shown windows that follow the live re-runs come to the front, but
// those over the screen rectangle keep_clear (a pressed slider's, which the
// drag needs in view; such a window stood under the diagram for the slider
// to be pressed): a slider pressed on the diagram, which the window manager
// raises with the press, leaves in view the graphs the drag moves.
void raise_live_followers(const RECT &keep_clear);

// The lines of run live_handle (the live simulation's run) that are not
// data follow its re-runs: their live slots are set (live_slot_of). When
// one does, the graph's wip_flags become growing_ends: the ends of its
// ranges that widen when a re-run's values leave them.
void graph_mark_live(Block_slot st, Graph_part *graph, int live_handle, int growing_ends);
// The live refresh: each line of the live run takes its live points
// (stacked lines the sum with the line under them, over the shorter of
// the two) and is mapped again on its scale; when values or times left
// the ranges, the growing ends widen as for a run under way. False when
// no line follows.
bool graph_live_refresh(Graph_part *graph, const Live_points &points);
