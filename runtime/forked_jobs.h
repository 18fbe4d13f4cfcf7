// Independent jobs done side by side by forked copies of this process.
// Each worker is a child that starts as an exact copy of the caller (the
// model, its run arrays and the random streams as they stand) and shares
// nothing with it afterwards but what it sends back through its pipe. The
// jobs are numbered 0, 1, 2, ...; every worker walks them in order and
// claims each one no other worker has yet, so a worker that is slow (or
// started late) does fewer; the caller takes the results in job order, so
// what it writes does not depend on how many workers there are. A caller
// that can do jobs itself claims, while workers are still starting, those
// none has claimed when it comes to them.
//
// The caller forks once: that child forks the workers, and kills and
// reaps them when the caller stops them, so that starting n workers costs
// the caller one fork whatever n is. That child ends of itself once every
// worker has ended, so that its end seldom holds up the caller.
//
// A worker only computes: it shows nothing, asks nothing and writes no
// file; the caller does all of that in job order. A job a worker cannot
// do as the caller would (it gave a message, say) is sent back as
// declined, and the caller does it itself.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

// The processors this process may run on (its affinity mask, so that a
// run under taskset keeps to the cores given), at most the limit set.
int usable_cores();
// Caps usable_cores (0: no cap), for comparing one worker with several.
void set_core_limit(int n);

class Forked_workers {
public:
    enum Take { TAKEN, DECLINED, ENDED, ABANDONED, OWN };

    Forked_workers() = default;
    Forked_workers(const Forked_workers &) = delete;
    Forked_workers &operator=(const Forked_workers &) = delete;
    ~Forked_workers() { stop(); }

    // Starts n workers; worker k runs body(k, n) and ends with it. A job
    // may be claimed only while it is fewer than ahead past the first job
    // the caller has not taken (0: four per worker), which bounds the
    // results held for the caller. False, with no worker left running,
    // when they cannot be started.
    bool start(int n, const std::function<void(int worker, int n)> &body, uint64_t ahead = 0);
    int count() const { return (int)workers_.size(); }
    bool running() const { return forker_ > 0; }

    // In a worker, asked for every job in increasing order: true when this
    // worker is to do job (no other worker claimed it). Waits while job is
    // too far ahead of the caller.
    static bool claim(uint64_t job);

    // In a worker: the result of job (bytes may be 0). False when the
    // caller is gone.
    static bool send(uint64_t job, const void *data, size_t bytes);
    // In a worker: job is left to the caller.
    static bool decline(uint64_t job);

    // The result of job, asked for in job order (a job passed over is not
    // asked for again: its result is skipped). Waits for it while
    // abandon() is false (asked about every 50 ms): TAKEN with the bytes,
    // DECLINED, ENDED when the worker that claimed it ended without it (or
    // every worker ended), ABANDONED when abandon() said so (ask again
    // later); with may_own, OWN when no worker had claimed it while some
    // were still starting (none will now: the caller does it).
    Take take(uint64_t job, std::vector<uint8_t> *out, const std::function<bool()> &abandon, bool may_own = false);

    // Ends every worker (a worker still busy is killed) and waits until
    // they are gone.
    void stop() { end(true); }
    // The same for a caller that needs no more of the workers, without
    // waiting for their ends (a process's end takes milliseconds): a
    // thread of its own reaps them.
    void finish() { end(false); }

    // Workers this process has started so far.
    static long long started();
    // Times a caller slept waiting for results so far.
    static long long waits();

    struct Shared;

private:
    struct Worker {
        int fd = -1;                // read end of its pipe; -1 once it ended
        std::unique_ptr<uint8_t[]> in;  // size bytes; the first used of them read, not yet taken apart
        size_t size = 0, used = 0;
    };
    struct Held {
        int state = 0;  // 0 nothing yet, 1 a result, 2 declined
        std::vector<uint8_t> bytes;
    };
    std::vector<Worker> workers_;
    std::vector<Held> held_;  // results of the jobs from taken_ on, at job % ahead
    std::vector<std::vector<uint8_t>> spare_;  // buffers of results taken, for the next
    Shared *shared_ = nullptr;
    size_t shared_bytes_ = 0;
    uint64_t ahead_ = 0, taken_ = 0;
    uint64_t batch_ = 1;  // how far past the job it needs the caller's first wait reaches
    pid_t forker_ = -1;
    int control_fd_ = -1;  // closing it tells the forker to end the workers
    int ended_ = 0;

    void end(bool wait);
    void end_worker(Worker &w);
    void advance(uint64_t to);
    bool lost(uint64_t job) const;
    void read_pipes();
    void sleep_for(uint64_t job, bool first);
    void take_apart(int k);
};
