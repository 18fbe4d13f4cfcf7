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

namespace {

constexpr int WORDS = 2000;

std::string generated_text(int words) {
    std::string eq = "{UTF-8}\nv0 = 1\n\t~\t\n\t~\t\n\t|\n\n", sk = "\\\\\\---///\nV300\n*generated\n";
    char line[200];
    for (int i = 0; i < words; i++) {
        if (i > 0) {
            snprintf(line, sizeof line, "v%d = v%d%s\n\t~\t\n\t~\t\n\t|\n\n", i, i - 1,
                     i % 2 == 0 && i > 1 ? (" + v" + std::to_string(i - 2)).c_str() : "");
            eq += line;
        }
        snprintf(line, sizeof line, "10,%d,v%d,%d,%d,30,10,8,3,0,0,0,0,0\n", i + 1, i, 60 + (i % 50) * 120,
                 40 + (i / 50) * 70);
        sk += line;
    }
    int slot = words + 1;
    for (int i = 1; i < words; i++) {
        int from[2] = {i - 1, i - 2};
        for (int k = 0; k < (i % 2 == 0 && i > 1 ? 2 : 1); k++, slot++) {
            int form = slot % 10 == 0 ? 1 : 0;
            snprintf(line, sizeof line, "1,%d,%d,%d,%d,0,43,0,0,0,0,1|(%d,%d)\n", slot, from[k] + 1, i + 1, form,
                     60 + (i % 50) * 120 - 60, 40 + (i / 50) * 70 - 25);
            sk += line;
        }
    }
    return eq + sk + "///---\\\\\\\n";
}

struct Fixture {
    std::string path = "/tmp/kestro_bench_sketch.kmf";
    Fixture() {
        setup_mutex();
        std::string text = generated_text(WORDS);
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
