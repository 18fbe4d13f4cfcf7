// What the analyses that make many independent simulations (sensitivity
// runs, the starts of a multiple-start search) share to make them in
// forked workers (runtime/forked_jobs.h): whether this run may, and how a
// worker keeps to computing.
#pragma once

#include <stdint.h>

// The workers for up to jobs independent simulations of the current run:
// the usable cores, at most jobs; 1 (simulate here) when a plug-in is
// bound, whose code may keep state from one simulation to the next.
int simulation_workers(long long jobs);

// In a worker, before it simulates: messages are counted but neither
// shown nor written, no progress is reported, no question asked, and no
// stop request is pending.
void quiet_forked_worker();

// Every message counted so far (shown or not): a simulation that changed
// it is done again by the caller, where its messages are seen in order.
long long messages_counted();
