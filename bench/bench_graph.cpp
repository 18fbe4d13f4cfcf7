// The graph tool's filling and drawing of 16 runs of 10,000 time points
// into its display list, against drawing the same polylines directly
// (the values mapped straight to pixels, no scales, clipping or layout);
// and the same on a memory DC: the whole graph filled, laid out with the
// DC's fonts and replayed, against the 16 polylines drawn straight on the
// DC. The DC pair needs a display (xvfb-run).
#include <benchmark/benchmark.h>

#include <math.h>

#include "bench/bench_display.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/graph.h"

namespace {

// Two pairs of benchmarks share the same generated sine series, built by make_graph before timing
// starts. In the graph-tool passes the axis limits are reset, fill_graph_vals works on the graph,
// and graph_draw lays it out into a fresh display list, which the memory DC version then replays.
// The direct passes compute pixel positions inline from the same points. The memory DC pair draws
// on a Canvas that outlives the timed passes, so creating its bitmap is not timed.
constexpr int LINES = 16, POINTS = 10000, W = 1024, H = 768;

// Times run from 0 to about 99.99. Series i swings by 100 around 10 * i and oscillates i + 1 times
// as fast as series 0, so series 15 peaks near 250 and goes through about 25 cycles.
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
        // The graph outlives the pass and is handed over by pointer, so the limits go back to
        // unset here; otherwise a range left by one pass would be input to the next.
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

// The last time, 99.99, lands on x = 1023. Value -100 maps to y = 768 and 200 to y = 0, so the
// peaks of the highest series get negative y.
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


// A memory DC of the graph's size, white.
struct Canvas {
    // Must stay declared before bitmap, whose initializer uses it.
    HDC dc = KestroCreateCompatibleDC(nullptr);
    HBITMAP bitmap = KestroCreateCompatibleBitmap(dc, W, H);
    Canvas() {
        KestroSelectObject(dc, bitmap);
        KestroPatBlt(dc, 0, 0, W, H, WHITENESS);
    }
    ~Canvas() {
        // The DC goes first, because a bitmap should not be deleted while still selected into a
        // DC.
        KestroDeleteDC(dc);
        KestroDeleteObject(bitmap);
    }
};

void BM_GraphOnMemoryDc(benchmark::State &state) {
    if (!app_started()) return state.SkipWithError("no display");
    Graph_part g = make_graph();
    Graph_settings set;
    Canvas canvas;
    for (auto _ : state) {
        g.x_min = GRAPH_UNSET_LOW;
        g.x_max = GRAPH_UNSET_HIGH;
        g.x_div = -1;
        g.scales[0].y_min = GRAPH_UNSET_LOW;
        g.scales[0].y_max = GRAPH_UNSET_HIGH;
        if (fill_graph_vals(&g, set, 1) != LINES) state.SkipWithError("no lines");
        // Built inside the loop, so setting up the fonts counts towards the measured time.
        Dc_fonts fonts(canvas.dc, default_graph_look());
        Display_list d;
        graph_draw(g, fonts, W, H, &d);
        replay_display_list(canvas.dc, d, fonts, default_graph_look(), Replay_options());
    }
}
BENCHMARK(BM_GraphOnMemoryDc)->Unit(benchmark::kMillisecond);

void BM_PolylinesOnMemoryDc(benchmark::State &state) {
    if (!app_started()) return state.SkipWithError("no display");
    Graph_part g = make_graph();
    Canvas canvas;
    for (auto _ : state) {
        KestroPatBlt(canvas.dc, 0, 0, W, H, WHITENESS);
        for (int i = 0; i < LINES; i++) {
            const Graph_line &l = g.lines[(size_t)i];
            std::vector<POINT> pts;
            pts.reserve(l.values.size());
            for (size_t k = 0; k < l.values.size(); k++)
                pts.push_back({(int)(l.times[k] * W / 100), (int)(H - (l.values[k] + 100) * H / 300)});
            // The colour index wraps after 12, so series 12 to 15 reuse colours 0 to 3.
            HPEN pen = KestroCreatePen(PS_SOLID, 1, default_graph_look().plot[i % 12]);
            KestroSelectObject(canvas.dc, pen);
            KestroPolyline(canvas.dc, pts.data(), (int)pts.size());
            // Selecting a stock pen releases the created one, which must not be deleted while the
            // DC still holds it.
            KestroSelectObject(canvas.dc, KestroGetStockObject(BLACK_PEN));
            KestroDeleteObject(pen);
        }
    }
}
BENCHMARK(BM_PolylinesOnMemoryDc)->Unit(benchmark::kMillisecond);

}  // namespace
