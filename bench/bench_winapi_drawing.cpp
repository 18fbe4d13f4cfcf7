// Drawing a 10,000-point polyline and 1,000 texts on a 1000 x 800 memory
// DC through the window layer, against the same drawing on a wxMemoryDC
// directly. Runs under a display (xvfb-run) like the window tests.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <vector>

#include "bench/bench_display.h"
#include "winapi/gdi_internal.h"

namespace {

// Times one scene drawn two ways, each benchmark erasing its bitmap, drawing the polyline and then
// the labels on every iteration. Both take their data from scene() before the timed loop, so
// building points and strings is not measured. Pen colour, sizes and text positions have to stay
// the same in both for the times to be comparable.
constexpr int Width = 1000, Height = 800, Points = 10000, Texts = 1000;

struct Scene {
    std::vector<POINT> line;
    std::vector<wxPoint> wx_line;
    std::vector<std::string> labels;
    Scene() {
        unsigned seed = 12345;
        for (int i = 0; i < Points; i++) {
            seed = seed * 1103515245u + 12345u;
            // Ten successive points share an x (i = 25 gives 2), and y runs from 200 to 599,
            // inside the bitmap. The remainder is cast to int so that subtracting 200 can go
            // negative.
            POINT p{i * Width / Points, (int)(Height / 2 + (int)((seed >> 16) % 400) - 200)};
            line.push_back(p);
            wx_line.push_back(wxPoint(p.x, p.y));
        }
        // 37 shares no factor with 1000, so all the labels differ: i = 28 gives 1036 % 1000,
        // "Level 36".
        for (int i = 0; i < Texts; i++) labels.push_back("Level " + std::to_string(i * 37 % 1000));
    }
};
const Scene &scene() {
    static Scene s;
    return s;
}

void BM_layer_memory_dc(benchmark::State &state) {
    if (!app_started()) {
        state.SkipWithError("no display");
        return;
    }
    const Scene &s = scene();
    HDC dc = KestroCreateCompatibleDC(nullptr);
    HBITMAP bitmap = KestroCreateCompatibleBitmap(dc, Width, Height);
    KestroSelectObject(dc, bitmap);
    HPEN pen = KestroCreatePen(PS_SOLID, 1, RGB(0, 0, 160));
    KestroSelectObject(dc, pen);
    for (auto _ : state) {
        KestroPatBlt(dc, 0, 0, Width, Height, WHITENESS);
        KestroPolyline(dc, s.line.data(), Points);
        // Ten columns 100 apart and rows 8 apart: the last text, i = 999, starts at (900, 792).
        for (int i = 0; i < Texts; i++)
            text_out(dc, (i % 10) * 100, (i / 10) * 8, s.labels[i].c_str(), (int)s.labels[i].size());
    }
    // The DC goes first because the bitmap and pen are still selected into it, and GDI does not
    // allow deleting a selected object.
    KestroDeleteDC(dc);
    KestroDeleteObject(bitmap);
    KestroDeleteObject(pen);
}
BENCHMARK(BM_layer_memory_dc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_wx_memory_dc(benchmark::State &state) {
    if (!app_started()) {
        state.SkipWithError("no display");
        return;
    }
    const Scene &s = scene();
    wxBitmap bitmap(Width, Height);
    wxMemoryDC dc(bitmap);
    dc.SetPen(wxPen(wxColour(0, 0, 160), 1));
    for (auto _ : state) {
        // The rectangle's outline is drawn with the pen, so a white brush alone would leave a blue
        // border; the blue pen must then be set again before the lines.
        dc.SetPen(*wxWHITE_PEN);
        dc.SetBrush(*wxWHITE_BRUSH);
        dc.DrawRectangle(0, 0, Width, Height);
        dc.SetPen(wxPen(wxColour(0, 0, 160), 1));
        dc.DrawLines(Points, s.wx_line.data());
        for (int i = 0; i < Texts; i++)
            dc.DrawText(wxString::FromUTF8(s.labels[i].c_str(), s.labels[i].size()), (i % 10) * 100, (i / 10) * 8);
    }
}
BENCHMARK(BM_wx_memory_dc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
