// Forked workers: results come back in job order whatever the number of
// workers, a declined job and a worker that dies are told apart from a
// result, a wait can be abandoned and taken up again, and the core count
// keeps to its cap.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/forked_jobs.h"

namespace {

std::string text_of(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

// Worker k of n sends "job J" for each of its jobs below jobs; job 5 is
// declined, and the worker that has job 7 dies when it comes to it.
void body(int k, int n, uint64_t jobs) {
    for (uint64_t j = (uint64_t)k; j < jobs; j += (uint64_t)n) {
        if (j == 7) raise(SIGKILL);
        if (j == 5) {
            Forked_workers::decline(j);
            continue;
        }
        const std::string r = "job " + std::to_string(j);
        Forked_workers::send(j, r.data(), r.size());
    }
}

TEST(Forked_jobs, ResultsComeInJobOrder) {
    for (int n : {1, 2, 3}) {
        Forked_workers w;
        const long long before = Forked_workers::started();
        ASSERT_TRUE(w.start(n, [](int k, int count) { body(k, count, 12); }));
        EXPECT_EQ(Forked_workers::started() - before, n);
        std::vector<uint8_t> out;
        for (uint64_t j = 0; j < 12; j++) {
            const Forked_workers::Take t = w.take(j, &out, nullptr);
            // After its death the worker of job 7 is not asked again.
            const bool lost = j >= 7 && (j - 7) % (uint64_t)n == 0;
            if (j == 5) {
                EXPECT_EQ(t, Forked_workers::DECLINED) << n;
            } else if (lost) {
                EXPECT_EQ(t, Forked_workers::ENDED) << n << " job " << j;
            } else {
                ASSERT_EQ(t, Forked_workers::TAKEN) << n << " job " << j;
                EXPECT_EQ(text_of(out), "job " + std::to_string(j));
            }
        }
        // Past the last job every worker has ended.
        EXPECT_EQ(w.take(12, &out, nullptr), Forked_workers::ENDED);
    }
}

TEST(Forked_jobs, AWaitIsAbandonedAndTakenUpAgain) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Forked_workers w;
    // The worker answers once it is told to go.
    ASSERT_TRUE(w.start(1, [&](int, int) {
        char c;
        if (read(go[0], &c, 1) == 1) Forked_workers::send(0, "late", 4);
    }));
    close(go[0]);
    int asked = 0;
    std::vector<uint8_t> out;
    EXPECT_EQ(w.take(0, &out, [&] { return ++asked == 3; }), Forked_workers::ABANDONED);
    EXPECT_EQ(asked, 3);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    close(go[1]);
    ASSERT_EQ(w.take(0, &out, nullptr), Forked_workers::TAKEN);
    EXPECT_EQ(text_of(out), "late");
}

TEST(Forked_jobs, StopEndsABusyWorker) {
    Forked_workers w;
    ASSERT_TRUE(w.start(2, [](int, int) { pause(); }));
    EXPECT_EQ(w.count(), 2);
    w.stop();
    EXPECT_FALSE(w.running());
    std::vector<uint8_t> out;
    EXPECT_EQ(w.take(0, &out, nullptr), Forked_workers::ENDED);
}

TEST(Forked_jobs, TheCoreCountKeepsToItsCap) {
    const int all = usable_cores();
    ASSERT_GE(all, 1);
    set_core_limit(1);
    EXPECT_EQ(usable_cores(), 1);
    set_core_limit(all + 5);
    EXPECT_EQ(usable_cores(), all);
    set_core_limit(0);
    EXPECT_EQ(usable_cores(), all);
}

}  // namespace
