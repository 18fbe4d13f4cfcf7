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
//   BM_sensitivity_2000_variables/N
//                             1,000 simulations of a generated model of 2,000
//                             variables (100 levels, 1,900 auxiliaries, 400
//                             steps) varying ten constants, on N cores; the
//                             run file is compared byte for byte with the one
//                             core's (counter same_as_one_core); counters
//                             caller_cpu_ms and workers_cpu_ms give the CPU
//                             time of each side per run, caller_waits how
//                             often the caller slept for results, one_core_ms the
//                             best one-core run, serial_ms the best run of
//                             one simulation (set-up, base run, file: what
//                             no worker shares) and idle_speed_up the
//                             speed-up these give on idle cores, the CPU
//                             time of workers and caller beside the serial
//                             part shared by the cores: one_core / (serial
//                             + (workers + caller - serial) / cores); on a
//                             busy machine the measured time falls short
//                             of it
//   BM_random_starts_20/N     a Powell search from 20 random starts of the
//                             bundled model's four constants, on N cores;
//                             the best payoff and point against one core's
// Run pinned to the cores measured, on an idle machine, best of several:
//   taskset -c 0-7 build/bench/bench_sensitivity --benchmark_filter='BM_sensitivity_2000_variables/8/' --benchmark_repetitions=3
// (make bench builds it; 1, 2 and 4 cores with taskset -c 0, 0-1, 0-3).
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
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
#include "runtime/forked_jobs.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"

namespace {

const char *const CONSTANTS[4] = {"birth rate", "average lifetime", "carrying capacity", "initial population"};

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream b;
    b << in.rdbuf();
    return b.str();
}

std::string bundled_model() {
    return file_bytes(std::filesystem::path(KES_SOURCE_DIR) / "models" / "kesread.kmt");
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
    // An optimisation under the control file, payoff and data file.
    int optimise(const std::string &name, const std::string &koc, const std::string &kpd, const std::string &data) {
        set_opt_run_name((name + ".kdf").c_str());
        RunRequest rq{};
        rq.run_name = name.c_str();
        rq.optimise = 1;
        rq.opt_control = koc.c_str();
        rq.payoff_file = kpd.c_str();
        rq.data_files = data.c_str();
        return run(rq);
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

// The search parameters of the calibrations: the four constants.
const char FOUR_PARAMETERS[] = "0.01 <= birth rate = 0.04 <= 0.1\n20 <= average lifetime = 60 <= 100\n"
                               "1000 <= carrying capacity = 10000 <= 20000\n100 <= initial population = 1000 <= 2000\n";

// The data of a calibration: Population of the model with the values
// changed (from, to), as "Observed". The run file's path, the bundled
// model loaded again; empty when a run fails.
std::string observed_data(Bench_model &m, std::initializer_list<std::pair<const char *, const char *>> changes) {
    std::string text = bundled_model(), data_text = text;
    for (size_t at; (at = data_text.find("Population")) != std::string::npos;) data_text.replace(at, 10, "Observed");
    for (auto [from, to] : changes) data_text.replace(data_text.find(from), strlen(from), to);
    if (!m.load(data_text)) return "";
    std::string data = m.path("data");
    RunRequest drq{};
    drq.run_name = data.c_str();
    if (m.run(drq) != RUN_DONE || !m.load(text)) return "";
    return data + ".kdf";
}

void BM_powell_4_parameters(benchmark::State &state) {
    Bench_model m;
    const std::string data_kdf = observed_data(m, {{"birth rate = 0.04", "birth rate = 0.05"},
                                                   {"average lifetime = 60", "average lifetime = 50"},
                                                   {"carrying capacity = 10000", "carrying capacity = 12000"},
                                                   {"initial population = 1000", "initial population = 800"}});
    if (data_kdf.empty()) return state.SkipWithError("the data run failed");
    std::string koc = m.file("o.koc", std::string(":OUTPUT = 0\n") + FOUR_PARAMETERS);
    std::string kpd = m.file("o.kpd", "*C\nPopulation | Observed 1\n");
    std::string name = m.path("opt");
    int sims = 0;
    double found[4] = {};
    for (auto _ : state) {
        if (m.optimise(name, koc, kpd, data_kdf) != RUN_DONE) return state.SkipWithError("the optimisation failed");
        sims = OV.sim_count;
        int i = 0;
        for (SearchParam *p = OV.search_list; p && i < 4; p = p->next) found[i++] = p->value;
    }
    set_opt_run_name(nullptr);
    state.counters["simulations"] = sims;
    for (int i = 0; i < 4; i++) state.counters[CONSTANTS[i]] = found[i];
}

// The generated model: ten constants k0..k9, 100 levels relaxing toward
// auxiliaries, 1,900 auxiliaries (x - y) * 0.5 + k over earlier variables.
std::string wide_model() {
    constexpr int LEVELS = 100, AUX = 1900, CONSTANTS = 10;
    unsigned seed = 4242;
    auto next = [&seed](unsigned n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto name = [&](int i) { return i < LEVELS ? "L" + std::to_string(i) : "a" + std::to_string(i - LEVELS); };
    auto entry = [](const std::string &e) { return e + "\n\t~\t\n\t~\t\n\t|\n\n"; };
    std::ostringstream t;
    t << "{UTF-8}\n";
    for (int k = 0; k < CONSTANTS; k++) t << entry("k" + std::to_string(k) + " = 0." + std::to_string(k + 1));
    for (int i = 0; i < AUX; i++) {
        const unsigned before = (unsigned)(LEVELS + i);
        t << entry(name(LEVELS + i) + " = (" + name((int)next(before)) + " - " + name((int)next(before)) + ") * 0.5 + k" +
                   std::to_string(i % CONSTANTS));
    }
    for (int j = 0; j < LEVELS; j++)
        t << entry(name(j) + " = INTEG(" + name(LEVELS + (int)next(AUX)) + " - 0.1 * " + name(j) + ", 1)");
    t << entry("INITIAL TIME = 0") << entry("FINAL TIME = 100") << entry("TIME STEP = 0.25") << entry("SAVEPER = 1");
    return t.str();
}

void BM_sensitivity_2000_variables(benchmark::State &state) {
    Bench_model m;
    if (!m.load(wide_model())) return state.SkipWithError("the model does not load");
    std::string control = "1000,M,5\n";
    for (int k = 0; k < 10; k++) control += "k" + std::to_string(k) + " = RANDOM_UNIFORM(0, 0.5)\n";
    const std::string ksc = m.file("w.ksc", control);
    const std::string lst = m.file("w.lst", "L0\nL50\na1899\n");
    auto run = [&](int cores, const std::string &name, const std::string &control_file) {
        set_core_limit(cores);
        RunRequest rq{};
        rq.run_name = name.c_str();
        rq.sensitivity = 1;
        rq.sens_control = control_file.c_str();
        rq.sens_save_list = lst.c_str();
        const int result = m.run(rq);
        set_core_limit(0);
        return result == RUN_DONE;
    };
    const int cores = (int)state.range(0);
    if (cores > usable_cores()) return state.SkipWithError("fewer cores usable than asked for");
    const std::string one = m.path("one"), name = m.path("wide");
    auto wall_ms = [&](const std::string &run_name, const std::string &control_file) {
        const auto began = std::chrono::steady_clock::now();
        const bool ok = run(1, run_name, control_file);
        return ok ? std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count() : -1.0;
    };
    double one_core_ms = wall_ms(one, ksc);
    if (one_core_ms < 0) return state.SkipWithError("the one-core run failed");
    // What no worker can share: the set-up, the base run and the file's
    // writing, timed as a run of one simulation. The rest of the one-core
    // run is the simulations' work, which the cores share: with idle
    // cores the speed-up comes near one_core / (serial + work / cores).
    std::string single = "1,M,5\n";
    for (int k = 0; k < 10; k++) single += "k" + std::to_string(k) + " = RANDOM_UNIFORM(0, 0.5)\n";
    const std::string single_ksc = m.file("w1.ksc", single);
    double serial_ms = 1e300;
    for (int i = 0; i < 3; i++) {
        const double ms = wall_ms(m.path("single"), single_ksc);
        if (ms < 0) return state.SkipWithError("the one-simulation run failed");
        serial_ms = std::min(serial_ms, ms);
        one_core_ms = std::min(one_core_ms, wall_ms(one, ksc));
    }
    // CPU time of the caller and of its (reaped) workers: on a busy
    // machine the wall-clock speed-up understates what idle cores give.
    auto cpu_ms = [](int who) {
        rusage u{};
        getrusage(who, &u);
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
    };
    const double self0 = cpu_ms(RUSAGE_SELF), children0 = cpu_ms(RUSAGE_CHILDREN);
    const long long waits0 = Forked_workers::waits();
    for (auto _ : state)
        if (!run(cores, name, ksc)) return state.SkipWithError("the sensitivity run failed");
    const double runs = (double)state.iterations();
    state.counters["caller_cpu_ms"] = (cpu_ms(RUSAGE_SELF) - self0) / runs;
    state.counters["workers_cpu_ms"] = (cpu_ms(RUSAGE_CHILDREN) - children0) / runs;
    state.counters["caller_waits"] = (double)(Forked_workers::waits() - waits0) / runs;
    state.counters["one_core_ms"] = one_core_ms;
    state.counters["serial_ms"] = serial_ms;
    // The serial part, then the CPU time of the workers and of the caller
    // beside them shared by the cores.
    const double caller_ms = state.counters["caller_cpu_ms"], workers_ms = state.counters["workers_cpu_ms"];
    state.counters["idle_speed_up"] =
        one_core_ms / (serial_ms + std::max(0.0, workers_ms + caller_ms - serial_ms) / cores);
    const bool same = file_bytes(one + ".kdf") == file_bytes(name + ".kdf");
    state.counters["same_as_one_core"] = same;
    if (!same) state.SkipWithError("the run file differs from the one core's");
}

void BM_random_starts_20(benchmark::State &state) {
    Bench_model m;
    const std::string data_kdf = observed_data(m, {{"birth rate = 0.04", "birth rate = 0.05"}});
    if (data_kdf.empty()) return state.SkipWithError("the data run failed");
    std::string koc = m.file("r.koc", std::string(":OUTPUT = 0\n:MULTIPLE = RANDOM\n:RESTART_MAX = 20\n:SEED = 3\n") +
                                          FOUR_PARAMETERS);
    std::string kpd = m.file("r.kpd", "*C\nPopulation | Observed 1\n");
    auto search = [&](int cores, std::string *result) {
        set_core_limit(cores);
        std::string name = m.path("r" + std::to_string(cores));
        const bool ok = m.optimise(name, koc, kpd, data_kdf) == RUN_DONE;
        set_opt_run_name(nullptr);
        set_core_limit(0);
        char line[200];
        snprintf(line, sizeof line, "%.9g %d", OV.best_payoff, OV.sim_count);
        *result = line;
        for (SearchParam *p = OV.search_list; p; p = p->next) *result += " " + std::to_string(p->value);
        return ok;
    };
    const int cores = (int)state.range(0);
    if (cores > usable_cores()) return state.SkipWithError("fewer cores usable than asked for");
    std::string one, many;
    if (!search(1, &one)) return state.SkipWithError("the one-core search failed");
    for (auto _ : state)
        if (!search(cores, &many)) return state.SkipWithError("the search failed");
    state.counters["simulations"] = OV.sim_count;
    state.counters["same_as_one_core"] = one == many;
    if (one != many) state.SkipWithError(("the result differs from the one core's: " + one + " / " + many).c_str());
}

}  // namespace

BENCHMARK(BM_sensitivity_2000_variables)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_random_starts_20)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_plain_runs_1000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_bare_loops_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_sensitivity_1000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_powell_4_parameters)->Unit(benchmark::kMillisecond)->Iterations(1);
