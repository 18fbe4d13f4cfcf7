// Restart readers: the state of a stored run put back into the current
// model's arrays (resume, game back-up and restart, taking over a run's
// changes). Each refuses a run whose counts differ from the current model's
// and returns 0 (or null) without touching the arrays.
#pragma once

#include "rundata/rundata.h"
#include "runtime/blocks.h"

// The values of the chosen slots at the saved time nearest to t: mode 0 the
// level slots (TIME included), 1 all slots (and GV.save_count = the time's
// position + 1), 2 only the game variables. The number of slots handled, or
// 0 when t lies outside the run by more than half a mean save interval.
int rd_level_at_time(int handle, float *values, double t, int mode);
// Every value slot from the run's value table; the number of slots.
int rd_const(int handle, float *values);
// The lookup records into lookups and the run's point block (keep 0: it
// becomes the block in use, GV.lookup_data_ref and GV.lookup_data).
Block_slot rd_tab(int handle, void *lookups, int keep);
// The run's text-value block (keep 0: it becomes the block in use).
Block_slot rd_str(int handle, int keep);
// With a handle: holds the run's delay records; then (also with -1) puts
// the held records into the run's records. 1 done or nothing to do, 0
// failed.
int rd_delay(int handle);
// Forgets the held delay records.
void rd_delay_drop();
