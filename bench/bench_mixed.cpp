// The engine's time loop on equations of varied shapes against the same
// arithmetic written by hand: the generated model of mixed_model.h (20,000
// auxiliaries of six shapes, 1,000 levels relaxing toward them) run for
// 1,000 Euler steps. The hand-written side is the model's equations as
// straight C++ statements (mixed_hand_gen writes them at build time),
// compiled at -O2 as ordinary C++.
//
//   BM_mixed_engine_loop   _run_model, SAVEPER = FINAL TIME: set-up, code
//                          generation, 1,000 steps, two saves; argument 1
//                          with native code, 0 with the interpreter alone
//   BM_mixed_engine_setup  the same run ended after one step (set up, native
//                          code included, for its whole length)
//   BM_mixed_hand_written  the hand-written loop
//   BM_mixed_ratio         (loop - set-up) / hand-written, for each path:
//                          the three run in turn, round after round, and
//                          the best of each taken
// The engine's values at FINAL TIME are checked, bit for bit, against the
// hand-written loop's.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/mixed_model.h"
#include "engine/native_code.h"

// Written by mixed_hand_gen: the model's equations as C++ statements.
void mixed_aux_by_hand(float *v);
void mixed_rates_by_hand(const float *v, float *r);

namespace {

using namespace mixed;
const Model M;

void hand_written(std::vector<float> &v, std::vector<float> &r) {
    float *vals = v.data(), *rates = r.data();
    for (int j = 0; j < N_LEVEL; j++) vals[j] = initial_level(j);
    mixed_aux_by_hand(vals);
    for (int step = 0; step < STEPS; step++) {
        mixed_rates_by_hand(vals, rates);
        for (int j = 0; j < N_LEVEL; j++) vals[j] = vals[j] + DT * rates[j];
        mixed_aux_by_hand(vals);
        benchmark::ClobberMemory();
    }
}

using bench_engine::Loaded;
using bench_engine::run_once;
using bench_engine::timed;

Loaded load(int steps) { return bench_engine::load(model_text(M, steps)); }

// The run's values at FINAL TIME against the hand-written loop's.
int differences(const Loaded &m, const char *run) {
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    hand_written(v, r);
    return bench_engine::differences(m, run, v, [](int i) { return mixed::name(i, false); });
}

void BM_mixed_engine_loop(benchmark::State &state) {
    static Loaded m = load(STEPS);
    const int native = (int)state.range(0);
    native_code_allowed = native != 0;
    timed(state, [&] {
        if (!run_once(m, "mixed")) state.SkipWithError("the run failed");
    });
    // Making the auxiliaries' native code (part of the set-up), per 1,000
    // equations.
    const Native_list_stats aux = native_section_stats(3);
    state.counters["native_equations"] = aux.native_equations;
    state.counters["native_code_bytes"] = (double)aux.code_bytes;
    if (native) state.counters["compile_ms_per_1000"] = aux.compile_ms * 1000.0 / (aux.native_equations ? aux.native_equations : 1);
    native_code_allowed = true;
    const int differ = differences(m, "mixed");
    state.counters["values_differing"] = differ;
    if (differ) state.SkipWithError("the engine's values differ from the hand-written loop's");
}
BENCHMARK(BM_mixed_engine_loop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_mixed_engine_setup(benchmark::State &state) {
    static Loaded m = load(STEPS);
    const int native = (int)state.range(0);
    native_code_allowed = native != 0;
    timed(state, [&] {
        if (!run_once(m, "setup", 1)) state.SkipWithError("the run failed");
    });
    native_code_allowed = true;
}
BENCHMARK(BM_mixed_engine_setup)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_mixed_hand_written(benchmark::State &state) {
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    timed(state, [&] {
        hand_written(v, r);
        benchmark::DoNotOptimize(v.data());
    });
}
BENCHMARK(BM_mixed_hand_written)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The time loop's cost against the hand-written loop: argument 1 with
// native code, 0 with the interpreter alone.
void BM_mixed_ratio(benchmark::State &state) {
    static Loaded m = load(STEPS);
    const int native = (int)state.range(0);
    std::vector<float> v((size_t)(N_LEVEL + N_AUX)), r((size_t)N_LEVEL);
    std::array<double, 3> best{};
    native_code_allowed = native != 0;
    for (auto _ : state)
        best = bench_engine::interleaved_best<3>(
            4.0, {[&] { run_once(m, "mixed"); }, [&] { run_once(m, "setup", 1); },
                  [&] {
                      hand_written(v, r);
                      benchmark::DoNotOptimize(v.data());
                  }});
    native_code_allowed = true;
    bench_engine::ratio_counters(state, best);
}
BENCHMARK(BM_mixed_ratio)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
