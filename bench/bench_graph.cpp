// The graph tool's filling and drawing of 16 runs of 10,000 time points
// into its display list, against drawing the same polylines directly
// (the values mapped straight to pixels, no scales, clipping or layout).
#include <benchmark/benchmark.h>

#include <math.h>

#include "tools/graphic/graph.h"

namespace {

constexpr int LINES = 16, POINTS = 10000, W = 1024, H = 768;

Graph_part make_graph() {
    Graph_part g;
    g.title = "benchmark";
    g.x_label = "Time";
    g.scales.resize(1);
    g.scales[0].units = "units";
    g.scales[0].n_lines = LINES;
    for (int i = 0; i < LINES; i++) {
        Graph_line l;
        l.title = "series " + std::to_string(i);
        l.given = true;
        for (int k = 0; k < POINTS; k++) {
            l.times.push_back((float)k * 0.01f);
            l.values.push_back((float)(100 * sin(k * 0.001 * (i + 1)) + 10 * i));
        }
        g.lines.push_back(l);
    }
    return g;
}

void BM_GraphFillAndDraw(benchmark::State &state) {
    Graph_part g = make_graph();
    Text_measure m;
    Graph_settings set;
    for (auto _ : state) {
        g.x_min = GRAPH_UNSET_LOW;
        g.x_max = GRAPH_UNSET_HIGH;
        g.x_div = -1;
        g.scales[0].y_min = GRAPH_UNSET_LOW;
        g.scales[0].y_max = GRAPH_UNSET_HIGH;
        Display_list d;
        if (fill_graph_vals(&g, set, 1) != LINES) state.SkipWithError("no lines");
        graph_draw(g, m, W, H, &d);
        benchmark::DoNotOptimize(d.points.data());
    }
}
BENCHMARK(BM_GraphFillAndDraw)->Unit(benchmark::kMillisecond);

void BM_DirectPolylines(benchmark::State &state) {
    Graph_part g = make_graph();
    for (auto _ : state) {
        Display_list d;
        for (const Graph_line &l : g.lines) {
            std::vector<Draw_point> pts;
            pts.reserve(l.values.size());
            for (size_t k = 0; k < l.values.size(); k++)
                pts.push_back({(int)(l.times[k] * W / 100), (int)(H - (l.values[k] + 100) * H / 300)});
            d.polyline(0, 1, pts);
        }
        benchmark::DoNotOptimize(d.points.data());
    }
}
BENCHMARK(BM_DirectPolylines)->Unit(benchmark::kMillisecond);

}  // namespace
