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
//                       its saved values (counters; one iteration)
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "model/analysis.h"
#include "model/model.h"
#include "model/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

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

struct Loaded {
    Block_slot st = nullptr;
    std::string dir;
};

Loaded load(const char *saveper, int steps = STEPS) {
    setup_mutex();
    setup_model_strings();
    assign_toklist();
    EV.quiet_level = 20;  // no messages to standard error while timing
    Loaded m;
    std::string text = model_text(saveper, steps);
    Model_text_error error{};
    m.st = read_model_text(text.data(), text.size(), "bench.kmt", &error);
    if (!m.st) {
        fprintf(stderr, "bench_sim: model text: %d:%d %s\n", error.line, error.column, error.message);
        return m;
    }
    GV.model = m.st;
    for (auto &c : GV.msg_count) c = 0;
    _analyze_eq(m.st, 1, 1);
    if (GV.msg_count[5]) fprintf(stderr, "bench_sim: the generated model has analysis errors\n");
    char tmpl[] = "/tmp/kestro-bench-XXXXXX";
    m.dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    return m;
}

int run_once(const Loaded &m, const char *name) {
    GV.model = m.st;
    RunRequest rq{};
    std::string path = m.dir + "/" + name;
    rq.run_name = path.c_str();
    rq.integ_method = INTEG_EULER;
    int result = 0;
    run_with_top_recovery([&] { result = _run_model(&rq, 0); });
    close_all_kdf(1);
    return result;
}

void BM_engine_run(benchmark::State &state) {
    static Loaded m = load("TIME STEP");
    for (auto _ : state)
        if (run_once(m, "bench") != RUN_DONE) state.SkipWithError("the run failed");
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_engine_run)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_engine_loop_only(benchmark::State &state) {
    static Loaded m = load("FINAL TIME");
    for (auto _ : state)
        if (run_once(m, "loop") != RUN_DONE) state.SkipWithError("the run failed");
    state.counters["steps/s"] = benchmark::Counter((double)STEPS, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_engine_loop_only)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Set-up alone: the same model run for one step.
void BM_engine_setup(benchmark::State &state) {
    static Loaded m = load("FINAL TIME", 1);
    for (auto _ : state)
        if (run_once(m, "setup") != RUN_DONE) state.SkipWithError("the run failed");
}
BENCHMARK(BM_engine_setup)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The model's arithmetic for STEPS Euler steps on float arrays; with save,
// all values are copied out at every step as a run that saves them does.
void hand_written_run(std::vector<float> &v, std::vector<float> &r, std::vector<float> *saved) {
    const int n = N_LEVEL + N_AUX;
    for (int j = 0; j < N_LEVEL; j++) v[j] = 0.5f + 0.001f * (float)j;
    if (saved) saved->assign((size_t)n * (STEPS + 1), 0.0f);
    float *vals = v.data(), *rates = r.data();
    auto aux = [&] {
        for (int i = 0; i < N_AUX; i++) vals[N_LEVEL + i] = (vals[S.a[i]] - vals[S.b[i]]) * 0.5f + S.c[i];
    };
    aux();
    if (saved) memcpy(saved->data(), vals, (size_t)n * 4);
    for (int step = 0; step < STEPS; step++) {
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

void BM_peak_memory(benchmark::State &state) {
    static Loaded m = load("TIME STEP");
    double peak_mb = 0, base_mb = 0;
    for (auto _ : state) {
        // The peak is measured from here: clear_refs value 5 resets it.
        std::ofstream("/proc/self/clear_refs") << "5";
        base_mb = status_kb("VmRSS:") / 1024.0;
        if (run_once(m, "memory") != RUN_DONE) state.SkipWithError("the run failed");
        peak_mb = status_kb("VmHWM:") / 1024.0;
    }
    const double saved_mb = (double)(N_LEVEL + N_AUX + 5) * (STEPS + 1) * 4 / (1024.0 * 1024.0);
    state.counters["rss_before_MB"] = base_mb;
    state.counters["peak_MB"] = peak_mb;
    state.counters["run_growth_MB"] = peak_mb - base_mb;
    state.counters["saved_values_MB"] = saved_mb;
    state.counters["growth/saved"] = (peak_mb - base_mb) / saved_mb;
}
BENCHMARK(BM_peak_memory)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
