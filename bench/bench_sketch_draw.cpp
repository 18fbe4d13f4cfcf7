// Repainting a large diagram: the generated view of 2,000 words and 2,998
// arrows (each with its sign) drawn on a 1000 x 800 memory DC through the
// sketch painter, at 100 % (the window shows a corner of it) and fitted
// (everything shows), against drawing the same number of lines,
// arrowheads and texts on a wxMemoryDC directly. Runs under a display (xvfb-run) like the window
// tests.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include "model/text/model_text_reader.h"
#include "runtime/threads.h"
#include "sketch/sketch_draw.h"
#include "tests/support/generated_sketch.h"
#include "bench/bench_display.h"
#include "winapi/gdi_internal.h"

namespace {

constexpr int Width = 1000, Height = 800, Words = 2000;

struct View {
    Sketch_window w;
    Sketch_options opt;
    View() {
        setup_mutex();
        std::string text = generated_sketch_model(Words);
        Model_text_error error{};
        w.model = read_model_text(text.data(), text.size(), "generated.kmt", &error);
        if (!w.model) {
            fprintf(stderr, "generated text: %d:%d %s\n", error.line, error.column, error.message);
            abort();
        }
        w.shown_level = SK_LEVEL_MAX;
        model2view(w, 0, 0, 0, 0, 0, opt);
        w.bounds = view_bounds(w.items);
    }
};
View &view() {
    static View v;
    return v;
}

void repaint(benchmark::State &state, bool fitted) {
    if (!app_started()) {
        state.SkipWithError("no display");
        return;
    }
    View &v = view();
    HDC dc = KestroCreateCompatibleDC(nullptr);
    HBITMAP bitmap = KestroCreateCompatibleBitmap(dc, Width, Height);
    KestroSelectObject(dc, bitmap);
    Sketch_painter p;
    p.dc = dc;
    p.w = &v.w;
    p.opt = &v.opt;
    p.device_width = Width;
    p.device_height = Height;
    if (fitted) {
        Sketch_scale s = fit_sketch(v.w.bounds, Width, Height, false);
        p.map.zoom = s.zoom;
        p.map.origin_x = s.origin_x;
        p.map.origin_y = s.origin_y;
    }
    for (auto _ : state) {
        KestroPatBlt(dc, 0, 0, Width, Height, WHITENESS);
        draw_sketch(p);
    }
    int words = 0, arrows = 0;
    for (const Sketch_item &o : v.w.items) {
        words += o.is_word();
        arrows += o.is_arrow();
    }
    state.counters["words"] = words;
    state.counters["arrows"] = arrows;
    state.counters["zoom"] = p.map.zoom;
    KestroDeleteDC(dc);
    KestroDeleteObject(bitmap);
}

void BM_SketchRepaint100(benchmark::State &state) { repaint(state, false); }
void BM_SketchRepaintFitted(benchmark::State &state) { repaint(state, true); }
BENCHMARK(BM_SketchRepaint100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SketchRepaintFitted)->Unit(benchmark::kMillisecond);

// The same strokes and texts straight on a wxMemoryDC: a line, a filled
// head and a sign per arrow, a text per word.
void BM_DirectLinesAndTexts(benchmark::State &state) {
    if (!app_started()) {
        state.SkipWithError("no display");
        return;
    }
    View &v = view();
    wxBitmap bitmap(Width, Height);
    wxMemoryDC dc(bitmap);
    wxFont font(wxFontInfo(12).FaceName("Helvetica"));
    for (auto _ : state) {
        dc.SetBackground(*wxWHITE_BRUSH);
        dc.Clear();
        dc.SetFont(font);
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(*wxBLACK_BRUSH);
        for (const Sketch_item &o : v.w.items) {
            if (o.is_arrow()) {
                dc.DrawLine((int)o.geo.start_x, (int)o.geo.start_y, (int)o.geo.end_x, (int)o.geo.end_y);
                wxPoint head[3] = {{(int)o.geo.tip_x, (int)o.geo.tip_y},
                                   {(int)o.geo.end_x - 3, (int)o.geo.end_y - 3},
                                   {(int)o.geo.end_x + 3, (int)o.geo.end_y + 3}};
                dc.DrawPolygon(3, head);
                if (o.label > 1) dc.DrawText(wxString((wxChar)o.label), o.points[0].x, o.points[0].y + 10);
            } else if (o.is_word()) {
                dc.DrawText(wxString::FromUTF8(sketch_word_text(v.w.model, o)), o.x - o.half_width, o.y - 7);
            }
        }
    }
}
BENCHMARK(BM_DirectLinesAndTexts)->Unit(benchmark::kMillisecond);

}  // namespace
