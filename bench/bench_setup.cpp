// The set-up of a large model, step by step: the generated model of
// mixed_model.h (21,000 equations) read from its model file, analysed,
// and set up for a run (code generation and native code) with one step.
//
//   BM_setup_read     _read_st of the model file
//   BM_setup_analyse  _read_st and _analyze_eq
//   BM_setup_run      _run_model for one step of the analysed model (with
//                     the time and size of the auxiliaries' native code)
//   BM_setup_bundled  _run_model for one step of the bundled model, the
//                     set-up a live run makes when it starts
#include "bench_scratch.h"
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_engine.h"
#include "bench/mixed_model.h"
#include "engine/native_code.h"
#include "model/store/container.h"

namespace {

// The model file, written once.
const std::string &model_file() {
    static std::string path;
    if (path.empty()) {
        const mixed::Model m;
        bench_engine::Loaded loaded = bench_engine::load(mixed::model_text(m, 1));
        path = loaded.dir + "/mixed.kmf";
        const int fd = _write_st(loaded.st, -1, path.c_str(), 4);
        if (fd >= 0) close(fd);
    }
    return path;
}

Block_slot read_model() {
    Block_slot st = _read_st(model_file().c_str(), READ_ST_MODEL);
    if (!st) fprintf(stderr, "bench: the model file cannot be read\n");
    return st;
}

void BM_setup_read(benchmark::State &state) {
    model_file();
    for (auto _ : state) {
        Block_slot st = read_model();
        if (!st) state.SkipWithError("no model");
        _free_st(st);
    }
}
BENCHMARK(BM_setup_read)->Unit(benchmark::kMillisecond);

void BM_setup_analyse(benchmark::State &state) {
    model_file();
    for (auto _ : state) {
        Block_slot st = read_model();
        if (!st) state.SkipWithError("no model");
        GV.model = st;
        for (auto &c : GV.msg_count) c = 0;
        _analyze_eq(st, 1, 1);
        if (GV.msg_count[5]) state.SkipWithError("analysis errors");
        GV.model = nullptr;
        _free_st(st);
    }
}
BENCHMARK(BM_setup_analyse)->Unit(benchmark::kMillisecond);

void BM_setup_run(benchmark::State &state) {
    model_file();
    bench_engine::Loaded m;
    m.st = read_model();
    GV.model = m.st;
    _analyze_eq(m.st, 1, 1);
    m.dir = new_bench_dir();
    for (auto _ : state)
        if (!bench_engine::run_once(m, "setup")) state.SkipWithError("the run failed");
    // The auxiliaries' native code, part of the run's set-up.
    const Native_list_stats aux = native_section_stats(3);
    state.counters["native_ms"] = aux.compile_ms;
    state.counters["native_code_bytes"] = (double)aux.code_bytes;
}
BENCHMARK(BM_setup_run)->Unit(benchmark::kMillisecond);

void BM_setup_bundled(benchmark::State &state) {
    std::ifstream in(std::filesystem::path(__FILE__).parent_path().parent_path() / "models" / "kesread.kmt");
    std::ostringstream read;
    read << in.rdbuf();
    std::string text = read.str();
    const std::string final_time = "FINAL TIME  = 200";
    const size_t at = text.find(final_time);
    if (at == std::string::npos) return state.SkipWithError("the bundled model has changed");
    text.replace(at, final_time.size(), "FINAL TIME  = 0.25");
    static bench_engine::Loaded m = bench_engine::load(text);
    for (auto _ : state)
        if (!bench_engine::run_once(m, "bundled")) state.SkipWithError("the run failed");
}
BENCHMARK(BM_setup_bundled)->Unit(benchmark::kMicrosecond);

}  // namespace
