// The cost of a run's inputs: a model of 1,000 constants, 100 data
// variables, 1,000 auxiliaries and 100 levels run for 1,000 steps, once
// with a changes file that sets all 1,000 constants and a data file of 100
// series x 1,000 points (the data variables), once as the same model with
// the constants and data written into its equations and no inputs.
//
//   BM_run_without_inputs / BM_run_with_inputs      the whole run
//   BM_setup_without_inputs / BM_setup_with_inputs  the same for one step:
//                                                    what the set-up costs
#include "bench_scratch.h"
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

namespace {

constexpr int N_CONST = 1000, N_DATA = 100, N_AUX = 1000, N_LEVEL = 100, STEPS = 1000;

std::string entry(const std::string &eq) { return eq + "\n\t~\t\n\t~\t\n\t|\n\n"; }

std::string controls(int steps, const char *saveper) {
    return entry("INITIAL TIME = 0") + entry("FINAL TIME = " + std::to_string(steps)) + entry("TIME STEP = 1") +
           entry(std::string("SAVEPER = ") + saveper);
}

// with_inputs: data variables and the constants' own values; without: the
// data written as equations of time and the constants as the changes set
// them.
std::string model_text(bool with_inputs, int steps) {
    std::ostringstream t;
    t << "{UTF-8}\n";
    for (int i = 0; i < N_CONST; i++)
        t << entry("c" + std::to_string(i) + " = " + std::to_string(with_inputs ? 1.0 : 1.0 + 0.001 * i));
    for (int i = 0; i < N_DATA; i++)
        t << entry(with_inputs ? "d" + std::to_string(i) : "d" + std::to_string(i) + " = " + std::to_string(i) + " + Time * 0.5");
    for (int i = 0; i < N_AUX; i++)
        t << entry("a" + std::to_string(i) + " = c" + std::to_string(i) + " * L" + std::to_string(i % N_LEVEL) + " + d" +
                   std::to_string(i % N_DATA));
    for (int j = 0; j < N_LEVEL; j++)
        t << entry("L" + std::to_string(j) + " = INTEG(a" + std::to_string(j) + " * 0.001 - L" + std::to_string(j) +
                   " * 0.01, 1)");
    t << controls(steps, "10");
    return t.str();
}

std::string source_text() {
    std::ostringstream t;
    t << "{UTF-8}\n";
    for (int i = 0; i < N_DATA; i++) t << entry("d" + std::to_string(i) + " = " + std::to_string(i) + " + Time * 0.5");
    t << controls(STEPS - 1, "1");
    return t.str();
}

struct Setup {
    Block_slot st = nullptr;
    std::string dir, changes, data;
};

Block_slot read_model(const std::string &text) {
    Model_text_error error{};
    Block_slot st = read_model_text(text.data(), text.size(), "bench.kmt", &error);
    if (!st) {
        fprintf(stderr, "bench_run_inputs: %d:%d %s\n", error.line, error.column, error.message);
        return nullptr;
    }
    GV.model = st;
    for (auto &c : GV.msg_count) c = 0;
    _analyze_eq(st, 1, 1);
    return st;
}

int run_once(const Setup &s, const char *name, bool inputs) {
    GV.model = s.st;
    RunRequest rq{};
    std::string path = s.dir + "/" + name;
    rq.run_name = path.c_str();
    if (inputs) {
        rq.changes_files = s.changes.c_str();
        rq.data_files = s.data.c_str();
    }
    int result = 0;
    run_with_top_recovery([&] { result = _run_model(&rq, 0); });
    close_all_kdf(1);
    return result;
}

std::string make_dir() {
    return new_bench_dir();
}

// The data file (a run of the source model) and the changes file, made once.
const Setup &inputs_files() {
    static Setup files;
    if (!files.dir.empty()) return files;
    setup_mutex();
    setup_model_strings();
    assign_toklist();
    EV.quiet_level = 20;
    files.dir = make_dir();
    files.st = read_model(source_text());
    run_once(files, "source", false);
    files.data = files.dir + "/source.kdf";
    files.changes = files.dir + "/constants.cin";
    std::ofstream out(files.changes);
    for (int i = 0; i < N_CONST; i++) out << "c" << i << " = " << 1.0 + 0.001 * i << "\n";
    return files;
}

Setup loaded(bool with_inputs, int steps) {
    Setup s = inputs_files();
    s.st = read_model(model_text(with_inputs, steps));
    return s;
}

void bench(benchmark::State &state, const Setup &s, bool inputs) {
    for (auto _ : state)
        if (run_once(s, "bench", inputs) != RUN_DONE) state.SkipWithError("the run failed");
}

void BM_run_without_inputs(benchmark::State &state) {
    static Setup s = loaded(false, STEPS);
    bench(state, s, false);
}
void BM_run_with_inputs(benchmark::State &state) {
    static Setup s = loaded(true, STEPS);
    bench(state, s, true);
}
void BM_setup_without_inputs(benchmark::State &state) {
    static Setup s = loaded(false, 1);
    bench(state, s, false);
}
void BM_setup_with_inputs(benchmark::State &state) {
    static Setup s = loaded(true, 1);
    bench(state, s, true);
}
BENCHMARK(BM_run_without_inputs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_run_with_inputs)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_setup_without_inputs)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_setup_with_inputs)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
