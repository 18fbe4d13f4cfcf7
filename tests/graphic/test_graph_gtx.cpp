// The graph of two runs of the bundled model, written in the graphics
// transfer format: the text is golden, and read back it holds the runs'
// values at the plotted points.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>

#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "tests/graphic/bundled_runs.h"
#include "tests/support/file_helpers.h"
#include "tools/graphic/graph.h"

namespace {

// Draws graphs into display lists, turns them into transfer text in memory and parses that text
// back to check it. The fixture builds a graph description from run handles, fill_graph_vals gives
// it values and ranges, and graph_draw makes the list that gtx_text writes out. Filling has to
// come before drawing, since the layout uses the ranges it sets. The last test needs no model: it
// writes a hand-made list to failing targets and to memory. Drawings are measured at 96 pixels an
// inch and the text in 72 units an inch, so the checks convert between the two.
constexpr int DPI = 96;

// What a transfer file says, as far as a check needs it.
struct Gtx {
    bool header_ok = false, ended = false;
    int width = 0, height = 0;
    std::vector<std::string> texts;
    // Points stay in transfer units and lists stay in file order, which the two-run check relies
    // on to match lines to runs.
    std::vector<std::vector<Draw_point>> polylines;
    int lines = 0, rects = 0;
};

// Strict on purpose of checking: the first record of unknown type or wrong shape gives false, with
// g holding what was read so far. A blank line fails too, because atoi makes it type 0.
bool parse_gtx(const std::string &text, Gtx *g) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "V161| - Halcorn graphics transfer format") return false;
    g->header_ok = true;
    if (!std::getline(in, line) || sscanf(line.c_str(), "(0,0)-(%d,%d)", &g->width, &g->height) != 2) return false;
    while (std::getline(in, line)) {
        int type = atoi(line.c_str());
        int a, b, c, d, n;
        if (type == 1) {
            if (sscanf(line.c_str(), "1|(%d,%d)%d", &a, &b, &n) != 3) return false;
            std::string t;
            std::getline(in, t);
            // The text stands on its own line after its record, and its length in bytes must equal
            // the announced count.
            if ((int)t.size() != n) return false;
            g->texts.push_back(t);
        } else if (type == 2) {
            if (sscanf(line.c_str(), "2|(%d,%d)-(%d,%d)", &a, &b, &c, &d) != 4) return false;
            g->rects++;
        } else if (type == 3) {
            // The || order matters: n is looked at only once all five numbers were read.
            if (sscanf(line.c_str(), "3|(%d,%d)-(%d,%d)|%d", &a, &b, &c, &d, &n) != 5 || n < 1) return false;
            std::vector<Draw_point> pts;
            for (int k = 0; k < n; k++) {
                Draw_point p;
                if (!std::getline(in, line) || sscanf(line.c_str(), "(%d,%d)", &p.x, &p.y) != 2) return false;
                if (p.x < a || p.x > c || p.y < b || p.y > d) return false;  // inside its bounding box
                pts.push_back(p);
            }
            g->polylines.push_back(pts);
        } else if (type == 4) {
            if (sscanf(line.c_str(), "4|(%d,%d)-(%d,%d)", &a, &b, &c, &d) != 4) return false;
            g->lines++;
        } else if (type == 5) {
            if (sscanf(line.c_str(), "5|%d", &a) != 1) return false;
        } else if (type == 8) {
            if (line != "8|The End") return false;
            g->ended = true;
        } else {
            return false;
        }
    }
    return g->ended;
}

class Graph_gtx : public Bundled_runs {
protected:
    // Lines get only a variable, title and run handle here; their points come from
    // fill_graph_vals. All lines share one scale, so its n_lines must equal the number of runs.
    Graph_part population_graph(const std::vector<std::pair<std::string, int>> &runs) {
        Graph_part g;
        g.title = "Population";
        g.x_label = "Time (Year)";
        g.scales.resize(1);
        g.scales[0].units = "people";
        g.scales[0].n_lines = (int)runs.size();
        for (const auto &r : runs) {
            Graph_line l;
            l.var = "Population";
            l.title = "Population : " + r.first;
            l.run = r.second;
            g.lines.push_back(l);
        }
        return g;
    }
};

std::string gtx_text(const Display_list &list) {
    char *buf = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&buf, &size);
    // A non-fatal check, so a failed write still reaches the fclose and free below.
    EXPECT_TRUE(write_gtx(list, DPI, DPI, f));
    // Closing flushes the stream and brings buf and size up to date; reading them earlier could
    // miss text. The buffer then belongs to the caller, hence the free.
    fclose(f);
    std::string out(buf, size);
    free(buf);
    return out;
}

TEST_F(Graph_gtx, TwoRunsOfTheBundledModel) {
    int base = run("base", nullptr), fast = run("fast", "birth rate = 0.06\n");
    ASSERT_GE(base, 0);
    ASSERT_GE(fast, 0);
    Graph_part g = population_graph({{"base", base}, {"fast", fast}});
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 2);
    EXPECT_EQ(g.x_min, 0);
    EXPECT_EQ(g.x_max, 200);
    EXPECT_EQ(g.x_div, 20);
    Text_measure m;
    Display_list list;
    const int W = 640, H = 400;
    graph_draw(g, m, W, H, &list);
    std::string text = gtx_text(list);

    // Golden: the whole text as written (KES_UPDATE_GOLDEN=1 writes it anew).
    std::string golden_path = std::string(KES_TEST_DATA) + "/fixtures/population_two_runs.gtx";
    // With the variable set, the comparison below passes trivially, and only the read-back checks
    // still judge the text.
    if (getenv("KES_UPDATE_GOLDEN")) spit(golden_path, text);
    EXPECT_TRUE(text == slurp(golden_path)) << "the transfer text differs from " << golden_path;

    // Read back: every plotted point lies on its run's values.
    Gtx gtx;
    ASSERT_TRUE(parse_gtx(text, &gtx));
    // 640 * 72 / 96 = 480 units wide, and 400 * 72 / 96 = 300 high.
    EXPECT_EQ(gtx.width, W * 72 / DPI);
    EXPECT_EQ(gtx.height, H * 72 / DPI);
    ASSERT_EQ(gtx.polylines.size(), 2u);  // one per run, the first line drawn last
    Graph_layout L;
    // Must use the same graph, text measure and size as graph_draw, or the pixel conversions below
    // would refer to another plot area.
    graph_layout(g, m, W, H, &L);
    double y_min = g.scales[0].y_min, y_max = g.scales[0].y_max;
    double px_time = (g.x_max - g.x_min) / (L.right - L.left), px_value = (y_max - y_min) / (L.bottom - L.top);
    for (int r = 0; r < 2; r++) {
        SCOPED_TRACE(g.lines[(size_t)r].title);
        int handle = g.lines[(size_t)r].run;
        int n = time_cnt(handle);
        // 801 values over times 0 to 200 fit a step of 0.25: 200 / 0.25 + 1.
        ASSERT_EQ(n, 801);
        std::vector<float> v((size_t)n), t((size_t)n);
        ASSERT_EQ(var_vals("Population", nullptr, handle, v.data(), t.data(), nullptr, nullptr, nullptr), n);
        const std::vector<Draw_point> &pts = gtx.polylines[(size_t)(1 - r)];
        EXPECT_GT(pts.size(), 100u);
        EXPECT_LE(pts.size(), (size_t)n);
        for (const Draw_point &p : pts) {
            // Back to pixels (one transfer unit is 4/3 pixel), then to time and value.
            double x = p.x * (double)DPI / 72, y = p.y * (double)DPI / 72;
            // Pixel y grows downwards, so the value falls from y_max as y moves away from the
            // plot's top.
            double time = g.x_min + (x - L.left) * px_time, value = y_max - (y - L.top) * px_value;
            double slack_t = 3 * px_time, slack_v = 3 * px_value;
            // Starting inverted means that a window without saved times leaves lo above hi, which
            // the assertion after the loop catches.
            float lo = INFINITY, hi = -INFINITY;
            for (int k = 0; k < n; k++)
                if (fabs(t[(size_t)k] - time) <= slack_t) {
                    // The point is compared with the range of values within three pixels of its
                    // time, not with one value, since a steep curve covers many values there.
                    lo = std::min(lo, v[(size_t)k]);
                    hi = std::max(hi, v[(size_t)k]);
                }
            ASSERT_LE(lo, hi) << "no saved time near " << time;
            EXPECT_GE(value, lo - slack_v) << "at time " << time;
            EXPECT_LE(value, hi + slack_v) << "at time " << time;
        }
        // The faster-growing run ends higher; the ends are the runs' own.
        EXPECT_NEAR(g.x_min + (pts.front().x * (double)DPI / 72 - L.left) * px_time, 0, 2 * px_time);
        EXPECT_NEAR(g.x_min + (pts.back().x * (double)DPI / 72 - L.left) * px_time, 200, 2 * px_time);
    }
    for (const char *want : {"Population", "Population : base", "Population : fast", "Time (Year)", "people", "0",
                             "200"})
        EXPECT_NE(std::find(gtx.texts.begin(), gtx.texts.end(), want), gtx.texts.end()) << want;
}

TEST_F(Graph_gtx, OnePointRunDrawsAFlatLineOrAPoint) {
    int one = run("one", "FINAL TIME = 0\n");
    ASSERT_GE(one, 0);
    ASSERT_EQ(time_cnt(one), 1);
    Graph_part g = population_graph({{"one", one}});
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 1);
    // A single time must still give a range of some width, as pixel positions are scaled by it.
    EXPECT_LT(g.x_min, 0.0 + 1e-9);
    EXPECT_GT(g.x_max, 0.0);
    EXPECT_LT(g.scales[0].y_min, 1000);
    EXPECT_GE(g.scales[0].y_max, 1000);
    EXPECT_EQ(g.lines[0].xs.size(), 1u);
    Display_list list;
    graph_draw(g, Text_measure(), 320, 240, &list);
    Gtx gtx;
    ASSERT_TRUE(parse_gtx(gtx_text(list), &gtx));
    EXPECT_EQ(gtx.polylines.size(), 1u);

    // A run without the variable, or no run at all: no line found.
    Graph_part none = population_graph({{"one", one}, {"lost", -1}});
    none.lines[0].var = "no such variable";
    EXPECT_EQ(fill_graph_vals(&none, Graph_settings(), 1), 0);
}

TEST(Gtx_writer, WritesAreChecked) {
    Display_list list;
    list.width = 100;
    list.height = 50;
    list.line(0, 2, 0, 0, 96, 48);
    // A full device refuses the write: reported, not silent.
    FILE *full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    // So short a text fits in the stream's buffer, so the device's error appears only on flushing;
    // false here shows it was noticed before fclose.
    EXPECT_FALSE(write_gtx(list, DPI, DPI, full));
    fclose(full);
    EXPECT_FALSE(write_gtx_file(list, DPI, DPI, "/nonexistent-folder/graph.gtx"));
    std::string text = gtx_text(list);
    // At 96 pixels an inch, 100 becomes 75 and 50 becomes 37.5, written as 37; the line's end
    // (96,48) becomes (72,36).
    EXPECT_EQ(text, "V161| - Halcorn graphics transfer format\n(0,0)-(75,37)\n5|2\n4|(0,0)-(72,36)\n8|The End\n");
}

}  // namespace
