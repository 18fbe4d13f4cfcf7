// Monte-Carlo sensitivity and optimisation against plain runs, on the
// bundled population model (800 steps, every step saved).
//
//   BM_plain_runs_1000        1,000 ordinary runs, each with its run data file
//   BM_bare_loops_1000        one base run, then 1,000 unsaved time loops with
//                             the values the sensitivity run draws for the
//                             four constants: what the simulations cost
//   BM_sensitivity_1000       one sensitivity run of 1,000 simulations varying
//                             the four constants, Population saved per step:
//                             the overhead is its time over BM_bare_loops_1000
//   BM_powell_4_parameters    Powell calibration of the four constants to data
//                             made with other values; counter "simulations"
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "analysis/optimize.h"
#include "analysis/sensitivity.h"
#include "analysis/side_files.h"
#include "engine/engine.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

const char *const CONSTANTS[4] = {"birth rate", "average lifetime", "carrying capacity", "initial population"};

std::string bundled_model() {
    std::string path = std::filesystem::path(__FILE__).parent_path().parent_path() / "models" / "kesread.kmt";
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void quiet_sink(int, const char *, const char *) {}

struct Bench_model {
    std::string dir;
    Block_slot st = nullptr;
    Bench_model() {
        setup_mutex();
        setup_model_strings();
        assign_toklist();
        set_message_sink(quiet_sink);
        dir = (std::filesystem::temp_directory_path() / "kes_bench_sens").string();
        std::filesystem::create_directories(dir);
    }
    ~Bench_model() {
        close_all_kdf(1);
        GV.model = nullptr;
        if (st) _free_st(st);
        std::filesystem::remove_all(dir);
    }
    bool load(const std::string &text) {
        if (st) {
            GV.model = nullptr;
            _free_st(st);
        }
        Model_text_error error{};
        st = read_model_text(text.data(), text.size(), "m.kmt", &error);
        if (!st) return false;
        GV.model = st;
        for (auto &c : GV.msg_count) c = 0;
        _analyze_eq(st, 1, 1);
        return GV.msg_count[5] == 0;
    }
    std::string file(const std::string &name, const std::string &text) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string path(const std::string &name) { return dir + "/" + name; }
    int run(RunRequest &rq) {
        int result = 0;
        run_with_top_recovery([&] { result = _run_model(&rq, 0); });
        close_all_kdf(1);
        return result;
    }
};

// The four constants drawn anew for every simulation.
std::string control_text(int runs) {
    return std::to_string(runs) + ",M,11\n"
           "birth rate = RANDOM_UNIFORM(0.02, 0.06)\n"
           "average lifetime = RANDOM_NORMAL(30, 90, 60, 10)\n"
           "carrying capacity = RANDOM_TRIANGULAR(5000, 15000, 5000, 10000, 15000)\n"
           "initial population = RANDOM_UNIFORM(500, 1500)\n";
}

void BM_plain_runs_1000(benchmark::State &state) {
    Bench_model m;
    if (!m.load(bundled_model())) return state.SkipWithError("the model does not load");
    std::string name = m.path("plain");
    for (auto _ : state)
        for (int i = 0; i < 1000; i++) {
            RunRequest rq{};
            rq.run_name = name.c_str();
            if (m.run(rq) != RUN_DONE) return state.SkipWithError("a run failed");
        }
}

// The sensitivity simulations replaced by bare time loops: the same
// values of the constants, nothing kept.
int bare_loops(int fid, const char *) {
    const signed char quiet = EV.quiet_level;
    EV.quiet_level = 1;  // as in the sensitivity simulations: no range warnings
    if (sens_start_sampling() > 0)
        while (sens_next_values()) {
            int failed = 0;
            simulate_guarded('O', &failed);
            _ran_clean(1);
        }
    sens_end_sampling();
    EV.quiet_level = quiet;
    _v_close(fid);
    return 1;
}

void sensitivity_bench(benchmark::State &state, bool bare) {
    Bench_model m;
    if (!m.load(bundled_model())) return state.SkipWithError("the model does not load");
    std::string ksc = m.file("s.ksc", control_text(1000)), lst = m.file("s.lst", "Population\n");
    std::string name = m.path("sens");
    for (auto _ : state) {
        run_hooks.do_sensitivity_tests = bare ? bare_loops : nullptr;
        RunRequest rq{};
        rq.run_name = name.c_str();
        rq.sensitivity = 1;
        rq.sens_control = ksc.c_str();
        rq.sens_save_list = lst.c_str();
        if (m.run(rq) != RUN_DONE) return state.SkipWithError("the sensitivity run failed");
    }
    if (!bare) {
        int h = kdf_open((name + ".kdf").c_str());
        uint32_t head[9] = {};
        if (h < 0 || !get_sens_head(h, head)) return state.SkipWithError("the sensitivity run reads back wrong");
        state.counters["simulations"] = head[0];
        kdf_close(h);
    }
    run_hooks.do_sensitivity_tests = nullptr;
}
void BM_bare_loops_1000(benchmark::State &state) { sensitivity_bench(state, true); }
void BM_sensitivity_1000(benchmark::State &state) { sensitivity_bench(state, false); }

void BM_powell_4_parameters(benchmark::State &state) {
    Bench_model m;
    // The data: Population of the model with other values, as "Observed".
    std::string text = bundled_model(), data_text = text;
    for (size_t at; (at = data_text.find("Population")) != std::string::npos;) data_text.replace(at, 10, "Observed");
    for (auto [from, to] : {std::pair<const char *, const char *>{"birth rate = 0.04", "birth rate = 0.05"},
                            {"average lifetime = 60", "average lifetime = 50"},
                            {"carrying capacity = 10000", "carrying capacity = 12000"},
                            {"initial population = 1000", "initial population = 800"}})
        data_text.replace(data_text.find(from), strlen(from), to);
    if (!m.load(data_text)) return state.SkipWithError("the data model does not load");
    std::string data = m.path("data");
    RunRequest drq{};
    drq.run_name = data.c_str();
    if (m.run(drq) != RUN_DONE) return state.SkipWithError("the data run failed");
    if (!m.load(text)) return state.SkipWithError("the model does not load");
    std::string koc = m.file("o.koc", ":OUTPUT = 0\n0.01 <= birth rate = 0.04 <= 0.1\n20 <= average lifetime = 60 <= 100\n"
                                      "1000 <= carrying capacity = 10000 <= 20000\n100 <= initial population = 1000 <= 2000\n");
    std::string kpd = m.file("o.kpd", "*C\nPopulation | Observed 1\n");
    std::string name = m.path("opt");
    std::string data_kdf = data + ".kdf";
    int sims = 0;
    double found[4] = {};
    for (auto _ : state) {
        set_opt_run_name((name + ".kdf").c_str());
        RunRequest rq{};
        rq.run_name = name.c_str();
        rq.optimise = 1;
        rq.opt_control = koc.c_str();
        rq.payoff_file = kpd.c_str();
        rq.data_files = data_kdf.c_str();
        if (m.run(rq) != RUN_DONE) return state.SkipWithError("the optimisation failed");
        sims = OV.sim_count;
        int i = 0;
        for (SearchParam *p = OV.search_list; p && i < 4; p = p->next) found[i++] = p->value;
    }
    set_opt_run_name(nullptr);
    state.counters["simulations"] = sims;
    for (int i = 0; i < 4; i++) state.counters[CONSTANTS[i]] = found[i];
}

}  // namespace

BENCHMARK(BM_plain_runs_1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_bare_loops_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_sensitivity_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_powell_4_parameters)->Unit(benchmark::kMillisecond)->Iterations(1);
