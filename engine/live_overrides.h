// Live-simulation overrides: what a live run does with elements the user
// took out of the computation. Each element has a flag: 0 computed as
// usual, 1 frozen (visible-only mode: the element is not on the view), 2
// driven by an override row (a built-in time path or a slider-held value).
// GV.override_mode bit 1: visible-only mode is set up; bit 0: at least one
// row is active. While the word is non-zero the run keeps the equations of
// flagged elements from changing them, gives flagged levels (rows only: the
// rows' levels) a rate of 0, and puts the overridden values in place at the
// start and after every step.
//
// A frozen element keeps its path: the first live run after freezing
// computes everything and records the frozen elements' values at each save
// time; later runs replay them (straight lines between save times), so the
// frozen part of the model behaves as before while the rest re-runs.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum : int { OVERRIDE_ROWS = 1, OVERRIDE_VISIBLE = 2 };
enum : uint8_t { OVERRIDE_COMPUTED = 0, OVERRIDE_FROZEN = 1, OVERRIDE_ROW = 2 };
// Row kinds: the time path a row gives its element.
enum : uint32_t {
    OVERRIDE_DECAY = 632,        // A, then A exp(-(T+ - S) P / 100) from S on
    OVERRIDE_GROWTH = 637,       // A, then A exp((T - S) P / 100) from S on
    OVERRIDE_PULSE = 644,        // B from S for P, else A
    OVERRIDE_PULSE_TRAIN = 645,  // every S time units from the live start, B for P
    OVERRIDE_RAMP = 646,         // A until S, then to B at P
    OVERRIDE_SINE = 647,         // around (A + B) / 2 from S, period P
    OVERRIDE_HELD = 648,         // the slider's value
    OVERRIDE_SQUARE = 649,       // A and B in turn from S, period P
    OVERRIDE_STEP = 650,         // A, then B from S
};

struct Override_entry {
    float a, b, start, param;    // first and second value, start time (645: period), parameter
    uint32_t offset, kind;       // the element's value slot; 0 = the row is empty
};
static_assert(sizeof(Override_entry) == 24, "an override row is six words");
// A head the size of a row, then rows 1 to 19.
struct Override_table {
    uint32_t count;              // rows in use + 1
    uint32_t capacity;           // 20
    uint32_t current;            // the row being edited
    uint32_t spare[3];
    Override_entry rows[19];
    Override_entry &row(uint32_t i) { return rows[i - 1]; }
};
static_assert(sizeof(Override_table) == 480, "the override table is 480 bytes");

// The times a row's value depends on.
struct Override_times {
    float t, t_plus, t_minus;    // TIME, and a step (phase 1) or half a step (later) either side
    float live_start;            // the first time of the live results
};
// The value a row gives at phase (0 after a step, 1 and up at the start);
// current: the element's value now; held: its override value; working: its
// working value (the slider's). Zero periods and spans give no division.
float override_row_value(const Override_entry &row, int phase, const Override_times &t, float current, float held,
                         float working);

// Makes the per-element arrays for n elements and the table, when missing.
// false when n is 0 or differs from the arrays made before.
bool override_arrays(uint32_t n);
Override_table *override_table();        // null until made
uint8_t *override_flag_array();          // null until made
uint8_t *override_marks();               // null until made
uint32_t override_count();               // elements the arrays cover
// The mode word the next live run takes (GV.override_mode follows it when
// the run begins).
int override_mode();
void set_override_mode(int mode);
// Flags every element of an active row with 2 (and its mark), sets or
// clears bit 0 of the mode; rows whose element lies outside are emptied.
void override_apply_rows();
// Everything back to computed: no flags, no marks, no rows in use, mode 0,
// no recorded paths.
void override_clear();
// Visible-only mode: every element frozen but TIME and the spans given
// (first value slot, number of elements); the paths are recorded afresh by
// the next run; active rows keep their elements.
struct Override_span {
    uint32_t first, count;
};
void override_visible_only(const std::vector<Override_span> &computed);
// Frees the arrays, the table and the recorded paths, and sets the mode to
// 0. Only while no run goes on.
void override_release();

// The frozen elements' paths: forgotten (so the next live run records them
// again) and whether a recording is wanted.
void frozen_paths_forget();
bool frozen_paths_wanted();
// The live run that records calls these: at the start, at every save, and
// at its end (complete false when it stopped early: nothing is kept).
void frozen_paths_begin();
void frozen_paths_save();
void frozen_paths_end(bool complete);

// Before each live run: GV.override_mode, GV.override_flags and
// GV.override_values from the arrays and the mode; a run that records the
// frozen paths computes everything.
void override_begin_run();

// What the run calls (installed as the engine's hooks when the arrays are
// made): the overridden values at phase 1 after the initial time, 2 after
// the initial values, 0 after each step; the rates of held levels; and the
// elements of active rows (other than slider-held ones) set to NA at the
// start of a fresh run.
void comp_fs_override(int phase);
void override_rate_step();
void override_reset_rows(float *values, float *prev_values);
