// The starts of a multiple-start search made side by side. Forked workers
// (runtime/forked_jobs.h) each run the same series of starts, simulate
// only their own share of them (passing over the others as failed) and
// send back, for each own start, the payoff of every point they
// simulated. The caller then runs every start itself in order and takes
// the payoff of a point its worker simulated instead of simulating it
// again; any other point it simulates. Everything the search writes,
// shows and counts is the caller's, in the order a single core gives.
#pragma once

#include <functional>
#include <memory>

class Start_workers {
public:
    Start_workers();
    ~Start_workers();
    Start_workers(const Start_workers &) = delete;
    Start_workers &operator=(const Start_workers &) = delete;

    // Starts the workers for up to starts starts when this run may: each
    // calls let_go (which drops the caller's open side files unwritten)
    // and then run_starts. Evaluations go through this from here on.
    void start(long long starts, const std::function<void()> &let_go, const std::function<void()> &run_starts);
    // Around each start: before its first evaluation and after its last.
    void begin_start(int start_no);
    void end_start(int start_no);

    struct State;

private:
    std::unique_ptr<State> s_;
};
