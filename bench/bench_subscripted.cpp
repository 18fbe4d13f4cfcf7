// The engine's time loop on subscripted equations against the same
// arithmetic written by hand: the generated models of subscripted_model.h
// (200 auxiliaries and 50 levels over a range) run for 1,000 Euler steps,
// in three variants: 100 elements; 100 elements with one auxiliary in six
// taking the mean of a whole variable through SUM; 2,000 elements. The
// hand-written side is each model's equations as C++ loops
// (subscripted_hand_gen writes them at build time), compiled at -O2.
//
//   BM_sub_engine_loop/V/N   _run_model of variant V (0 plain, 1 sums,
//                            2 wide), SAVEPER = FINAL TIME: set-up, code
//                            generation, 1,000 steps, two saves; N 1 with
//                            native code, 0 with the interpreter alone
//   BM_sub_engine_setup/V/N  the same run ended after one step (set up,
//                            native code included, for its whole length)
//   BM_sub_hand_written/V    the hand-written loop
//   BM_sub_ratio/V/N         (loop - set-up) / hand-written: the three
//                            run in turn, round after round, and the best
//                            of each taken (times of each alone, with the
//                            machine's load of another moment, are above)
// The engine's values at FINAL TIME are checked, bit for bit, against the
// hand-written loop's (every element of the 100-element variants, every
// 37th of the wide one).
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_engine.h"
#include "bench/subscripted_model.h"
#include "engine/native_code.h"

// Written by subscripted_hand_gen: each variant's equations as C++ loops.
void sub_levels_plain(float *v);
void sub_aux_plain(float *v);
void sub_rates_plain(const float *v, float *r);
void sub_levels_sums(float *v);
void sub_aux_sums(float *v);
void sub_rates_sums(const float *v, float *r);
void sub_levels_wide(float *v);
void sub_aux_wide(float *v);
void sub_rates_wide(const float *v, float *r);

namespace {

using namespace subscripted;

struct Variant {
    Model model;
    void (*levels)(float *);
    void (*aux)(float *);
    void (*rates)(const float *, float *);
    int sample;  // every sample-th element is checked
};
const Variant VARIANTS[3] = {{Model(100, false), sub_levels_plain, sub_aux_plain, sub_rates_plain, 1},
                             {Model(100, true), sub_levels_sums, sub_aux_sums, sub_rates_sums, 1},
                             {Model(2000, false), sub_levels_wide, sub_aux_wide, sub_rates_wide, 37}};

void hand_written(const Variant &va, std::vector<float> &v, std::vector<float> &r) {
    const int n = va.model.n;
    float *vals = v.data(), *rates = r.data();
    va.levels(vals);
    va.aux(vals);
    for (int step = 0; step < STEPS; step++) {
        va.rates(vals, rates);
        for (int k = 0; k < N_LEVEL * n; k++) vals[k] = vals[k] + DT * rates[k];
        va.aux(vals);
        benchmark::ClobberMemory();
    }
}

using bench_engine::Loaded;
using bench_engine::run_once;
using bench_engine::timed;

Loaded &loaded(int variant) {
    static Loaded models[3];
    static bool made[3] = {};
    if (!made[variant]) {
        models[variant] = bench_engine::load(model_text(VARIANTS[variant].model, STEPS));
        made[variant] = true;
    }
    return models[variant];
}

// The run's values at FINAL TIME against the hand-written loop's.
int differences(int variant, const Loaded &m, const char *run) {
    const Variant &va = VARIANTS[variant];
    const int n = va.model.n;
    std::vector<float> v((size_t)((N_LEVEL + N_AUX) * n)), r((size_t)(N_LEVEL * n));
    hand_written(va, v, r);
    std::vector<float> expected;
    std::vector<std::string> names;
    for (int var = 0; var < N_LEVEL + N_AUX; var++)
        for (int e = 0; e < n; e += va.sample) {
            expected.push_back(v[(size_t)(var * n + e)]);
            names.push_back(name(var) + "[e" + std::to_string(e + 1) + "]");
        }
    return bench_engine::differences(m, run, expected, [&](int i) { return names[(size_t)i]; });
}

void BM_sub_engine_loop(benchmark::State &state) {
    const int variant = (int)state.range(0), native = (int)state.range(1);
    Loaded &m = loaded(variant);
    native_code_allowed = native != 0;
    timed(state, [&] {
        if (!run_once(m, "sub")) state.SkipWithError("the run failed");
    });
    const Native_list_stats aux = native_section_stats(3);
    state.counters["native_equations"] = aux.native_equations;
    state.counters["interpreted_blocks"] = aux.interpreted_blocks;
    state.counters["vector_blocks"] = aux.vector_blocks;
    native_code_allowed = true;
    const int differ = differences(variant, m, "sub");
    state.counters["values_differing"] = differ;
    if (differ) state.SkipWithError("the engine's values differ from the hand-written loop's");
}
BENCHMARK(BM_sub_engine_loop)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_sub_engine_setup(benchmark::State &state) {
    const int variant = (int)state.range(0), native = (int)state.range(1);
    Loaded &m = loaded(variant);
    native_code_allowed = native != 0;
    timed(state, [&] {
        if (!run_once(m, "setup", 1)) state.SkipWithError("the run failed");
    });
    native_code_allowed = true;
}
BENCHMARK(BM_sub_engine_setup)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_sub_hand_written(benchmark::State &state) {
    const int variant = (int)state.range(0);
    const int n = VARIANTS[variant].model.n;
    std::vector<float> v((size_t)((N_LEVEL + N_AUX) * n)), r((size_t)(N_LEVEL * n));
    timed(state, [&] {
        hand_written(VARIANTS[variant], v, r);
        benchmark::DoNotOptimize(v.data());
    });
}
BENCHMARK(BM_sub_hand_written)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_sub_ratio(benchmark::State &state) {
    const int variant = (int)state.range(0), native = (int)state.range(1);
    Loaded &m = loaded(variant);
    const int n = VARIANTS[variant].model.n;
    std::vector<float> v((size_t)((N_LEVEL + N_AUX) * n)), r((size_t)(N_LEVEL * n));
    std::array<double, 3> best{};
    native_code_allowed = native != 0;
    for (auto _ : state)
        best = bench_engine::interleaved_best<3>(
            3.0, {[&] { run_once(m, "sub"); }, [&] { run_once(m, "setup", 1); },
                  [&] {
                      hand_written(VARIANTS[variant], v, r);
                      benchmark::DoNotOptimize(v.data());
                  }});
    native_code_allowed = true;
    bench_engine::ratio_counters(state, best);
}
BENCHMARK(BM_sub_ratio)->ArgsProduct({{0, 1, 2}, {0, 1}})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
