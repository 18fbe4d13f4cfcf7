// A whole simulation against hand-written C++ on the same arithmetic: a
// generated model of 10,000 variables (1,000 levels, 9,000 auxiliaries)
// run for 1,000 steps with Euler integration and every value saved at every
// step. Each auxiliary is (x - y) * 0.5 + c over earlier variables; each
// level's rate is an auxiliary minus 0.01 x the level.
//
//   BM_engine_run       _run_model: set-up, code generation, the time loop,
//                       the held results and the run data file
//   BM_engine_loop_only the same with SAVEPER = FINAL TIME (two saves)
//   BM_engine_setup     the same for one step: what a run costs before and
//                       after its time loop
//   BM_hand_written     the arithmetic on float arrays, plus a copy of all
//                       values per step (the saving)
//   BM_hand_written_arithmetic  the arithmetic alone (for the loop-only run)
//   BM_peak_memory      peak resident memory of one run against the size of
//                       its saved values (counters; one iteration), measured
//                       in a process of its own so that no earlier benchmark
//                       counts
// Every engine run's values at FINAL TIME are checked, bit for bit, against
// the hand-written loop's.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "bench/bench_engine.h"

namespace {

constexpr int N_LEVEL = 1000, N_AUX = 9000, STEPS = 1000;
constexpr float DT = 0.0078125f;

struct Shape {
    std::vector<int> a, b, k;  // operands: index < N_LEVEL a level, else an auxiliary
    std::vector<float> c;
    Shape() {
        unsigned seed = 12345;
        auto next = [&seed](unsigned n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < N_AUX; i++) {
            unsigned before = (unsigned)(N_LEVEL + i);
            a.push_back((int)next(before));
            b.push_back((int)next(before));
            c.push_back(0.001f * (float)next(1000));
        }
        for (int j = 0; j < N_LEVEL; j++) k.push_back(N_LEVEL + (int)next(N_AUX));
    }
};
const Shape S;

std::string var_name(int index) {
    return index < N_LEVEL ? "L" + std::to_string(index) : "a" + std::to_string(index - N_LEVEL);
}

std::string model_text(const char *saveper, int steps) {
    std::ostringstream t;
    t << "{UTF-8}\n";
    auto entry = [&t](const std::string &eq) { t << eq << "\n\t~\t\n\t~\t\n\t|\n\n"; };
    for (int j = 0; j < N_LEVEL; j++) {
        std::ostringstream e;
        e.precision(9);  // the digits that give back the same float
        e << var_name(j) << " = INTEG(" << var_name(S.k[j]) << " - " << var_name(j) << " * 0.01, "
          << 0.5f + 0.001f * (float)j << ")";
        entry(e.str());
    }
    for (int i = 0; i < N_AUX; i++) {
        std::ostringstream e;
        e.precision(9);
        e << var_name(N_LEVEL + i) << " = (" << var_name(S.a[i]) << " - " << var_name(S.b[i]) << ") * 0.5 + "
          << S.c[i];
        entry(e.str());
    }
    entry("INITIAL TIME = 0");
    std::ostringstream final_time;
    final_time << "FINAL TIME = " << steps * DT;
    entry(final_time.str());
    entry("TIME STEP = 0.0078125");
    entry(std::string("SAVEPER = ") + saveper);
    return t.str();
}

using bench_engine::Loaded;
using bench_engine::run_once;

Loaded load(const char *saveper, int steps = STEPS) { return bench_engine::load(model_text(saveper, steps)); }

void hand_written_run(std::vector<float> &v, std::vector<float> &r, std::vector<float> *saved, int steps = STEPS);

// The run's values at FINAL TIME against the hand-written loop's (of steps
// steps); a mismatch stops the benchmark with an error.
void check_values(benchmark::State &state, const Loaded &m, const char *run, int steps = STEPS) {
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    hand_written_run(v, r, nullptr, steps);
    const int differ = bench_engine::differences(m, run, v, var_name);
    state.counters["values_differing"] = differ;
    if (differ) state.SkipWithError("the engine's values differ from the hand-written loop's");
}

void BM_engine_run(benchmark::State &state) {
    static Loaded m = load("TIME STEP");
    for (auto _ : state)
        if (!run_once(m, "bench")) state.SkipWithError("the run failed");
    check_values(state, m, "bench");
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_engine_run)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_engine_loop_only(benchmark::State &state) {
    static Loaded m = load("FINAL TIME");
    for (auto _ : state)
        if (!run_once(m, "loop")) state.SkipWithError("the run failed");
    check_values(state, m, "loop");
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_engine_loop_only)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Set-up alone: the same model run for one step.
void BM_engine_setup(benchmark::State &state) {
    static Loaded m = load("FINAL TIME", 1);
    for (auto _ : state)
        if (!run_once(m, "setup")) state.SkipWithError("the run failed");
    check_values(state, m, "setup", 1);
}
BENCHMARK(BM_engine_setup)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The model's arithmetic for steps Euler steps on float arrays; with save,
// all values are copied out at every step as a run that saves them does
// (into room made once: the engine's save chunks are not cleared either).
void hand_written_run(std::vector<float> &v, std::vector<float> &r, std::vector<float> *saved, int steps) {
    const int n = N_LEVEL + N_AUX;
    for (int j = 0; j < N_LEVEL; j++) v[j] = 0.5f + 0.001f * (float)j;
    if (saved && saved->size() != (size_t)n * (steps + 1)) saved->resize((size_t)n * (steps + 1));
    float *vals = v.data(), *rates = r.data();
    auto aux = [&] {
        for (int i = 0; i < N_AUX; i++) vals[N_LEVEL + i] = (vals[S.a[i]] - vals[S.b[i]]) * 0.5f + S.c[i];
    };
    aux();
    if (saved) memcpy(saved->data(), vals, (size_t)n * 4);
    for (int step = 0; step < steps; step++) {
        for (int j = 0; j < N_LEVEL; j++) rates[j] = vals[S.k[j]] - vals[j] * 0.01f;
        for (int j = 0; j < N_LEVEL; j++) vals[j] = vals[j] + DT * rates[j];
        aux();
        if (saved) memcpy(saved->data() + (size_t)n * (step + 1), vals, (size_t)n * 4);
        benchmark::ClobberMemory();
    }
}

void BM_hand_written(benchmark::State &state) {
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL), saved;
    for (auto _ : state) {
        hand_written_run(v, r, &saved);
        benchmark::DoNotOptimize(saved.data());
        benchmark::ClobberMemory();
    }
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_hand_written)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_hand_written_arithmetic(benchmark::State &state) {
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    for (auto _ : state) {
        hand_written_run(v, r, nullptr);
        benchmark::DoNotOptimize(v.data());
    }
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_hand_written_arithmetic)->Unit(benchmark::kMillisecond)->MinTime(2.0);

long status_kb(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return atol(line.c_str() + n + 1);
    return -1;
}

// The run in a fresh process (this program started again), so that what
// earlier benchmarks left in this one (pools, the allocator's free memory)
// neither hides nor adds growth. The child writes the resident size before
// the run and the peak (MB) to the descriptor its environment names.
constexpr const char *PEAK_CHILD = "KES_BENCH_PEAK_MEMORY_FD";

void BM_peak_memory(benchmark::State &state) {
    if (const char *fd_text = getenv(PEAK_CHILD)) {
        // The child: nothing else has run in this process.
        Loaded m = load("TIME STEP");
        // The peak is measured from here: clear_refs value 5 resets it.
        std::ofstream("/proc/self/clear_refs") << "5";
        double out[2] = {status_kb("VmRSS:") / 1024.0, -1};
        if (run_once(m, "memory")) out[1] = status_kb("VmHWM:") / 1024.0;
        const bool written = write(atoi(fd_text), out, sizeof out) == (ssize_t)sizeof out;
        exit(written ? 0 : 1);  // not _exit: the scratch folder is removed at exit
    }
    double result[2] = {0, -1};
    for (auto _ : state) {
        int pipe_fd[2];
        if (pipe(pipe_fd) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        const pid_t child = fork();
        if (child == 0) {
            close(pipe_fd[0]);
            setenv(PEAK_CHILD, std::to_string(pipe_fd[1]).c_str(), 1);
            execl("/proc/self/exe", "bench_sim", "--benchmark_filter=BM_peak_memory", (char *)nullptr);
            _exit(127);
        }
        close(pipe_fd[1]);
        const bool got = child > 0 && read(pipe_fd[0], result, sizeof result) == (ssize_t)sizeof result;
        close(pipe_fd[0]);
        int status = 0;
        if (child > 0) waitpid(child, &status, 0);
        if (!got || result[1] < 0) state.SkipWithError("the run failed");
    }
    const double base_mb = result[0], peak_mb = result[1];
    const double saved_mb = (double)(N_LEVEL + N_AUX + 5) * (STEPS + 1) * 4 / (1024.0 * 1024.0);
    state.counters["rss_before_MB"] = base_mb;
    state.counters["peak_MB"] = peak_mb;
    state.counters["run_growth_MB"] = peak_mb - base_mb;
    state.counters["saved_values_MB"] = saved_mb;
    state.counters["growth/saved"] = (peak_mb - base_mb) / saved_mb;
}
BENCHMARK(BM_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
