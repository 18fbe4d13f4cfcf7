// The compiled form of a small model against the interpreter on the same
// model: Stock = INTEG(Flow, 100), Flow = Stock * Rate, Rate = 0.03, run
// for 200,000 steps with two saves, through _run_model either way. The
// compiled library is the test library built from tests/plugins.
//
//   BM_interpreted   the sections run by the interpreter
//   BM_compiled      the sections run by the bound library
#include <benchmark/benchmark.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/engine.h"
#include "engine/plugin.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

namespace {

// The two tildes close the equation and an empty units field, and the bar ends an entry whose
// comment is empty too.
std::string entry(const std::string &eq) { return eq + "\n\t~\t\n\t~\t\n\t|\n\n"; }

struct Setup {
    Block_slot st = nullptr;
    std::string dir;
    bool have_library = false;
    // The string and token tables are set up before the model text is read, and the model is
    // analysed before any run starts. Both benchmarks share this one model and folder.
    Setup() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        // (2000 - 0) / 0.01 gives the 200,000 steps of a run.
        std::string text = "{UTF-8}\n" + entry("Stock = INTEG(Flow, 100)") + entry("Flow = Stock * Rate") +
                           entry("Rate = 0.03") + entry("INITIAL TIME = 0") + entry("FINAL TIME = 2000") +
                           entry("TIME STEP = 0.01") + entry("SAVEPER = 1000");
        Model_text_error error{};
        st = read_model_text(text.data(), text.size(), "cm.kmt", &error);
        GV.model = st;
        _analyze_eq(st, 1, 1);
        strcpy(st_extension(st)->header.stamp, "(2026-01-01 00:00) From cm.kmf");
        char tmpl[] = "/tmp/kes_bench_cm_XXXXXX";
        dir = mkdtemp(tmpl);
        char exe[4096];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        // Two levels up from the executable, then into test_plugins: /b/bench/prog looks for
        // /b/test_plugins/cm_good.so. An unreadable link leaves lib empty.
        std::string lib = n > 0 ? std::filesystem::path(std::string(exe, (size_t)n)).parent_path().parent_path().string() +
                                      "/test_plugins/cm_good.so"
                                : "";
        std::error_code ec;
        // With an error code, a missing library gives false instead of an exception, so only
        // BM_compiled is skipped and the interpreter can still be timed.
        have_library = std::filesystem::copy_file(lib, dir + "/libcm_sim.so", ec);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s/", dir.c_str());
        EV.quiet_level = 20;
    }
    ~Setup() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};
// Built on the first call, which each benchmark makes before its loop, so the set-up stays out of
// the timing.
Setup &setup() {
    static Setup s;
    return s;
}

// The run name points into path, which therefore has to outlive the run. The result starts at 0,
// so a run that recovery cuts short counts as failed.
void run_once(benchmark::State &state, const char *name) {
    Setup &s = setup();
    RunRequest rq{};
    std::string path = s.dir + "/" + name;
    rq.run_name = path.c_str();
    int result = 0;
    run_with_top_recovery([&] { result = _run_model(&rq, 0); });
    close_all_kdf(1);
    if (result != 1) state.SkipWithError("the run failed");
}

void BM_interpreted(benchmark::State &state) {
    setup();
    // With any bound library released, the run goes through the interpreter whichever benchmark
    // came before.
    unbind_sim_lib();
    for (auto _ : state) run_once(state, "interpreted");
}
BENCHMARK(BM_interpreted)->Unit(benchmark::kMillisecond);

void BM_compiled(benchmark::State &state) {
    Setup &s = setup();
    // The match is tried only when the library was copied; a null result is what lets the compiled
    // runs go ahead.
    if (!s.have_library || _model_match(0) != nullptr) {
        state.SkipWithError("the compiled test library is not there (build the tests first)");
        return;
    }
    for (auto _ : state) run_once(state, "compiled");
    unbind_sim_lib();
}
BENCHMARK(BM_compiled)->Unit(benchmark::kMillisecond);

}  // namespace
