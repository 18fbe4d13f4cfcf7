// The run data reader: the table of open runs and the readers that take
// values out of them. A run data file (rundata/kdf_format.h) is opened once
// and gets a run handle, the index of its slot; readers lock the slot for
// one call and return the number of points (0 = nothing, without a
// message). Callers size their value and time arrays with time_cnt (or
// tab_cnt for lookups).
//
// Every count, offset and index taken from a file is checked against the
// file's size and against what it indexes before it is used: a damaged file
// fails to open (message 1970 or 1995) or gives an empty result, never a
// read outside an array.
#pragma once

#include <stdint.h>

#include "model/model.h"
#include "rundata/kdf_format.h"
#include "runtime/globals.h"

// ------------------------------------------------------------ messages
// 1967 (level 8, "%s")  the file of an open run was lost
// 1968 (level 5, "%s %s") the run data file cannot be opened (name, reason)
// 1969 (level 5, "%s")  byte-order mark or version not accepted
// 1970 (level 5, "%s")  TIME's record unreadable or its count out of range
// 1995 (level 5, "%s")  the run data after the symbol table is damaged
// 2017 (level 8)        _get_changing_vars: the run cannot be locked
// 2018 (level 8)        _get_changing_vars: not a run
// 2019 (level 6)        _get_changing_vars: nothing changes
constexpr int MSG_KDF_DAMAGED = 1995;
constexpr int MSG_KDF_OPEN = 1968;
// A run data file shorter than its records say ("%s %llu %llu": the file,
// its size, the size its records need).
constexpr int MSG_KDF_CUT_SHORT = 4801;

// ------------------------------------------------------------ open runs
// One time axis of an open run (the save axis, the data axis).
struct TimeAxis {
    float *values;
    float first;
    float last;
    TimeAxis *next;
    uint32_t symbol;        // time-base symbol; 0 for the save and data axes
    uint32_t count;
};

struct RunSlot {
    Container_header header;        // as read from the file
    uint16_t serial;                // number of this open
    uint8_t mark;                   // set by mark_all_kdf
    uint8_t kind;                   // kind letter; 0 = free slot
    char *name;                     // full path of the file (heap handle)
    int fd;                         // -1 file lost, -2 loss reported
    Chunk_pool_header *run_block;   // time axes, sensitivity header, save kinds
    uint32_t *index_buffer;         // ValueIndex, or RunIndexBlock + stream index (heap handle)
    TimeAxis *axis_head;
    Block_slot symtab;              // shared with the other runs of the same model
    Block_slot text_block;          // the run's text block, or null
    const uint32_t *var_index;      // while locked: the ValueIndex (upper-case kinds)
    const RunIndexBlock *stream_index;  // while locked: the RunIndexBlock (lower-case kinds)
    const uint8_t *var_types;       // while locked: the save kinds that govern the file
    uint8_t *bitmap_buffer;         // room for one bitmap of n_times points
    kestro_mutex mutex;             // recursive
    int in_use;
    uint8_t detached;               // its file is being replaced by the file layer
    // Checked facts of the file.
    uint64_t file_size;
    uint32_t n_slots;               // value slots of its table
    uint64_t region_hash;           // hash of its symbol-table region (sharing test)
    uint32_t region_bytes;
    const uint8_t *save_types;      // the file's own save kinds (P, p; S, s under a save list) or null
    const SensHeader *sens;         // S, s: the sensitivity header and its slots, or null
    const uint32_t *sens_slots;
};

// Run handle (slot index) of the named run data file, opening it when no
// slot holds it yet; -1 when it cannot be opened.
int kdf_open(const char *name);
// 1 when a run was closed, 0 when the handle is not an open run.
int kdf_close(int handle);
// Closes every open run (all nonzero) or every run not marked.
void close_all_kdf(int all);
void mark_all_kdf();
// Handle of the open run of that name, or -1.
int kdf_fid(const char *name);
// Closes the run open under that name, whatever the state of its file; 1
// when one was closed. Writers call it before they write the file.
int kdf_close_name(const char *name);
// Kind letter of the run, or 0.
int kdf_type(int handle);
// Scratch copy of the run's name, relative and without its ending; null
// when the handle is not an open run.
char *kdf_name(int handle);
// The locked slot of an open run, or null; _unlock_rh releases it.
RunSlot *_lock_rh(int handle);
void _unlock_rh(RunSlot *slot);
// Number of slots in the table.
int kdf_slot_count();

// Symbol index (nonzero) of a variable element name in the table, with its
// value slot; 0 when the name is not an element of a variable there.
uint32_t find_var(Block_slot st, const char *name, uint32_t *value_slot);
uint32_t find_var_full(Block_slot st, Vname_parts *parts, uint32_t *value_slot);
// All full element names a subscripted name stands for (scratch array in
// *names); the number of names.
int kdf_expand_var_name(Block_slot st, Vname_parts *parts, char ***names, int mode);

// ------------------------------------------------------------ value readers
int time_cnt(int handle);
int tab_cnt(int handle);
int time_base_cnt(int handle, char ***names);
// The common reading step of series (slot locked by the caller).
int _read_varval_data(RunSlot *slot, uint32_t value_slot, float *values, float *times, double *min_time,
                      double *max_time, int keep_na, int *is_data);
int var_vals(const char *name, const char *time_base, int handle, float *values, float *times, double *min_time,
             double *max_time, int *is_data);
int var_off_vals(int handle, uint32_t value_slot, float *values, int capacity);
int const_vals(const char *name, int handle, float *value);
char *stringvar_val(const char *name, int handle);
int tab_vals(const char *name, int handle, float *x, float *y);
int any_vals(const char *name, const char *time_base, int handle, float *values, float *times, double *min_time,
             double *max_time, int *is_data);
// time null or NA: the last value.
int one_val(const char *name, const char *time_base, int handle, float *value, const float *time, int mode);
int xy_vals(const char *x_name, int x_handle, float *x_values, const char *y_name, int y_handle, float *y_values,
            double *min_value, double *max_value);
int var_in_kdf_is_nonzero(int handle, Vname_parts *parts);
// Copies the first 36 bytes of the sensitivity header into out (9 words).
uint32_t *get_sens_head(int handle, uint32_t *out);
// per_run[r] receives run r's values.
int sens_vals(const char *name, int handle, float **per_run);
int sens_one_val(const char *name, int handle, float *values, const char *time_base, const float *time);

// A level element whose value changes over the first saved interval.
struct Changing_var {
    Changing_var *next;
    uint32_t symbol;
    char **names;           // one entry: the element's full name
    int found;
};
int _get_changing_vars(int handle, Changing_var *head, double relative, double absolute);

// ------------------------------------------------------------ neighbours
struct Rundata_hooks {
    // The current model's time axis (start, end); null or false: none.
    bool (*model_time_axis)(double *start, double *end);
    // The handle to read loaded run run from (handle: the one it was
    // listed with; its file may have been written again since). Null: handle.
    int (*loaded_run_handle)(int run, int handle);
};
extern Rundata_hooks rundata_hooks;

// Registers the table's services with the file layer (vfile_run_hooks) and
// the model store (model_hooks.close_all_runs); called by kdf_open.
void rundata_register_hooks();
