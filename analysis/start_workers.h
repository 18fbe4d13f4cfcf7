// The starts of a multiple-start search made side by side. The first
// start is made here and timed; when the starts left are worth it
// (side_by_side_pays), forked workers (runtime/forked_jobs.h) each run the
// rest of the series of starts, simulate only the starts they claim
// (passing over the others as failed) and send back, for each, the payoff
// of every point they simulated. The caller then runs every start itself
// in order and takes the payoff of a point its worker simulated instead
// of simulating it again; any other point it simulates. Everything the
// search writes, shows and counts is the caller's, in the order a single
// core gives.
#pragma once

#include <functional>
#include <memory>

class Start_workers {
public:
    Start_workers();
    ~Start_workers();
    Start_workers(const Start_workers &) = delete;
    Start_workers &operator=(const Start_workers &) = delete;

    // At the top of each start, before its point is drawn: the first is
    // timed; at the second, when this run may and the starts left (at
    // most left) are worth it, starts the workers: each calls let_go
    // (which drops the caller's open side files unwritten) and then
    // run_starts, from this start on. Evaluations go through this from
    // there on.
    void before_start(int start_no, long long left, const std::function<void()> &let_go,
                      const std::function<void()> &run_starts);
    // Around each start: before its first evaluation and after its last.
    void begin_start(int start_no);
    void end_start(int start_no);

    struct State;

private:
    std::unique_ptr<State> s_;
};
