// Loading a large diagram: a model of 2,000 variables whose view holds a
// word for each and 2,998 arrows (one from each variable's predecessor,
// another from the one before that for every even variable), read from a
// model file (every stored object checked) and built into a window's
// working copy (causes matched, geometry and bounds computed).
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <string>

#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/threads.h"
#include "runtime/vfile.h"
#include "sketch/sketch.h"
#include "tests/support/generated_sketch.h"

namespace {

constexpr int WORDS = 2000;

struct Fixture {
    std::string path = "/tmp/kestro_bench_sketch.kmf";
    Fixture() {
        setup_mutex();
        std::string text = generated_sketch_model(WORDS);
        Model_text_error error{};
        Block_slot st = read_model_text(text.data(), text.size(), "generated.kmt", &error);
        if (!st) {
            fprintf(stderr, "generated text: %d:%d %s\n", error.line, error.column, error.message);
            abort();
        }
        int fd = _write_st(st, -1, path.c_str(), 4);
        if (fd < 0) abort();
        _v_close(fd);
        _free_st(st);
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_ReadModelWithView(benchmark::State &state) {
    Fixture &f = fixture();
    for (auto _ : state) {
        Block_slot st = _read_st(f.path.c_str(), READ_ST_MODEL);
        if (!st) state.SkipWithError("read failed");
        _free_st(st);
    }
}
BENCHMARK(BM_ReadModelWithView)->Unit(benchmark::kMillisecond);

void BM_ModelToView(benchmark::State &state) {
    Fixture &f = fixture();
    Block_slot st = _read_st(f.path.c_str(), READ_ST_MODEL);
    Sketch_window w;
    w.model = st;
    w.client_width = 1200;
    w.client_height = 800;
    Sketch_options opt;
    size_t arrows = 0;
    for (auto _ : state) {
        model2view(w, 0, 0, 0, 0, 0, opt);
        benchmark::DoNotOptimize(w.items.data());
    }
    for (const Sketch_item &o : w.items) arrows += o.is_arrow();
    state.counters["objects"] = (double)w.items.size() - 1;
    state.counters["arrows"] = (double)arrows;
    _free_st(st);
}
BENCHMARK(BM_ModelToView)->Unit(benchmark::kMillisecond);

}  // namespace
