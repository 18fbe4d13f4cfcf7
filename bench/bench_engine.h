// What the engine benchmarks share: a generated model read from model text
// and analysed, a run of it through _run_model into a private folder, and
// the check of a run's values at FINAL TIME against a hand-written loop's.
#pragma once

#include "bench_scratch.h"
#include "interleaved.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/native_code.h"
#include "model/analysis/analysis.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "rundata/rundata.h"
#include "runtime/errors.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

namespace bench_engine {

struct Loaded {
    Block_slot st = nullptr;
    std::string dir;
};

// With KES_BENCH_CODE_DUMP naming a folder, each native list written is
// noted there (its size and a hash of its bytes, a line each, in
// hashes.txt) and the first 32 are kept whole (list-N.bin): to show that a
// change of the native writer writes the same code.
inline void dump_native_code() {
    static const char *dir = getenv("KES_BENCH_CODE_DUMP");
    if (!dir || native_code_written) return;
    native_code_written = [](const uint8_t *bytes, size_t size) {
        static int written = 0;
        uint64_t hash = 1469598103934665603ull;
        for (size_t k = 0; k < size; k++) hash = (hash ^ bytes[k]) * 1099511628211ull;
        const std::string folder = dir;
        if (FILE *f = fopen((folder + "/hashes.txt").c_str(), "a")) {
            fprintf(f, "%zu %016llx\n", size, (unsigned long long)hash);
            fclose(f);
        }
        if (written >= 32) return;
        if (FILE *f = fopen((folder + "/list-" + std::to_string(written++) + ".bin").c_str(), "wb")) {
            fwrite(bytes, 1, size, f);
            fclose(f);
        }
    };
}

// The model of text, analysed; st null (with a note) when it fails.
inline Loaded load(const std::string &text) {
    dump_native_code();
    setup_mutex();
    setup_model_strings();
    assign_toklist();
    EV.quiet_level = 20;  // no messages to standard error while timing
    Loaded m;
    Model_text_error error{};
    m.st = read_model_text(text.data(), text.size(), "bench.kmt", &error);
    if (!m.st) {
        fprintf(stderr, "bench: model text: %d:%d %s\n", error.line, error.column, error.message);
        return m;
    }
    GV.model = m.st;
    for (auto &c : GV.msg_count) c = 0;
    _analyze_eq(m.st, 1, 1);
    if (GV.msg_count[5]) fprintf(stderr, "bench: the generated model has analysis errors\n");
    m.dir = new_bench_dir();
    return m;
}

// One run named name; true when it was written. steps: the run ends after
// that many steps (0: at its FINAL TIME), as set up for its whole length.
inline bool run_once(const Loaded &m, const char *name, long steps = 0) {
    if (!m.st) return false;
    GV.model = m.st;
    RunRequest rq{};
    std::string path = m.dir + "/" + name;
    rq.run_name = path.c_str();
    rq.integ_method = INTEG_EULER;
    int result = 0;
    // Messages on, as a user runs a model: the run pays for its checks of
    // declared ranges as it does there.
    const signed char quiet = EV.quiet_level;
    EV.quiet_level = 0;
    sim_step_limit = steps;
    run_with_top_recovery([&] { result = _run_model(&rq, 0); });
    sim_step_limit = 0;
    EV.quiet_level = quiet;
    close_all_kdf(1);
    return result == RUN_DONE;
}

// The number of variables whose last saved value in run name differs, in
// its bits, from expected[i] (variable i named by name_of), or cannot be
// read.
inline int differences(const Loaded &m, const char *name, const std::vector<float> &expected,
                       const std::function<std::string(int)> &name_of) {
    const std::string path = m.dir + "/" + name + ".kdf";
    int h = kdf_open(path.c_str());
    if (h < 0) return (int)expected.size();
    const int n_times = time_cnt(h);
    std::vector<float> values((size_t)(n_times > 0 ? n_times : 1)), times(values.size());
    int differ = 0;
    for (size_t i = 0; i < expected.size(); i++) {
        const std::string n = name_of((int)i);
        const int got = var_vals(n.c_str(), nullptr, h, values.data(), times.data(), nullptr, nullptr, nullptr);
        if (got != n_times || got < 1 || memcmp(&values[(size_t)got - 1], &expected[i], 4) != 0) differ++;
    }
    kdf_close(h);
    return differ;
}

// Runs body once per iteration of the benchmark, and counts the wall time
// of the fastest, in ms, as best_ms: on a shared machine other work only
// ever adds to a run's time.
template <class State, class Body>
void timed(State &state, Body body) {
    double best = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        body();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (best == 0 || seconds < best) best = seconds;
    }
    state.counters["best_ms"] = 1000.0 * best;
}

// Counts a loop's cost against its hand-written baseline from the best
// times of the loop's whole run, its set-up and the hand-written loop:
// loop_ms (run less set-up), setup_ms, hand_ms and their ratio.
template <class State>
void ratio_counters(State &state, const std::array<double, 3> &best) {
    const double loop = best[0] - best[1];
    state.counters["loop_ms"] = loop;
    state.counters["setup_ms"] = best[1];
    state.counters["hand_ms"] = best[2];
    state.counters["ratio"] = best[2] > 0 ? loop / best[2] : 0.0;
}

}  // namespace bench_engine
