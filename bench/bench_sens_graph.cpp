// A sensitivity graph of 1,000 simulations of 1,000 saved times: the
// values mapped into confidence bands (four bands and the mean, a sort of
// the simulations at every time) or into 1,000 simulation lines, and the
// window drawn into its display list, as a repaint after building does.
#include <benchmark/benchmark.h>

#include <math.h>

#include "tools/graphic/strip_graph.h"

namespace {

constexpr int RUNS = 1000, TIMES = 1000, W = 1024, H = 768;

struct Sens_data {
    std::vector<float> times, base;
    std::vector<std::vector<float>> sims;
    std::vector<const float *> ptrs;
    Sens_data() {
        for (int t = 0; t < TIMES; t++) {
            times.push_back((float)t * 0.1f);
            base.push_back((float)(100 * (1 - exp(-t * 0.003))));
        }
        uint32_t seed = 12345;
        for (int r = 0; r < RUNS; r++) {
            seed = seed * 1103515245u + 12345u;
            double growth = 0.001 + (seed >> 8) % 1000 * 0.000005;
            std::vector<float> v;
            for (int t = 0; t < TIMES; t++) v.push_back((float)(100 * (1 - exp(-t * growth)) + sin(t * 0.05 + r) * 3));
            sims.push_back(v);
        }
        for (auto &s : sims) ptrs.push_back(s.data());
    }
};

Strip_window window(bool bands) {
    Strip_window w;
    w.sensitivity = true;
    w.run_names = {"sensitivity"};
    w.x_start = 0;
    w.x_end = (TIMES - 1) * 0.1f;
    w.show_mean = true;
    if (bands) {
        int pct[STRIP_MAX_BANDS] = {500, 750, 950, 1000};
        uint32_t colour[STRIP_MAX_BANDS] = {0x80FFFF, 0x00FF00, 0xFF0000, 0x808080};
        w.n_bands = sens_sort_bands(pct, colour, STRIP_MAX_BANDS, w.band_pct, w.band_colour);
    }
    return w;
}

void map_and_draw(benchmark::State &state, bool bands) {
    static Sens_data data;
    Text_measure m;
    for (auto _ : state) {
        Strip_window w = window(bands);
        Strip_graph g;
        g.name = "population";
        sens_map_graph(w, {data.times.data(), data.base.data(), TIMES}, data.ptrs.data(), RUNS, TIMES, {}, false, 0, &g);
        w.graphs.push_back(std::move(g));
        Display_list d;
        strip_draw(w, m, W, H, &d);
        benchmark::DoNotOptimize(d.points.data());
    }
}

void BM_SensBands1000x1000(benchmark::State &state) { map_and_draw(state, true); }
BENCHMARK(BM_SensBands1000x1000)->Unit(benchmark::kMillisecond);

void BM_SensLines1000x1000(benchmark::State &state) { map_and_draw(state, false); }
BENCHMARK(BM_SensLines1000x1000)->Unit(benchmark::kMillisecond);

}  // namespace
