// Forked workers: results come back in job order whatever the number of
// workers and whatever their size, each job done once, a declined job and
// a worker that dies are told apart from a result, workers keep within
// their lead of the caller, the caller does the jobs no worker has come to
// while they start, it sleeps once for many short results, a wait can be
// abandoned and taken up again, the forker ends of itself once every
// worker has, stopping and finishing leave no process behind, and the core
// count keeps to its cap.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/forked_jobs.h"

namespace {

std::string text_of(const std::vector<uint8_t> &b) { return std::string(b.begin(), b.end()); }

// Each worker sends "job J by K" for the jobs below jobs it claims; job 5
// is declined, and the worker that claims job 7 dies there.
void body(int k, uint64_t jobs) {
    for (uint64_t j = 0; j < jobs; j++) {
        if (!Forked_workers::claim(j)) continue;
        if (j == 7) kill(getpid(), SIGKILL);
        if (j == 5) {
            Forked_workers::decline(j);
            continue;
        }
        const std::string r = "job " + std::to_string(j) + " by " + std::to_string(k);
        Forked_workers::send(j, r.data(), r.size());
    }
}

TEST(Forked_jobs, ResultsComeInJobOrder) {
    // The lead (ahead) smaller than the jobs, so that claims wait for the
    // caller and slots are used again.
    for (int n : {1, 2, 3}) {
        Forked_workers w;
        const long long before = Forked_workers::started();
        ASSERT_TRUE(w.start(n, [](int k, int) { body(k, 40); }, 6));
        EXPECT_EQ(Forked_workers::started() - before, n);
        std::vector<uint8_t> out;
        for (uint64_t j = 0; j < 40; j++) {
            const Forked_workers::Take t = w.take(j, &out, nullptr);
            if (j == 5) {
                EXPECT_EQ(t, Forked_workers::DECLINED) << n;
            } else if (j == 7 || (n == 1 && j > 7)) {
                // Its worker died: the other workers do the jobs after it.
                EXPECT_EQ(t, Forked_workers::ENDED) << n << " job " << j;
            } else {
                ASSERT_EQ(t, Forked_workers::TAKEN) << n << " job " << j;
                const std::string text = text_of(out), want = "job " + std::to_string(j) + " by ";
                EXPECT_EQ(text.substr(0, want.size()), want);
            }
        }
        // Past the last job every worker has ended.
        EXPECT_EQ(w.take(40, &out, nullptr), Forked_workers::ENDED);
    }
}

TEST(Forked_jobs, ResultsLargerThanAPipeComeWhole) {
    // Each result fills the pipe several times over: a worker waits for
    // room, and the caller asleep for a later job is woken to make it.
    constexpr size_t BYTES = 3 << 20;
    constexpr uint64_t JOBS = 6;
    Forked_workers w;
    ASSERT_TRUE(w.start(2, [](int, int) {
        std::vector<uint8_t> r(BYTES);
        for (uint64_t j = 0; j < JOBS; j++) {
            if (!Forked_workers::claim(j)) continue;
            for (size_t i = 0; i < BYTES; i++) r[i] = (uint8_t)(i * 7 + j);
            Forked_workers::send(j, r.data(), r.size());
        }
    }));
    std::vector<uint8_t> out;
    for (uint64_t j = 0; j < JOBS; j++) {
        ASSERT_EQ(w.take(j, &out, nullptr), Forked_workers::TAKEN) << j;
        ASSERT_EQ(out.size(), BYTES) << j;
        size_t wrong = 0;
        for (size_t i = 0; i < BYTES; i++) wrong += out[i] != (uint8_t)(i * 7 + j);
        EXPECT_EQ(wrong, 0u) << j;
    }
}

TEST(Forked_jobs, TheCallerDoesJobsNoWorkerHasComeToWhileTheyStart) {
    int go[2], asked[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(asked), 0);
    Forked_workers w;
    // The worker asks for each job once told to go, says it has asked, and
    // sends the jobs it gets.
    ASSERT_TRUE(w.start(1, [&](int, int) {
        char c;
        for (uint64_t j = 0; j < 4 && read(go[0], &c, 1) == 1; j++) {
            const bool mine = Forked_workers::claim(j);
            if (write(asked[1], "a", 1) != 1) return;
            if (mine) Forked_workers::send(j, &j, sizeof j);
        }
    }));
    close(go[0]);
    close(asked[1]);
    std::vector<uint8_t> out;
    // No worker has asked for a job: the caller may do job 0 itself, and
    // then no worker may. Without leave to do jobs, the caller waits.
    int tries = 0;
    EXPECT_EQ(w.take(0, &out, [&] { return ++tries == 2; }), Forked_workers::ABANDONED);
    EXPECT_EQ(w.take(0, &out, nullptr, true), Forked_workers::OWN);
    char c;
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(read(asked[0], &c, 1), 1);  // job 0 refused it
    // Every worker now works: a job none has claimed yet is left to them.
    tries = 0;
    EXPECT_EQ(w.take(1, &out, [&] { return ++tries == 3; }, true), Forked_workers::ABANDONED);
    ASSERT_EQ(write(go[1], "g", 1), 1);
    ASSERT_EQ(w.take(1, &out, nullptr, true), Forked_workers::TAKEN);
    uint64_t job = 0;
    ASSERT_EQ(out.size(), sizeof job);
    memcpy(&job, out.data(), sizeof job);
    EXPECT_EQ(job, 1u);
    close(go[1]);
    close(asked[0]);
}

TEST(Forked_jobs, TheCallerSleepsOnceForManyShortResults) {
    // Two workers each take 300 microseconds a job: woken for each result
    // the caller would sleep about once a job.
    constexpr uint64_t JOBS = 200;
    Forked_workers w;
    ASSERT_TRUE(w.start(2, [](int, int) {
        for (uint64_t j = 0; j < JOBS; j++) {
            if (!Forked_workers::claim(j)) continue;
            usleep(300);
            Forked_workers::send(j, &j, sizeof j);
        }
    }, 64));
    const long long before = Forked_workers::waits();
    std::vector<uint8_t> out;
    for (uint64_t j = 0; j < JOBS; j++) {
        ASSERT_EQ(w.take(j, &out, nullptr), Forked_workers::TAKEN) << j;
        uint64_t job;
        ASSERT_EQ(out.size(), sizeof job);
        memcpy(&job, out.data(), sizeof job);
        ASSERT_EQ(job, j);
    }
    EXPECT_LT(Forked_workers::waits() - before, (long long)JOBS / 2);
}

TEST(Forked_jobs, ASlowWorkerDoesFewerJobs) {
    // Worker 0 takes 30 ms over each job, the others none: they do most.
    // Their lead is long enough that they never wait for the caller.
    Forked_workers w;
    ASSERT_TRUE(w.start(3, [](int k, int) {
        for (uint64_t j = 0; j < 60; j++) {
            if (!Forked_workers::claim(j)) continue;
            if (k == 0) usleep(30000);
            Forked_workers::send(j, &k, sizeof k);
        }
    }, 64));
    int by[3] = {};
    std::vector<uint8_t> out;
    for (uint64_t j = 0; j < 60; j++) {
        ASSERT_EQ(w.take(j, &out, nullptr), Forked_workers::TAKEN) << j;
        ASSERT_EQ(out.size(), sizeof(int));
        int k;
        memcpy(&k, out.data(), sizeof k);
        ASSERT_TRUE(k >= 0 && k < 3);
        by[k]++;
    }
    EXPECT_LT(by[0], 10);
    EXPECT_EQ(by[0] + by[1] + by[2], 60);
}

TEST(Forked_jobs, AResultOfAJobNotClaimedEndsItsWorker) {
    // A damaged stream: the caller takes no more from it and does the
    // rest itself.
    Forked_workers w;
    ASSERT_TRUE(w.start(1, [](int, int) {
        if (Forked_workers::claim(0)) Forked_workers::send(0, "zero", 4);
        Forked_workers::send(1, "one", 3);
        if (Forked_workers::claim(2)) Forked_workers::send(2, "two", 3);
        pause();
    }));
    std::vector<uint8_t> out;
    ASSERT_EQ(w.take(0, &out, nullptr), Forked_workers::TAKEN);
    EXPECT_EQ(text_of(out), "zero");
    EXPECT_EQ(w.take(1, &out, nullptr), Forked_workers::ENDED);
    EXPECT_EQ(w.take(2, &out, nullptr), Forked_workers::ENDED);
}

TEST(Forked_jobs, AWaitIsAbandonedAndTakenUpAgain) {
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    Forked_workers w;
    // The worker answers once it is told to go.
    ASSERT_TRUE(w.start(1, [&](int, int) {
        char c;
        if (Forked_workers::claim(0) && read(go[0], &c, 1) == 1) Forked_workers::send(0, "late", 4);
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

// The state letter and parent of process pid ('?' when it is gone).
char state_of(pid_t pid, int *parent = nullptr) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    char state = '?';
    int up = 0;
    if (close == std::string::npos || sscanf(line.c_str() + close + 1, " %c %d", &state, &up) != 2) return '?';
    if (parent) *parent = up;
    return state;
}

// The processes whose parent is pid.
std::vector<pid_t> children_of(pid_t pid) {
    std::vector<pid_t> out;
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int parent = 0;
        if (state_of((pid_t)std::stoi(name), &parent) != '?' && parent == pid) out.push_back((pid_t)std::stoi(name));
    }
    return out;
}

TEST(Forked_jobs, TheForkerEndsOnceEveryWorkerHasEnded) {
    // Its end then comes before the caller stops it, not after.
    Forked_workers w;
    ASSERT_TRUE(w.start(3, [](int, int) {}));
    const std::vector<pid_t> forker = children_of(getpid());
    ASSERT_EQ(forker.size(), 1u);
    char state = 0;
    for (int tries = 0; tries < 500 && (state = state_of(forker[0])) != 'Z'; tries++) usleep(10000);
    EXPECT_EQ(state, 'Z');
    w.stop();
    EXPECT_TRUE(children_of(getpid()).empty());
}

TEST(Forked_jobs, StopEndsBusyWorkersAndLeavesNoProcess) {
    Forked_workers w;
    ASSERT_TRUE(w.start(2, [](int, int) { pause(); }));
    EXPECT_EQ(w.count(), 2);
    const std::vector<pid_t> forker = children_of(getpid());
    ASSERT_EQ(forker.size(), 1u);  // the one child that forked the workers
    std::vector<pid_t> workers;
    for (int tries = 0; tries < 500 && workers.size() < 2; tries++) {
        workers = children_of(forker[0]);
        usleep(10000);
    }
    ASSERT_EQ(workers.size(), 2u);
    w.stop();
    EXPECT_FALSE(w.running());
    EXPECT_TRUE(children_of(getpid()).empty());
    // Gone, not left behind as zombies.
    for (pid_t pid : {forker[0], workers[0], workers[1]}) EXPECT_NE(kill(pid, 0), 0) << pid;
    std::vector<uint8_t> out;
    EXPECT_EQ(w.take(0, &out, nullptr), Forked_workers::ENDED);
}

TEST(Forked_jobs, FinishingLeavesNoProcessBehindAndTheWorkersCanStartAgain) {
    // finish() does not wait for the ends; a thread of its own reaps them.
    Forked_workers w;
    for (int round = 0; round < 2; round++) {
        ASSERT_TRUE(w.start(2, [](int, int) { pause(); }));
        std::vector<pid_t> all;
        for (int tries = 0; tries < 500 && all.size() < 3; tries++) {
            all = children_of(getpid());
            if (all.size() == 1) {
                const std::vector<pid_t> workers = children_of(all[0]);
                all.insert(all.end(), workers.begin(), workers.end());
            }
            if (all.size() < 3) usleep(10000);
        }
        ASSERT_EQ(all.size(), 3u) << "the forker and its two workers";
        w.finish();
        EXPECT_FALSE(w.running());
        std::vector<uint8_t> out;
        EXPECT_EQ(w.take(0, &out, nullptr), Forked_workers::ENDED);
        bool gone = false;
        for (int tries = 0; tries < 500 && !gone; tries++) {
            gone = true;
            for (pid_t pid : all) gone = gone && kill(pid, 0) != 0;  // neither running nor a zombie
            if (!gone) usleep(10000);
        }
        EXPECT_TRUE(gone) << "round " << round;
    }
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
