// The results of a simulation: held in memory save time by save time, or
// streamed row by row to the run data file, and the writers that make the
// run data file (rundata/kdf_format.h describes its layout).
//
// The simulation loop calls, in this order:
//   streamed runs:  write_save_start(name, sens, 0) at run start, which sets
//                   GV.stream_run; hold_save(0) at every save time;
//                   write_save(name, nullptr, sens) at the end
//   held runs:      hold_save(0) at every save time (hold_save(1) for the
//                   last save after a floating-point failure);
//                   write_save(name, SS.save_head, sens) at the end, then
//                   free_save_handles()
//
// What the writers read (runtime/globals.h): GV.model (the run's table),
// GV.values, GV.saved_values (one save kind per slot; must be set),
// GV.saved_var_list (non-null while a save list is in force),
// GV.prev_values (held runs: n floats, prepared by the run set-up; NA in
// the reset kinds), EV.stream_results, GV.exog_list (ExogSeries below),
// GV.exog_times and GV.time_list, GV.delay_records (Model_header.
// n_delay_records pointers to DelayRecordHead images), GV.last_payoff,
// GV.sens_list, GV.run_command_line, GV.game_state, GV.running,
// GV.stop_request.
#pragma once

#include <string>
#include <vector>

#include <stdint.h>

#include "rundata/kdf_format.h"
#include "runtime/globals.h"

// ------------------------------------------------------------ messages
// 1070 (level 8) memory exhausted while holding results
// 1071 progress text of a save time ("%g", TIME)
// 1072 the stop question
// 1271 (level 8) a write failed
// 1272 (level 8, "%s") a game file cannot be opened for the next turn
// 1273 (level 8, "%s") a run data file cannot be created
// 1274 (level 8) the game file is full
// 1275 (level 8) the value index cannot be written

// ------------------------------------------------------------ records
// One held save time; allocated in SS.save_pool.
struct SaveChunk {
    SaveChunk *next;        // the next save time (null for the last)
    uint8_t *flags;         // SS.n_saved change bytes, shared by 8 chunks
    int32_t bit;            // this chunk's bit in them: 1, 2, 4 ... 128
    int32_t read_index;     // used by write_save while it reads the chunks
    float *values;          // the changed values, in slot order
};

// One data element's series during a run (GV.exog_list), filled by the data
// set-up; the writer stores each as a data series.
struct ExogSeries {
    float *value;           // the element's value in GV.values
    uint8_t *present;       // presence bitmap over the data time axis
    float slope;
    float point_time;
    float *data;            // the values of the present points, in time order
    ExogSeries *next;
    int32_t index;          // the current point, -1 before the first
    uint8_t mode;
    int8_t gap_state;
    uint8_t dataset;        // source id
};

// ------------------------------------------------------------ holding results
// One save time. forced: the last save after a floating-point failure
// (values are clipped to the float range). 0 go on, 1 stop and keep the
// results, -1 abort.
int hold_save(int forced);
// TIME of the last row hold_save streamed on this thread; what it gives
// before the run's first row (GV.stream_rows 0) is meaningless.
float last_streamed_time();
// A slot's values saved so far (file_flag: from the run's file only);
// fills buffer (when given) with at most max of them.
int _get_sim_vals_so_far(int offset, float *buffer, int max, int file_flag);
// Releases the held save times (waits up to 1000 ms for the results).
void free_save_handles();
// free_save_handles, then message 1070 at level 8.
void simulation_mem_abort();
// Slows the run down by the model's SIMULATION PAUSE.
void do_simulation_pause();
// The user's pause of the run under way (not of live runs): while it is
// set the run waits at its next save time, holding no lock, until it is
// cleared or a stop is requested. Every run starts unpaused.
void set_run_paused(bool paused);
bool run_paused();

// ------------------------------------------------------------ buffered writer
// n bytes to the file; n, or 0 after message 1271 (level 8).
int _check_write(int fd, const void *data, int n);
// A write buffer of size bytes (none when it cannot be had); returns it.
char *_setup_buf_write(int size);
// Through the buffer; n, or 0 when a write failed.
int _check_buf_write(int fd, const void *data, int n);
// Writes out what the buffer holds and frees it; 1, or 0 when the write failed.
int _finish_buf_write(int fd);
// A stored count, u32 when wide, else u16; the bytes written.
int _num_vals_write(uint32_t count, int fd, int wide);

// ------------------------------------------------------------ run-file writers
// Creates the run data file (or opens a game file for the next turn); for
// streamed runs writes the index and data series and sets GV.stream_run.
// The open file id, or -1.
int write_save_start(const char *name, const char *sensitivity, int wide);
// Completes the run data file; the file id (left open for a sensitivity
// run, closed otherwise), or -1.
int write_save(const char *name, SaveChunk *chunks, const char *sensitivity);
// A sensitivity run's file, left open by write_save for its simulations
// (and closed by them), takes its name when complete is set and is dropped
// otherwise; 1 when it took its name.
int write_save_commit(int complete);
// Drops a run file begun and not completed (a streamed run that failed):
// the file it was to replace stays as it was.
void write_save_abandon();
// The run files live re-runs kept in memory (each under the name the live
// run had then), given once and forgotten: the end of live tuning writes
// exactly these to disk.
std::vector<std::string> take_live_run_files();

// ------------------------------------------------------------ neighbours
// What the results code calls in other subsystems; a null entry gives the
// default named.
struct Run_results_hooks {
    // Progress text of a save time (message 1071 with TIME); null: none.
    void (*work_in_progress)(const char *text);
    // The stop question: 1 yes, 0 no, -1 cancel; null: yes.
    int (*ask_yes_no_cancel)(const char *question);
    // Live tuning: keeps the save time in the live series; returns 1 when
    // hold_save is done with it. Null: nothing kept.
    int (*live_series_save)();
    // Sensitivity run: the base run's number of save times for the
    // sensitivity header. Null: written into GV.sens_list when set.
    void (*sens_rows)(uint32_t rows);
    // Game turn: the list of runs changed (the run's name). Null: nothing.
    void (*runs_list_changed)(const char *name);
};
extern Run_results_hooks run_results_hooks;
