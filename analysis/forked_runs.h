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

// Whether simulations left to make, each taking about ms_each on one core
// and giving result_bytes of results, are worth forked workers: forking
// them and handing back each result cost more than short simulations, a
// short remainder or simulations short beside their results gain.
bool side_by_side_pays(double ms_each, long long left, uint64_t result_bytes = 0);
// The calling thread's processor time in milliseconds: what simulations
// cost, which waits for a core on a loaded machine do not swell (a single
// slow first simulation or start would have sent short ones to forked
// workers). Simulations are weighed for side_by_side_pays by it.
double thread_cpu_ms();
// Scales the two limits side_by_side_pays keeps to (1 as they are; 0
// lets any two simulations or more go side by side), for tests.
void set_side_by_side_limits(double scale);
