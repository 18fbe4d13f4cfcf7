// The model analysis of generated models of 2,000 and 20,000 variables.
// The model text comes in blocks of ten variables, each block a small
// stock-and-flow structure with a subscripted auxiliary, a lookup, a
// vector sum and an initial value, linked to the block before it so that
// the ordering follows one chain through the whole model. The model is read
// once (outside the timing) and analysed again in every iteration: every
// analysis redoes all of its work. The time per variable should stay
// nearly the same from the small model to the large one.
#include <benchmark/benchmark.h>

#include <string>

#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/errors.h"
#include "runtime/globals.h"
#include "runtime/pools.h"
#include "runtime/threads.h"

namespace {

std::string entry(const std::string &eq, const char *extra = nullptr) {
    std::string s = eq + "\n\t~\t\n\t~\t\n";
    if (extra) s += std::string("\t~\t") + extra + "\n";
    return s + "\t|\n\n";
}

std::string model_text(int variables) {
    std::string t = "{UTF-8}\n";
    t += entry("region : (r1-r10)");
    t += entry("weight[region] = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
    for (int b = 0; b < variables / 10; b++) {
        std::string n = std::to_string(b), prev = std::to_string(b - 1);
        std::string link = b ? " + outflow " + prev : "";
        t += entry("stock " + n + " = INTEG(inflow " + n + " - outflow " + n + ", init " + n + ")");
        t += entry("inflow " + n + " = stock " + n + " * rate " + n + link);
        t += entry("outflow " + n + " = stock " + n + " / time " + n);
        t += entry("rate " + n + " = " + std::to_string(0.01 * (b % 7 + 1)));
        t += entry("time " + n + " = " + std::to_string(5 + b % 11));
        t += entry("init " + n + " = INITIAL(100 + rate " + n + ")");
        t += entry("share " + n + "[region] = stock " + n + " * weight[region]");
        t += entry("table " + n + "((0,0),(2,1.5),(1,1))");
        t += entry("effect " + n + " = table " + n + "(stock " + n + " / 100)");
        t += entry("total " + n + " = SUM(share " + n + "[region!]) + effect " + n, ":SUPPLEMENTARY");
    }
    t += entry("FINAL TIME = 100") + entry("INITIAL TIME = 0") + entry("SAVEPER = TIME STEP") +
         entry("TIME STEP = 0.25");
    return t;
}

void quiet_sink(int, const char *, const char *) {}

void BM_analyze(benchmark::State &state) {
    setup_mutex();
    assign_toklist();
    setup_model_strings();
    Message_sink old = set_message_sink(quiet_sink);
    int variables = (int)state.range(0);
    std::string text = model_text(variables);
    Model_text_error error{};
    Block_slot st = read_model_text(text.data(), text.size(), "bench.kmt", &error);
    if (!st) {
        state.SkipWithError(error.message);
        set_message_sink(old);
        return;
    }
    for (auto _ : state) {
        _analyze_eq(st, 1, 1);
        _scr_clear();
    }
    if (GV.msg_count[5] != 0 || model_header(st)->ordered != 1) state.SkipWithError("the model did not analyse cleanly");
    state.counters["variables"] = variables;
    state.counters["value slots"] = model_header(st)->n_level_slots + model_header(st)->n_other_slots;
    state.counters["per variable"] =
        benchmark::Counter(variables, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    _free_st(st);
    set_message_sink(old);
}

BENCHMARK(BM_analyze)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
