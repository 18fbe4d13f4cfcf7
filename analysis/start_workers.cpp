// Multiple starts side by side: the workers' recording of their own
// starts, the caller's look-up of each point's payoff by its exact values.
#include "analysis/start_workers.h"

#include <string.h>
#include <unistd.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/forked_runs.h"
#include "analysis/optimize.h"
#include "runtime/forked_jobs.h"
#include "runtime/globals.h"

namespace {

// One simulated point: the search parameters' values as bytes, then the
// payoff, whether the run failed and whether it gave a message (then the
// caller simulates it again, so that the message is seen in its place).
struct Evaluation {
    double payoff;
    int32_t failed;
    int32_t noisy;
};

std::string point_key() {
    std::string key;
    for (SearchParam *p = OV.search_list; p; p = p->next) key.append((const char *)p->value_ptr, sizeof(float));
    return key;
}

}  // namespace

struct Start_workers::State {
    Forked_workers workers;
    Payoff_function simulate = nullptr;  // the evaluation this stands in front of
    void *context = nullptr;
    int worker = -1;                     // in a worker: its number
    bool own = false;                    // in a worker: the current start is its own
    int timed = -1;                      // the start timed, from began_ms
    double began_ms = 0;                 // the caller's processor time then
    bool weighed = false;                // whether workers were considered
    int first = 0;                       // the first start the workers make
    std::vector<uint8_t> recorded;       // in a worker: the own start's evaluations
    std::unordered_map<std::string, Evaluation> known;  // in the caller: the current start's
    size_t key_bytes = 0;
};

namespace {

double evaluate_in_worker(void *context, int *failed) {
    Start_workers::State &s = *(Start_workers::State *)context;
    if (s.worker < 0) {
        auto found = s.known.find(point_key());
        if (found != s.known.end() && !found->second.noisy) {
            *failed = found->second.failed;
            return found->second.payoff;
        }
        return s.simulate(s.context, failed);
    }
    if (!s.own) {
        *failed = 1;  // another worker's start: passed over at once
        return NA_DOUBLE;
    }
    const long long before = messages_counted();
    const double payoff = s.simulate(s.context, failed);
    const Evaluation e{payoff, *failed, messages_counted() != before};
    const std::string key = point_key();
    s.recorded.insert(s.recorded.end(), key.begin(), key.end());
    s.recorded.insert(s.recorded.end(), (const uint8_t *)&e, (const uint8_t *)(&e + 1));
    return payoff;
}

}  // namespace

Start_workers::Start_workers() : s_(new State) {}

Start_workers::~Start_workers() {
    s_->workers.finish();
    if (s_->simulate) set_payoff_function(s_->simulate, s_->context, true);
}

void Start_workers::before_start(int start_no, long long left, const std::function<void()> &let_go,
                                 const std::function<void()> &run_starts) {
    State &s = *s_;
    if (s.worker >= 0 || s.weighed) return;
    if (s.timed < 0) {
        s.timed = start_no;
        s.began_ms = thread_cpu_ms();
        return;
    }
    s.weighed = true;
    const double ms = thread_cpu_ms() - s.began_ms;
    bool side_by_side = false;
    s.simulate = get_payoff_function(&s.context, &side_by_side);
    const int n = s.simulate && side_by_side && side_by_side_pays(ms / (start_no - s.timed), left)
                      ? simulation_workers(left)
                      : 1;
    if (n < 2) {
        s.simulate = nullptr;
        return;
    }
    s.key_bytes = point_key().size();
    s.first = start_no;
    set_payoff_function(evaluate_in_worker, &s);
    s.workers.start(n, [&](int k, int) {
        quiet_forked_worker();
        let_go();
        s.worker = k;
        run_starts();
    });
}

void Start_workers::begin_start(int start_no) {
    State &s = *s_;
    if (s.worker >= 0) {
        s.own = Forked_workers::claim((uint64_t)(start_no - s.first));
        s.recorded.clear();
        return;
    }
    s.known.clear();
    if (!s.workers.running() || start_no < s.first) return;
    std::vector<uint8_t> bytes;
    // A stop asked for meanwhile is answered by the evaluation that follows.
    if (s.workers.take((uint64_t)(start_no - s.first), &bytes, [] { return GV.stop_request != 0; }, true) !=
        Forked_workers::TAKEN)
        return;
    const size_t one = s.key_bytes + sizeof(Evaluation);
    for (size_t at = 0; at + one <= bytes.size(); at += one) {
        Evaluation e;
        memcpy(&e, bytes.data() + at + s.key_bytes, sizeof e);
        s.known.emplace(std::string((const char *)bytes.data() + at, s.key_bytes), e);
    }
}

void Start_workers::end_start(int start_no) {
    State &s = *s_;
    if (s.worker < 0) {
        s.known.clear();
    } else if (s.own && !Forked_workers::send((uint64_t)(start_no - s.first), s.recorded.data(), s.recorded.size())) {
        _exit(0);  // the caller is gone
    }
}
