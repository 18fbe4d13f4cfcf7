// The live value cache: the series that graphs drawn during live
// simulation read, per value slot and per run of the current model's list
// of loaded runs. An entry is built from its run's file the first time it
// is asked for and aligned to that run's saved times; the live run's
// entries are then renewed by the live thread after every complete re-run.
// The window thread reads, the live thread writes: every call takes
// GV.results_mutex (500 ms), and readers get copies, never pointers into
// the cache.
#pragma once

#include <stdint.h>

#include <vector>

#include "runtime/blocks.h"
#include "runtime/globals.h"

// Creates the cache, or empties it, for the loaded runs of model (their
// run handles in list order); live_run is the live run's place in that
// list, -1 when it is not listed. False when the results lock was not had.
bool livetune_cache_reset(Block_slot model, const std::vector<int> &handles, int live_run);
// Drops the cache (live simulation left or the comparison dropped).
void livetune_cache_drop();
// The live run's place in the loaded runs and its run handle (-1 none).
int livetune_cache_live_run();
int livetune_cache_live_handle();

// The live thread: a re-run begins; one saved time of it (values holds
// n value slots; takes the results lock, which is recursive); the re-run
// ended (complete: its series replace the live run's entries, else they
// are dropped).
void livetune_cache_run_begins();
void livetune_cache_save(const float *values, uint32_t n);
void livetune_cache_run_ends(bool complete);

// The points of value slot slot in loaded run run: their times and
// values (NA where the run has no value at a saved time). time_base (or
// null) names a variable whose values become the times when it has as many
// points. 0 when there are none, no cache, or the lock was not had.
int get_snaptune_vals(uint32_t slot, std::vector<float> *times, std::vector<float> *values, int run,
                      const char *time_base);
// Replaces times by the values of the variable time_base in loaded run run
// when the name is not "Time", names a variable of model and has exactly
// as many points; otherwise times stay.
void get_alt_taxis(Block_slot model, const char *time_base, std::vector<float> *times, int run);
