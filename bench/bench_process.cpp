// Whole programs started as a user starts them, against hand-written C++
// programs of the same work started the same way. Each figure is the CPU
// time (user and system) of the process, from its start to its exit, the
// best of the runs: start-up, the dynamic loader and page faults count.
// Pin the benchmark (taskset -c N): the programs it starts inherit that.
// KES_BENCH_PROGRAMS names another folder whose kesrun, kesdump and
// kmt2kmf (and language file) are measured instead of this build's, to
// compare two builds against the same hand-written baselines.
//
//   BM_process/kesdump_help   kesdump --help
//   BM_process/kesrun_one     kesrun on a one-variable model (11 saves)
//   BM_process/hand_one       that model by hand: the same 11 values to a file
//   BM_process/kesrun_mixed   kesrun on bench_mixed's model (21,000
//                             equations) for 10 steps
//   BM_process/hand_mixed     that model by hand for 1,000 steps, its values
//                             at the start and the end to a file
//   BM_process_ratio/...      kesdump --help and kesrun_one against hand_one,
//                             kesrun_mixed (10 steps) against hand_mixed
//                             (1,000 steps): each pair started in turn,
//                             round after round, and the best of each taken
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_scratch.h"
#include "bench/interleaved.h"
#include "bench/mixed_model.h"

extern char **environ;

namespace {

const std::string BUILD = KES_BINARY_DIR;
// The folder of the programs measured.
const std::string PROGRAMS = getenv("KES_BENCH_PROGRAMS") ? getenv("KES_BENCH_PROGRAMS") : KES_BINARY_DIR;

// Runs the program with its arguments, its output thrown away; the CPU
// seconds it used, or -1 when it could not run or failed.
double process_cpu(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    auto seconds = [](const timeval &t) { return (double)t.tv_sec + (double)t.tv_usec * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The model files the programs read, made once in a scratch folder.
struct Inputs {
    std::string dir, one_model, mixed_model;
    bool ok = false;
    Inputs() {
        dir = new_bench_dir();
        const std::string entry_end = "\n\t~\t\n\t~\t\n\t|\n\n";
        std::ofstream(dir + "/one.kmt") << "{UTF-8}\nLevel = INTEG(1, 0)" << entry_end << "INITIAL TIME = 0" << entry_end
                                        << "FINAL TIME = 10" << entry_end << "TIME STEP = 1" << entry_end
                                        << "SAVEPER = TIME STEP" << entry_end;
        std::ofstream(dir + "/mixed.kmt") << mixed::model_text(mixed::Model(), 10);
        one_model = dir + "/one.kmf";
        mixed_model = dir + "/mixed.kmf";
        ok = process_cpu({PROGRAMS + "/kmt2kmf", dir + "/one.kmt", one_model}) >= 0 &&
             process_cpu({PROGRAMS + "/kmt2kmf", dir + "/mixed.kmt", mixed_model}) >= 0;
    }
};

const Inputs &inputs() {
    static Inputs in;
    return in;
}

struct Program {
    const char *name;
    std::vector<std::string> (*args)(const Inputs &in);
};

const Program Programs[] = {
    {"kesdump_help", [](const Inputs &) { return std::vector<std::string>{PROGRAMS + "/kesdump", "--help"}; }},
    {"kesrun_one", [](const Inputs &in) { return std::vector<std::string>{PROGRAMS + "/kesrun", in.one_model, "--out", in.dir}; }},
    {"hand_one", [](const Inputs &in) { return std::vector<std::string>{BUILD + "/bench/hand_one_main", in.dir + "/hand_one.out"}; }},
    {"kesrun_mixed", [](const Inputs &in) { return std::vector<std::string>{PROGRAMS + "/kesrun", in.mixed_model, "--out", in.dir}; }},
    {"hand_mixed", [](const Inputs &in) { return std::vector<std::string>{BUILD + "/bench/hand_mixed_main", in.dir + "/hand_mixed.out"}; }},
};

// The program's arguments, named.
std::vector<std::string> args_of(const char *name, const Inputs &in) {
    for (const Program &p : Programs)
        if (std::string(p.name) == name) return p.args(in);
    return {};
}

void BM_process(benchmark::State &state) {
    const Program &p = Programs[state.range(0)];
    state.SetLabel(p.name);
    const Inputs &in = inputs();
    if (!in.ok) {
        state.SkipWithError("the models could not be made");
        return;
    }
    const std::vector<std::string> args = p.args(in);
    double best = 0;
    for (auto _ : state) {
        const double cpu = process_cpu(args);
        if (cpu < 0) {
            state.SkipWithError("the program failed");
            return;
        }
        state.SetIterationTime(cpu);
        if (best == 0 || cpu < best) best = cpu;
    }
    state.counters["best_cpu_ms"] = best * 1000.0;
}
BENCHMARK(BM_process)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0)->MinWarmUpTime(0.2);

// A program's best CPU time against its hand-written baseline's, the two
// started in turn, round after round, for three seconds.
void BM_process_ratio(benchmark::State &state) {
    static const char *const pairs[][2] = {
        {"kesdump_help", "hand_one"}, {"kesrun_one", "hand_one"}, {"kesrun_mixed", "hand_mixed"}};
    const char *program = pairs[state.range(0)][0], *baseline = pairs[state.range(0)][1];
    state.SetLabel(std::string(program) + " / " + baseline);
    const Inputs &in = inputs();
    if (!in.ok) {
        state.SkipWithError("the models could not be made");
        return;
    }
    const std::vector<std::string> program_args = args_of(program, in), baseline_args = args_of(baseline, in);
    bool failed = false;
    const auto cpu_ms = [&failed](const std::vector<std::string> &args) {
        const double cpu = process_cpu(args);
        failed |= cpu < 0;
        return cpu * 1000.0;
    };
    std::array<double, 2> best{};
    for (auto _ : state)
        best = bench_engine::interleaved_best_of<2>(
            3.0, {[&] { return cpu_ms(program_args); }, [&] { return cpu_ms(baseline_args); }});
    if (failed) {
        state.SkipWithError("the program failed");
        return;
    }
    state.counters["program_ms"] = best[0];
    state.counters["hand_ms"] = best[1];
    state.counters["ratio"] = best[1] > 0 ? best[0] / best[1] : 0.0;
}
BENCHMARK(BM_process_ratio)->DenseRange(0, 2)->Iterations(1);

}  // namespace
