// Value references: the texts of screen objects that show a model value,
// name[subscripts] followed by any of "#time base", "&run", "@time",
// "%format" and "?n=text?..." (a map of values to texts). Each part is
// taken at the first occurrence of its character after the name and runs
// to the next cut point.
#pragma once

#include <stdint.h>

#include "runtime/blocks.h"

struct ValueRef {
    char *name;        // name and subscripts
    char *time_base;   // null: the model's time
    char *run;         // "*d" the d-th loaded run, else a run file; null: the first loaded run
    char *time;        // SPECIAL, END, START or a number; null: the special time
    char *format;      // number format, or null
    char *map;         // value map, or null
    float time_value;  // NA at first; set by get_delim_val
    int run_handle;    // -1 none; set by get_delim_val
    bool wanted_run;   // set by get_delim_val when the value was to come from a run
};

// A new reference over a scratch copy of text.
ValueRef *get_delim_str(const char *text);
// The text to show (scratch), "" when there is none, null with blank_zero
// set and a value of 0. object (a word index in objects) decides what is
// computed; force shows a model value even when it is no constant (while
// a run is set up: before, only constants show their working values).
char *get_delim_val(ValueRef *ref, Block_slot objects, uint32_t object, int blank_zero, int force);
// The number a reference stands for, as get_delim_val finds it for a shown
// value (a variable of the model shows its value while a run is set up or
// under way); false, with NA, when it has none.
bool get_delim_number(ValueRef *ref, float *value);
// The value map's text for v (null when no entry matches): an entry n
// matches within half a percent of n, or exactly.
const char *value_map_text(const char *map, float v);
// Whether the reference, once resolved, wanted a run and none was loaded.
bool value_ref_lacks_run(const ValueRef *ref);
