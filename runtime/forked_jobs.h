// Independent jobs done side by side by forked copies of this process.
// Each worker is a child that starts as an exact copy of the caller (the
// model, its run arrays and the random streams as they stand) and shares
// nothing with it afterwards but what it sends back through its pipe. The
// jobs are numbered 0, 1, 2, ...; worker k of n does the jobs j with
// j % n == k, in order, and the caller takes the results in job order, so
// what it writes does not depend on how many workers there are.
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
#include <vector>

// The processors this process may run on (its affinity mask, so that a
// run under taskset keeps to the cores given), at most the limit set.
int usable_cores();
// Caps usable_cores (0: no cap), for comparing one worker with several.
void set_core_limit(int n);

class Forked_workers {
public:
    enum Take { TAKEN, DECLINED, ENDED, ABANDONED };

    Forked_workers() = default;
    Forked_workers(const Forked_workers &) = delete;
    Forked_workers &operator=(const Forked_workers &) = delete;
    ~Forked_workers() { stop(); }

    // Starts n workers; worker k runs body(k, n) and ends with it. False,
    // with no worker left running, when one cannot be started.
    bool start(int n, const std::function<void(int worker, int n)> &body);
    int count() const { return (int)workers_.size(); }
    bool running() const { return !workers_.empty(); }

    // In a worker: the result of job (bytes may be 0). False when the
    // caller is gone.
    static bool send(uint64_t job, const void *data, size_t bytes);
    // In a worker: job is left to the caller.
    static bool decline(uint64_t job);

    // The result of job, asked for in job order (a job passed over is not
    // asked for again: its result is skipped). Waits for it while
    // abandon() is false (asked about every 50 ms): TAKEN with the bytes,
    // DECLINED, ENDED when its worker ended without it (the worker is not
    // asked again), ABANDONED when abandon() said so (ask again later).
    Take take(uint64_t job, std::vector<uint8_t> *out, const std::function<bool()> &abandon);

    // Ends every worker (a worker still busy is killed) and waits for them.
    void stop();

    // Workers this process has started so far.
    static long long started();

private:
    struct Worker {
        pid_t pid;
        int fd;  // read end of its pipe; -1 once it ended
    };
    std::vector<Worker> workers_;
    void end_worker(Worker &w);
};
