// The graph's picture on real devices: drawn on a memory DC its line lies
// where the values put it and its legend and axis labels are there; the
// PNG export and the printed PDF page show the same picture; bad options
// still give a picture with an axis; a monochrome device gets hatches for
// colours; failed writes are reported; the pool
// of drawing contexts refuses cleanly when full.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>

#include "runtime/threads.h"
#include "tests/support/bare_app.h"
#include "runtime/globals.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/message_capture.h"
#include "tools/graphic/dc_replay.h"
#include "tools/graphic/draw_context.h"
#include "tools/graphic/graph.h"
#include "tools/graphic/graph_picture.h"
#include "tools/graphic/graph_tool.h"
#include "tools/text/axis_scale.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("graph-tests"));

constexpr int W = 480, H = 360;

// One line whose value equals its time, 0 to 100: the line runs from the
// plot's bottom left corner to its top right one.
Graph_part ramp_graph() {
    Graph_part g;
    g.title = "Ramp";
    g.x_label = "Time (Day)";
    g.scales.resize(1);
    g.scales[0].units = "widgets";
    g.scales[0].n_lines = 1;
    Graph_line l;
    l.title = "ramp : base";
    l.given = true;
    for (int t = 0; t <= 100; t++) {
        l.times.push_back((float)t);
        l.values.push_back((float)t);
    }
    g.lines.push_back(l);
    g.y_div = 5;
    EXPECT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 1);
    return g;
}

const Draw_item *text_item(const Display_list &list, const std::string &text) {
    for (const Draw_item &it : list.items)
        if (it.op == DRAW_TEXT && it.text == text) return &it;
    return nullptr;
}

int dark_in(const Image &image, int left, int top, int right, int bottom) {
    int n = 0;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++) n += is_dark(image.at(x, y));
    return n;
}

// The graph drawn on the canvas: its display list and layout.
void draw_on(Memory_canvas &canvas, const Graph_part &g, Display_list *list, Graph_layout *L) {
    Dc_fonts fonts(canvas.dc, default_graph_look());
    graph_draw(g, fonts, W, H, list);
    graph_layout(g, fonts, W, H, L);
    replay_display_list(canvas.dc, *list, fonts, default_graph_look(), Replay_options());
}

// Whether the line passes within 2 pixels of (x, y) up or down.
bool blue_near(const Image &image, int x, int y) {
    for (int d = -2; d <= 2; d++)
        if (is_blue(image.at(x, y + d))) return true;
    return false;
}

// A folder for the files of this program's tests, removed at its end.
struct Temp_folder {
    std::string path = test_directory("picture");
    ~Temp_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
const std::string &temp_dir() {
    static Temp_folder folder;
    return folder.path;
}

}  // namespace

TEST(Graph_picture, LineLegendAndLabelsOnAMemoryDc) {
    Graph_part g = ramp_graph();
    ASSERT_EQ(g.x_min, 0);
    ASSERT_EQ(g.x_max, 100);
    ASSERT_EQ(g.scales[0].y_min, 0);
    ASSERT_EQ(g.scales[0].y_max, 100);
    Memory_canvas canvas(W, H);
    Display_list list;
    Graph_layout L;
    draw_on(canvas, g, &list, &L);
    Image image = canvas.image();
    ASSERT_EQ(image.width, W);
    ASSERT_GT(L.right - L.left, 200);
    ASSERT_GT(L.bottom - L.top, 150);
    // Along the line: value t at time t. Well away from it, above and
    // below, nothing of its colour.
    for (int t : {5, 20, 35, 50, 65, 80, 95}) {
        SCOPED_TRACE(t);
        int x = L.left + (L.right - L.left) * t / 100;
        int y = L.bottom - (L.bottom - L.top) * t / 100;
        EXPECT_TRUE(blue_near(image, x, y));
        EXPECT_FALSE(blue_near(image, x, y - 15));
        EXPECT_FALSE(blue_near(image, x, y + 15));
    }
    // The frame is dark at the plot's corners; the legend title, the axis
    // labels and the title are drawn where the layout put them.
    EXPECT_TRUE(is_dark(image.at(L.left, L.top)));
    EXPECT_TRUE(is_dark(image.at(L.right, L.bottom)));
    for (const char *text : {"ramp : base", "0", "100", "Time (Day)", "Ramp"}) {
        SCOPED_TRACE(text);
        const Draw_item *it = text_item(list, text);
        ASSERT_NE(it, nullptr);
        EXPECT_GT(dark_in(image, it->x1, it->y2, it->x2, it->bottom), 3 * (int)strlen(text));
    }
    // The legend's sample line is in the line's colour.
    const Draw_item *legend = text_item(list, "ramp : base");
    int mid = (legend->y2 + legend->bottom) / 2, blue = 0;
    for (int x = legend->x2 + 1; x < W; x++) blue += blue_near(image, x, mid);
    EXPECT_GT(blue, W / 5);
}

TEST(Graph_picture, PngExportAndPrintedPageShowTheSamePicture) {
    Graph_part g = ramp_graph();
    std::string png = temp_dir() + "/ramp.png", pdf = temp_dir() + "/ramp.pdf";
    Message_capture messages;
    // The options' footer label and time stamp, no question first.
    const unsigned char saved[4] = {EV.print_opts[0], EV.print_opts[1], EV.print_opts[2], EV.print_opts[3]};
    char *saved_label = EV.print_text;
    char label[] = "ramp.mdl";
    EV.print_text = label;
    EV.print_opts[0] = 1;
    EV.print_opts[1] = 0;
    EV.print_opts[2] = 0;  // the drawing's own orientation
    EV.print_opts[3] = 0;  // the footer just below the drawing
    ASSERT_TRUE(export_drawing(graph_drawing(g), W, H, 96, png.c_str(), default_graph_look()));
    const bool printed = print_drawing(graph_drawing(g), W, H, pdf.c_str(), default_graph_look());
    EV.print_text = saved_label;
    std::copy(saved, saved + 4, EV.print_opts);
    ASSERT_TRUE(printed);
    EXPECT_TRUE(messages.numbers().empty());
    Image exported = read_png(png);
    ASSERT_EQ(exported.width, W);
    ASSERT_EQ(exported.height, H);

    // The page rendered so that one drawing pixel is one image pixel.
    HDC printer = printer_dc(W > H ? 'L' : 'P');
    int dpi = KestroGetDeviceCaps(printer, LOGPIXELSY);
    int left = (KestroGetDeviceCaps(printer, HORZRES) - W) / 2, top = (KestroGetDeviceCaps(printer, VERTRES) - H) / 2;
    KestroDeleteDC(printer);
    Image page = pdf_page(pdf, 1, dpi);
    ASSERT_TRUE(page.ok());

    // Pixels that differ clearly from every pixel near the same place of
    // the page (the two renderers smooth edges differently), with the
    // drawing where it was printed and moved by a few pixels (which must
    // differ, or the check shows nothing).
    auto differing = [&](int dx, int dy) {
        int n = 0;
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++) {
                Rgb a = exported.at(x, y);
                int best = 255;
                for (int ny = -1; ny <= 1; ny++)
                    for (int nx = -1; nx <= 1; nx++) {
                        Rgb b = page.at(left + dx + x + nx, top + dy + y + ny);
                        best = std::min(best, std::max({abs(a.r - b.r), abs(a.g - b.g), abs(a.b - b.b)}));
                    }
                n += best > 80;
            }
        return n;
    };
    int same_place = differing(0, 0), moved = differing(3, 2);
    EXPECT_LT(same_place, W * H / 100) << "moved: " << moved;
    EXPECT_GT(moved, 4 * same_place + W * H / 200);
    // Below the drawing, the footer: label and time stamp.
    EXPECT_GT(dark_in(page, left, top + H + 2, left + W, top + H + 30), 30);
}

TEST(Graph_picture, OnlyThePrintedLayoutHoldsTheFooterAndStamp) {
    Graph_part g = ramp_graph();
    g.footer = "Page foot";
    g.stamp = "Draft";
    for (bool printing : {false, true}) {
        SCOPED_TRACE(printing ? "printed" : "exported");
        Display_list list;
        ASSERT_TRUE(lay_out_drawing(graph_drawing(g), W, H, 96, default_graph_look(), &list, printing));
        EXPECT_EQ(text_item(list, "Page foot") != nullptr, printing);
        EXPECT_EQ(text_item(list, "Draft") != nullptr, printing);
        EXPECT_NE(text_item(list, "Ramp"), nullptr);
    }
}

TEST(Graph_picture, BadOptionsStillDrawAnAxis) {
    struct Case {
        const char *name;
        std::vector<float> values, times;
        int y_div, x_div;
    } cases[] = {
        {"zero divisions", {1, 2, 3}, {0, 1, 2}, 0, 0},
        {"empty run", {}, {}, 5, -1},
        {"all NA", {NA, NA, NA}, {0, 1, 2}, 5, -1},
        {"one point", {7}, {3}, 5, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Graph_part g;
        g.title = c.name;
        g.scales.resize(1);
        g.scales[0].n_lines = 1;
        Graph_line l;
        l.title = "x : run";
        l.given = true;
        l.values = c.values;
        l.times = c.times;
        g.lines.push_back(l);
        g.y_div = c.y_div;
        g.x_div = c.x_div;
        fill_graph_vals(&g, Graph_settings(), 1);
        EXPECT_LE(g.scales[0].y_min, g.scales[0].y_max);
        EXPECT_LT(g.x_min, g.x_max);
        Memory_canvas canvas(W, H);
        Display_list list;
        Graph_layout L;
        draw_on(canvas, g, &list, &L);
        // The frame is drawn and the axes carry at least their end labels.
        Image image = canvas.image();
        EXPECT_TRUE(is_dark(image.at(L.left, L.bottom)));
        ASSERT_GE(L.x_texts.size(), 2u);
        ASSERT_EQ(L.y_texts.size(), 1u);
        EXPECT_NE(text_item(list, L.x_texts.front()), nullptr);
        EXPECT_NE(text_item(list, L.x_texts[(size_t)L.label_step_x]), nullptr);
        EXPECT_NE(text_item(list, L.y_texts[0].front()), nullptr);
    }
}

TEST(Graph_picture, FailedWritesAreReported) {
    Graph_part g = ramp_graph();
    const struct {
        const char *ending;
        int message;
    } cases[] = {{"png", MSG_EXPORT_PICTURE_FAILED}, {"pdf", MSG_EXPORT_PICTURE_FAILED}, {"gtx", MSG_EXPORT_GTX_FAILED}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.ending);
        std::string path = temp_dir() + "/no such folder/graph." + c.ending;
        Message_capture messages;
        EXPECT_FALSE(export_drawing(graph_drawing(g), W, H, 96, path.c_str(), default_graph_look()));
        EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{8, c.message}}));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // The transfer file written: header, extent, records, end record.
    std::string gtx = temp_dir() + "/ramp.gtx";
    ASSERT_TRUE(export_drawing(graph_drawing(g), W, H, 96, gtx.c_str(), default_graph_look()));
    std::string text = slurp(gtx);
    EXPECT_EQ(text.rfind("V161| - Halcorn graphics transfer format\n(0,0)-(360,270)\n", 0), 0u);
    EXPECT_NE(text.find("\n1|"), std::string::npos);
    EXPECT_NE(text.find("\n3|"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 11), "\n8|The End\n");
    EXPECT_FALSE(std::filesystem::exists(gtx + ".tmp"));
}

TEST(Draw_context_pool, AFullPoolGivesNoContextAndSaysSo) {
    Message_capture messages;
    std::vector<Draw_context *> taken;
    for (int k = 0; k < DRAW_CONTEXT_POOL; k++) {
        Draw_context *c = get_new_dcc();
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(std::count(taken.begin(), taken.end(), c), 0);
        taken.push_back(c);
    }
    EXPECT_EQ(get_new_dcc(), nullptr);
    EXPECT_EQ(messages.numbers(), (std::vector<std::pair<int, int>>{{10, MSG_DCC_POOL_FULL}}));
    v_release_dcc(taken[7]);
    Draw_context *again = get_new_dcc();
    EXPECT_EQ(again, taken[7]);
    EXPECT_EQ(again->brush_colour, -1);
    for (Draw_context *c : taken) v_release_dcc(c);
    EXPECT_EQ(dcc_in_use(), 0);
}

TEST(Graph_picture, MonochromeFillsWithHatchesInsteadOfColours) {
    Graph_part g = ramp_graph();
    g.point_style = -1;  // filled areas
    g.line_mode = 2;     // stacked
    g.scales[0].y_min = GRAPH_UNSET_LOW;
    g.scales[0].y_max = GRAPH_UNSET_HIGH;
    ASSERT_EQ(fill_graph_vals(&g, Graph_settings(), 1), 1);
    struct Counts {
        int filled = 0, coloured = 0, total = 0;
        bool clear_above = false;
    };
    auto draw = [&](bool colour) {
        Memory_canvas canvas(W, H);
        Display_list list;
        Graph_layout L;
        {
            Dc_fonts fonts(canvas.dc, default_graph_look());
            graph_draw(g, fonts, W, H, &list);
            graph_layout(g, fonts, W, H, &L);
            Replay_options options;
            options.colour = colour;
            replay_display_list(canvas.dc, list, fonts, default_graph_look(), options);
        }
        Image image = canvas.image();
        // Under the ramp, near the plot's lower right corner; and above it.
        Counts n;
        for (int y = L.bottom - 40; y < L.bottom - 5; y++)
            for (int x = L.right - 60; x < L.right - 20; x++, n.total++) {
                Rgb c = image.at(x, y);
                n.filled += c.r + c.g + c.b < 600;
                n.coloured += is_blue(c);
            }
        n.clear_above = dark_in(image, L.left + 10, L.top + 10, L.left + 40, L.top + 40) == 0;
        return n;
    };
    Counts colour = draw(true), mono = draw(false);
    EXPECT_EQ(colour.coloured, colour.total);
    // A hatch: lines with white between them, neither solid nor empty.
    EXPECT_GT(mono.filled, mono.total / 10);
    EXPECT_LT(mono.filled, mono.total * 9 / 10);
    EXPECT_EQ(mono.coloured, 0);
    EXPECT_TRUE(colour.clear_above);
    EXPECT_TRUE(mono.clear_above);
}
