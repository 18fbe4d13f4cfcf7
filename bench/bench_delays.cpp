// Delays at scale: one subscripted delay of 1,000 elements (1,000 delay
// instances) stepped 1,000 times through the interpreter, as the delay
// section runs it, followed each step by the hand-over of the outputs; one
// benchmark per delay kind. The baseline runs the same subscripted equation
// with the delay replaced by plain arithmetic on the same arguments, and no
// hand-over. Per element-step cost = time / 1,000,000.
#include <benchmark/benchmark.h>
#include <string.h>

#include <vector>

#include "engine/delays.h"
#include "engine/interp.h"
#include "model/store/model_records.h"
#include "model/codegen/opcodes.h"
#include "runtime/threads.h"

namespace {

constexpr int N = 1000, STEPS = 1000;

struct Bench_run {
    std::vector<float> values, rates, input;
    std::vector<int32_t> table;
    std::vector<float> lookup_points;
    std::vector<uint8_t> lookups;
    std::vector<float> schedule;
    Shape_record schedule_shape;
    Vecarg_record schedule_arg;

    Bench_run() : values(3 * N + 16, 0.0f), rates(N, 0.0f), input(N, 0.0f), table(N) {
        setup_mutex();
        for (int i = 0; i < N; i++) table[i] = i;
        // A triangular profile lookup.
        lookup_points = {0, 1, 2, 0, 2, 0};
        lookups.assign(LOOKUP_RECORD_BYTES, 0);
        int32_t xi = 0, yi = 3, n = 3;
        memcpy(lookups.data() + 20, &xi, 4);
        memcpy(lookups.data() + 24, &yi, 4);
        memcpy(lookups.data() + 32, &n, 4);
        GV.lookup_data = lookup_points.data();
        GV.lookups = lookups.data();
        schedule = {1, 2, 3, 2, 1};
        memset(&schedule_shape, 0, sizeof schedule_shape);
        schedule_shape.count = 5;
        schedule_shape.n_dims = 1;
        schedule_shape.dim_counts[0] = 5;
        schedule_arg = {schedule.data(), schedule.data(), &schedule_shape, "schedule"};
        GV.values = values.data();
        GV.rates = rates.data();
        SS.n_values = (uint32_t)values.size();
        GV.sim_phase = 6;
    }
    ~Bench_run() {
        delay_state_free();
        GV.values = nullptr;
        GV.rates = nullptr;
        GV.lookup_data = nullptr;
        GV.lookups = nullptr;
    }
    void set_time(int step) {
        GV.time = (float)step;
        GV.time_step = 1.0f;
        GV.time_plus_half = GV.time + 0.5f;
        GV.time_minus_half = GV.time - 0.5f;
    }
    // The inputs of a step: positive, varying by element and time.
    void set_inputs(int step) {
        for (int i = 0; i < N; i++) input[i] = 1.0f + (float)((i * 7 + step * 3) % 11);
    }
    float *out() { return values.data() + 16; }
};

// A kind: its initial arguments (a, b, c, vec1) and the pushes of its step
// code after the element's input (the input is always the first numeric
// argument of the step form, except for the profile delay, whose lookup
// comes first).
struct Kind {
    int op;
    const char *name;
    double a, b, c;
    int vec;                    // 0 none, 1 the profile lookup, 2 the schedule
    std::vector<float> after;   // constants pushed after the input
};

const std::vector<Kind> &kinds() {
    static const std::vector<Kind> k = {
        {OP_DELAY_FLOW, "flow_130", 1, 0, 0, 0, {5}},
        {OP_DELAY_PIPELINE, "pipeline_131", 1, 0, 0, 0, {5}},
        {OP_DELAY_FIXED_PIPELINE, "fixed_132", 5, 0, 0, 0, {}},
        {OP_QUEUE_FIFO, "queue_133", 4, 30, 0, 1, {5.5f}},
        {OP_DELAY_STAGE_135, "material3_135", 1, 2, 3, 0, {6}},
        {OP_DELAY_STAGE_145, "information3_145", 1, 2, 3, 0, {6}},
        {OP_DELAY_PROFILE, "profile_136", 1, 2, 0, 0, {5}},
        {OP_CONVEYOR, "conveyor_154", 5, 4, 0, 1, {5, 0.01f}},
        {OP_DELAY_BATCH, "batch_157", -1, 0, 0, 0, {20, 3}},
        {OP_RATE_OF_RETURN, "rate_of_return_159", 100, -500, 0, 0, {}},
        {OP_DEPRECIATE_BY_PERIOD, "depreciate_period_160", 5, 0, 0, 2, {}},
        {OP_DEPRECIATE_BY_LIFE, "depreciate_life_161", 5, 2, 1, 0, {}},
        {OP_DISCOUNTED_SUM, "discounted_sum_162", 1, 0, 0.5, 0, {0.05f}},
    };
    return k;
}

std::vector<Code_word> step_block(Bench_run &run, const Kind &k, bool with_delay) {
    std::vector<Code_word> w = {1, (Code_word)N};
    auto index = [&] {
        w.push_back(OP_INDEX_LOOP);
        w.push_back(0);
        w.push_back(code_addr_word(run.table.data()));
        w.push_back(1);
    };
    index();
    w.push_back(OP_DEST);
    w.push_back(code_addr_word(run.rates.data()));
    if (with_delay && k.op == OP_DELAY_PROFILE) {
        w.push_back(OP_PUSH_LOOKUP);
        w.push_back(0);
    }
    index();
    w.push_back(OP_PUSH_VAR);
    w.push_back(code_addr_word(run.input.data()));
    for (float f : k.after) {
        w.push_back(OP_PUSH_CONST);
        w.push_back(code_float_word(f));
    }
    if (with_delay) {
        w.push_back((Code_word)k.op);
        w.push_back(0);  // delay base
        w.push_back(0);  // mode: step code
        w.push_back(code_addr_word(run.rates.data()));
    } else {
        for (size_t i = 0; i < k.after.size(); i++) w.push_back(OP_MUL);
    }
    w.push_back(OP_END);
    return w;
}

void init_instances(Bench_run &run, const Kind &k) {
    delay_state_setup(N);
    run.set_time(0);
    for (int i = 0; i < N; i++) {
        void *vec = k.vec == 1 ? (void *)run.lookups.data() : k.vec == 2 ? (void *)&run.schedule_arg : nullptr;
        // The schedule's initial values: the schedule itself.
        INIT_PURE_DELAY(k.op, i, 16 + i, k.a, k.b, k.c, vec, k.vec == 2 ? (void *)&run.schedule_arg : nullptr);
    }
}

void BM_SubscriptedDelay(benchmark::State &state) {
    const Kind &k = kinds()[(size_t)state.range(0)];
    Bench_run run;
    std::vector<Code_word> block = step_block(run, k, true);
    for (auto _ : state) {
        state.PauseTiming();
        init_instances(run, k);
        state.ResumeTiming();
        for (int s = 0; s < STEPS; s++) {
            run.set_time(s);
            run.set_inputs(s);
            _eval_eq(block.data());
            run.set_time(s + 1);
            delay_outputs();
        }
        benchmark::DoNotOptimize(run.values.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(k.name);
    state.counters["ns_per_element_step"] =
        benchmark::Counter((double)N * STEPS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same equation and inputs without the delay: the input times the
// delay's constant arguments, stored in the element.
void BM_SubscriptedNoDelay(benchmark::State &state) {
    const Kind &k = kinds()[0];
    Bench_run run;
    std::vector<Code_word> block = step_block(run, k, false);
    for (auto _ : state) {
        for (int s = 0; s < STEPS; s++) {
            run.set_time(s);
            run.set_inputs(s);
            _eval_eq(block.data());
            run.set_time(s + 1);
        }
        benchmark::DoNotOptimize(run.values.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_element_step"] =
        benchmark::Counter((double)N * STEPS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_SubscriptedNoDelay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubscriptedDelay)->DenseRange(0, 12)->Unit(benchmark::kMillisecond);
