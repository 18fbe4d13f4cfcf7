// The bundled model's diagram drawn on a memory DC at 100 % and 50 %,
// probed at its words, arrowheads and polarity signs; a selected word
// drawn inverted; the diagram printed to PDF (over several pages when it
// is large) and copied as a picture, read back with pdftotext and
// pdftoppm; an empty view refused for printing.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/imagpng.h>

#include <fstream>
#include <string>

#include "dialogs/option_dialogs.h"
#include "model/store/container.h"
#include "model/model.h"
#include "model/text/model_text_reader.h"
#include "runtime/threads.h"
#include "sketch/print_markings.h"
#include "sketch/sketch_draw.h"
#include "sketch/sketch_window.h"
#include "tests/support/file_helpers.h"
#include "tests/support/generated_sketch.h"
#include "tests/support/message_capture.h"
#include "tests/support/sketch_items.h"
#include "tests/winapi/drawing_probe.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("sketch-drawing", true));

std::string temp_path(const char *name) { return process_scratch_folder("sketch-drawing") + "/" + name; }

int pdf_pages(const std::string &pdf) { return atoi(pdf_field(pdf, "Pages").c_str()); }

// Dark pixels of the first page rendered at 72 dpi.
int dark_pixels(const std::string &pdf) {
    Image image = pdf_page(pdf, 1, 72);
    int n = 0;
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++)
            if (is_dark(image.at(x, y))) n++;
    return n;
}

class Sketch_drawing : public ::testing::Test {
protected:
    void SetUp() override {
        st = _read_st((std::string(KES_BUILD_DIR) + "/kesread.kmf").c_str(), READ_ST_MODEL);
        ASSERT_NE(st, nullptr);
        frame.w.model = st;
        frame.w.shown_level = SK_LEVEL_MAX;
        model2view(frame.w, 0, 0, 0, 0, 0, frame.opt);
        frame.w.bounds = view_bounds(frame.w.items);
    }
    void TearDown() override {
        for (const std::string &f : files) remove(f.c_str());
        if (st) _free_st(st);
    }
    int slot_of(const char *name) {
        for (size_t i = 1; i < frame.w.items.size(); i++) {
            const Sketch_item &o = frame.w.items[i];
            if (o.type == SKO_VARIABLE && sketch_word_text(st, o) == name) return (int)i;
        }
        ADD_FAILURE() << "no word " << name;
        return 0;
    }
    // The first arrow from the word or valve in slot from to the one in slot to.
    const Sketch_item *arrow_between(int from, int to) {
        for (const Sketch_item &o : frame.w.items)
            if (o.is_arrow() && o.from == from && o.to == to) return &o;
        return nullptr;
    }
    Sketch_painter painter(HDC dc, int zoom) {
        Sketch_painter p;
        p.dc = dc;
        p.w = &frame.w;
        p.opt = &frame.opt;
        p.map.zoom = zoom;
        return p;
    }
    std::string keep(const std::string &path) {
        files.push_back(path);
        return path;
    }
    Block_slot st = nullptr;
    Sketch_frame frame;
    std::vector<std::string> files;
};

// Whether any pixel within r of (x, y) is dark (with light: visibly
// inked, as small antialiased text is).
bool dark_near(Canvas &c, int x, int y, int r, bool light = false) {
    wxImage i = c.image();
    for (int dy = -r; dy <= r; dy++)
        for (int dx = -r; dx <= r; dx++) {
            int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < i.GetWidth() && py < i.GetHeight()) {
                Rgb q = pixel(i, px, py);
                if (light ? q.r + q.g + q.b < 600 : is_dark(q)) return true;
            }
        }
    return false;
}

TEST_F(Sketch_drawing, TheBundledDiagramAtFullAndHalfSize) {
    const int population = slot_of("Population"), initial = slot_of("initial population");
    const int births = slot_of("births");
    ASSERT_GT(population, 0);
    // The inflow: the valve before the rate word points at the level.
    const Sketch_item *inflow = arrow_between(births - 1, population);
    ASSERT_NE(inflow, nullptr);
    const Sketch_item *signed_link = nullptr;
    for (const Sketch_item &o : frame.w.items)
        if (o.is_arrow() && o.label == '+' && (o.form & SK_FORM_BITS) == 0) signed_link = &o;
    ASSERT_NE(signed_link, nullptr);
    std::vector<Sign_spot> signs = sign_positions(*signed_link, 10, false);
    ASSERT_EQ(signs.size(), 1u);

    for (int zoom : {100, 50}) {
        SCOPED_TRACE(zoom);
        Canvas c(800, 500);
        Sketch_painter p = painter(c.dc, zoom);
        draw_sketch(p);
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
        if (getenv("SKETCH_DUMP")) c.image().SaveFile(wxString::Format("/tmp/s24-canvas-%d.png", zoom), wxBITMAP_TYPE_PNG);
        const Sketch_mapping &m = p.map;
        const Sketch_item &level = frame.w.items[population];
        // The level's box: its left edge at mid height, but not inside it.
        EXPECT_TRUE(dark_near(c, m.x(level.x - level.half_width), m.y(level.y), 1));
        EXPECT_EQ(c.at(m.x(level.x - level.half_width) + 3, m.y(level.y - level.half_height) + 3), White);
        // The inflow's head, halfway between its base and its tip.
        int hx = (int)((m.fx(inflow->geo.tip_x) + m.fx(inflow->geo.end_x)) / 2);
        int hy = (int)((m.fy(inflow->geo.tip_y) + m.fy(inflow->geo.end_y)) / 2);
        EXPECT_TRUE(dark_near(c, hx, hy, 0)) << hx << "," << hy;
        // The "+" of a link and the name of a word.
        EXPECT_TRUE(dark_near(c, m.x((int)signs[0].x), m.y((int)signs[0].y), 2, zoom < 100));
        const Sketch_item &named = frame.w.items[initial];
        EXPECT_TRUE(dark_near(c, m.x(named.x), m.y(named.y), 3, zoom < 100));
        // The clouds at the pipes' open ends: an outline round a white inside.
        for (const Sketch_item &o : frame.w.items) {
            if (o.type != SKO_COMMENT || o.ref != SK_CLOUD_PICTURE) continue;
            EXPECT_TRUE(dark_near(c, m.x(o.x - o.half_width), m.y(o.y + o.half_height / 2), 2)) << o.x;
            EXPECT_EQ(c.at(m.x(o.x), m.y(o.y + o.half_height / 3)), White) << o.x;
        }
        // Empty paper far from the diagram.
        EXPECT_EQ(c.at(m.x(20), m.y(460)), White);
    }
}

TEST_F(Sketch_drawing, ASelectedWordIsDrawnInverted) {
    const int population = slot_of("Population");
    const Sketch_item &level = frame.w.items[population];
    for (bool selected : {false, true}) {
        frame.w.items[population].flags = selected ? SKF_SELECTED : 0;
        Canvas c(800, 500);
        draw_sketch(painter(c.dc, 100));
        // Inside the box, clear of the text: the fill (white) inverted.
        Rgb inside = c.at(level.x - level.half_width + 3, level.y - level.half_height + 3);
        EXPECT_EQ(inside, selected ? Black : White) << selected;
    }
}

// What the user may change stands out: constants in the set-up, lookups in
// the set-up and in live simulation.
TEST_F(Sketch_drawing, TheSetUpMarksTheWordsItLetsTheUserChange) {
    constexpr Rgb Constant_mark{0x9F, 0xDF, 0xFF}, Lookup_mark{0x9F, 0xFF, 0xFF};
    const struct {
        int phase;
        Rgb constant, lookup, level;
    } cases[] = {
        {0, White, White, White},
        {2, Constant_mark, Lookup_mark, White},
        {3, White, Lookup_mark, White},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.phase);
        Canvas c(800, 500);
        Sketch_painter p = painter(c.dc, 100);
        p.setup_phase = k.phase;
        draw_sketch(p);
        const std::pair<const char *, Rgb> words[] = {
            {"birth rate", k.constant}, {"crowding effect", k.lookup}, {"Population", k.level}};
        for (const auto &w : words) {
            const Sketch_item &o = frame.w.items[slot_of(w.first)];
            EXPECT_EQ(c.at(o.x - o.half_width + 2, o.y - o.half_height + 1), w.second) << w.first;
        }
    }
}

TEST(Sketch_pictures, WindowedWordsShowPicturesOfTheirControls) {
    Sketch_window w;
    w.shown_level = SK_LEVEL_MAX;
    w.view.background_colour = w.view.line_colour = w.view.fill_colour = SK_NO_COLOUR;
    w.items.resize(1);
    Sketch_item slider = sketch_word(100, 50, 60, 12, 3, SKO_COMMENT, SKW_OWN_TEXT | SKW_WINDOW | SKW_SHOWS_NAME);
    slider.text = "birth rate|0,50,5";
    Sketch_item graph = sketch_word(100, 150, 60, 30, 3, SKO_COMMENT, SKW_OWN_TEXT | SKW_WINDOW);
    graph.text_position = 1;
    graph.text = "growth";
    w.items.push_back(slider);
    w.items.push_back(graph);
    Sketch_options opt;
    Canvas c(300, 220);
    Sketch_painter p;
    p.dc = c.dc;
    p.w = &w;
    p.opt = &opt;
    draw_sketch(p);
    // Slider over 40..160 x 38..62: the track's left edge, the white thumb,
    // the value box's right edge, and the name below.
    Slider_picture s = slider_picture(40, 160);
    EXPECT_TRUE(dark_near(c, s.track_left, 50, 1));
    EXPECT_EQ(c.at(s.track_left + 3, 50), White);
    EXPECT_TRUE(dark_near(c, 160, 50, 1));
    EXPECT_TRUE(dark_near(c, 100, 62 + 8, 4, true));
    // The graph's curve: its flat middle run, and the rising end.
    std::vector<Sketch_pt> curve = curve_picture(40, 120, 160, 180);
    EXPECT_TRUE(dark_near(c, (curve[1].x + curve[2].x) / 2, curve[1].y, 1));
    EXPECT_TRUE(dark_near(c, (curve[3].x + curve[4].x) / 2, (curve[3].y + curve[4].y) / 2, 1));
}

// Small drawings compared with their pictures under tests/sketch/golden
// (pixels whose channels differ by more than 48 count; 1 % may). With
// SKETCH_WRITE_GOLDEN set the pictures are written instead.
struct Golden_case {
    const char *name;
    int width, height, zoom;
    std::vector<Sketch_item> items;
};

Sketch_item golden_arrow(uint16_t from, uint16_t to, uint8_t form, std::vector<Sketch_point> points,
                         int8_t thickness = 0) {
    Sketch_item a;
    a.type = SKO_ARROW;
    a.from = from;
    a.to = to;
    a.form = form;
    a.points = std::move(points);
    a.thickness = thickness;
    return a;
}

std::vector<Golden_case> golden_cases() {
    // Comments without text: figures only, so that fonts play no part.
    auto shape = [](int16_t x, int16_t y, int16_t hw, int16_t hh, uint8_t s, uint8_t type = SKO_COMMENT) {
        return sketch_word(x, y, hw, hh, s, type, 0);
    };
    std::vector<Sketch_item> words{Sketch_item(),
                                   shape(20, 16, 8, 8, 1, SKO_VALVE),
                                   shape(60, 16, 15, 10, 3),
                                   shape(100, 16, 12, 12, 2),
                                   shape(140, 16, 15, 12, 6),
                                   shape(20, 44, 10, 8, 9),
                                   shape(60, 44, 12, 10, 11),
                                   shape(100, 44, 10, 10, 4),
                                   shape(140, 44, 10, 10, 5, SKO_VALVE)};
    std::vector<Sketch_item> arrows{Sketch_item(),
                                    shape(20, 20, 10, 8, 3),
                                    shape(140, 20, 10, 8, 3),
                                    shape(20, 70, 10, 8, 2),
                                    shape(140, 70, 10, 8, 2),
                                    golden_arrow(1, 2, 0, {{0, 0}}),
                                    golden_arrow(3, 4, 1, {{80, 84}}),
                                    golden_arrow(1, 4, SK_FORM_POLYLINE, {{80, 45}}, 14),
                                    golden_arrow(3, 2, SK_FORM_RIGHT_ANGLE, {{60, 70}, {60, 20}}, 1)};
    Arrowhead_size head;
    for (Sketch_item &a : arrows)
        if (a.is_arrow()) update_arrow(arrows, a, head);
    return {{"words", 160, 60, 100, words}, {"arrows", 160, 90, 100, arrows}, {"arrows-50", 80, 45, 50, arrows}};
}

TEST(Sketch_golden, FiguresAndArrowsMatchTheirPictures) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    for (const Golden_case &g : golden_cases()) {
        SCOPED_TRACE(g.name);
        Sketch_window w;
        w.shown_level = SK_LEVEL_MAX;
        w.view.background_colour = w.view.line_colour = w.view.arrow_colour = SK_NO_COLOUR;
        w.view.fill_colour = SK_NO_COLOUR;
        w.items = g.items;
        Sketch_options opt;
        Canvas c(g.width, g.height);
        Sketch_painter p;
        p.dc = c.dc;
        p.w = &w;
        p.opt = &opt;
        p.map.zoom = g.zoom;
        draw_sketch(p);
        wxImage got = c.image();
        std::string path = std::string(KES_TEST_DATA) + "/golden/" + g.name + ".png";
        if (getenv("SKETCH_WRITE_GOLDEN")) {
            EXPECT_TRUE(got.SaveFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG));
            continue;
        }
        wxImage want;
        ASSERT_TRUE(want.LoadFile(wxString::FromUTF8(path), wxBITMAP_TYPE_PNG)) << path;
        ASSERT_EQ(want.GetWidth(), got.GetWidth());
        ASSERT_EQ(want.GetHeight(), got.GetHeight());
        int differing = 0, inked = 0;
        for (int y = 0; y < got.GetHeight(); y++)
            for (int x = 0; x < got.GetWidth(); x++) {
                Rgb a = pixel(got, x, y), b = pixel(want, x, y);
                if (abs(a.r - b.r) > 48 || abs(a.g - b.g) > 48 || abs(a.b - b.b) > 48) differing++;
                if (is_dark(a)) inked++;
            }
        EXPECT_LE(differing, got.GetWidth() * got.GetHeight() / 100);
        EXPECT_GT(inked, 50);  // not an empty picture matching an empty one
    }
}

TEST_F(Sketch_drawing, PrintedAndCopiedPicturesShowTheWords) {
    std::string pdf = keep(temp_path("view.pdf"));
    ASSERT_EQ(print_export_sketch(&frame, 0, pdf.c_str()), 1);
    EXPECT_EQ(pdf_pages(pdf), 1);
    std::string text = command_output("pdftotext '" + pdf + "' -");
    for (const char *word : {"Population", "birth rate", "average lifetime", "initial population"})
        EXPECT_NE(text.find(word), std::string::npos) << word;
    EXPECT_GT(dark_pixels(pdf), 200);

    // The whole view, then only a rectangle around "birth rate".
    const struct {
        int kind;
        Sketch_rect box;
        std::vector<const char *> present, absent;
    } copies[] = {
        {2, {}, {"Population", "carrying capacity"}, {}},
        {1, {90, 300, 190, 340}, {"birth rate"}, {"Population", "average lifetime"}},
    };
    for (const auto &c : copies) {
        SCOPED_TRACE(c.kind);
        frame.selection = c.kind == 2 ? SEL_BY_KIND : SEL_RECTANGLE;
        frame.box = c.box;
        ASSERT_EQ(print_export_sketch(&frame, c.kind, nullptr), 1);
        // The picture as other programs paste it.
        ASSERT_TRUE(wxTheClipboard->Open());
        wxCustomDataObject data(wxDataFormat("application/pdf"));
        bool got = wxTheClipboard->GetData(data);
        wxTheClipboard->Close();
        ASSERT_TRUE(got);
        std::string copy = keep(temp_path(c.kind == 2 ? "whole.pdf" : "part.pdf"));
        std::ofstream(copy, std::ios::binary).write((const char *)data.GetData(), (std::streamsize)data.GetSize());
        std::string words = command_output("pdftotext '" + copy + "' -");
        for (const char *w : c.present) EXPECT_NE(words.find(w), std::string::npos) << w;
        for (const char *w : c.absent) EXPECT_EQ(words.find(w), std::string::npos) << w;
        EXPECT_GT(dark_pixels(copy), 20);
    }
}

// A frame showing a view of the model read from text, at all levels; the
// model (the caller frees it), or null.
Block_slot frame_on_model(Sketch_frame *f, const char *text, int view) {
    Model_text_error error{};
    Block_slot st = read_model_text(text, strlen(text), "views.kmt", &error);
    EXPECT_NE(st, nullptr) << error.message;
    if (!st) return nullptr;
    f->w.model = st;
    f->w.shown_level = SK_LEVEL_MAX;
    model2view(f->w, view, 0, 0, 0, 0, f->opt);
    f->w.bounds = view_bounds(f->w.items);
    return st;
}

TEST(Sketch_printing, PrintingAllViewsPrintsEachNamedViewAndShowsTheFirstAgain) {
    const char *three_views =
        "{UTF-8}\n"
        "alpha = 1\n\t~\t\n\t~\t\n\t|\n\n"
        "beta = 2\n\t~\t\n\t~\t\n\t|\n\n"
        "gamma = 3\n\t~\t\n\t~\t\n\t|\n\n"
        "\\\\\\---///\nV300\n*first\n10,1,alpha,100,100,30,12,8,3,0,0,0,0,0,0\n"
        "\\\\\\---///\nV300\n*second\n10,1,beta,100,100,30,12,8,3,0,0,0,0,0,0\n"
        "\\\\\\---///\nV300\n*third\n10,1,gamma,100,100,30,12,8,3,0,0,0,0,0,0\n"
        "///---\\\\\\\n";
    Sketch_frame f;
    Block_slot st = frame_on_model(&f, three_views, 1);
    ASSERT_NE(st, nullptr);
    f.w.scale.origin_x = 7;
    const struct {
        int mode, pages;
        std::vector<const char *> present, absent;
    } cases[] = {
        {PRINT_MODE_VIEW, 1, {"beta"}, {"alpha", "gamma"}},
        {PRINT_MODE_ALL_VIEWS, 3, {"alpha", "beta", "gamma"}, {}},
    };
    const int saved = g_print_mode;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mode);
        g_print_mode = c.mode;
        std::string pdf = temp_path("views.pdf");
        ASSERT_EQ(print_export_sketch(&f, 0, pdf.c_str()), 1);
        EXPECT_EQ(pdf_pages(pdf), c.pages);
        std::string words = command_output("pdftotext '" + pdf + "' -");
        for (const char *w : c.present) EXPECT_NE(words.find(w), std::string::npos) << w;
        for (const char *w : c.absent) EXPECT_EQ(words.find(w), std::string::npos) << w;
        remove(pdf.c_str());
        // The window shows the view it showed, where it showed it.
        EXPECT_EQ(f.w.view_index, 1);
        EXPECT_EQ(f.w.scale.origin_x, 7);
        EXPECT_FALSE(f.printing);
    }
    g_print_mode = saved;
    _free_st(st);
}

TEST(Sketch_printing, AHeaderNamingTheViewEndsWithTheViewsName) {
    const struct {
        const char *header, *printed;
    } cases[] = {
        {"View:x", "View:x main"},            // one character after the colon stays
        {"Model a.kmf  View: old", "Model a.kmf  View:  main"},
        {"in VIEW:", "in VIEW: main"},       // either case; nothing after the colon
        {"no view here", "no view here"},    // printed as it stands
        {"View", "View"},
        {"", ""},
        {nullptr, ""},
    };
    for (const auto &c : cases) EXPECT_EQ(sketch_header_text(c.header, "main"), c.printed) << c.header;
}

// The header and the footer (with the date when asked) stand on the first
// page of each printed view, not on the pages after it.
TEST(Sketch_printing, TheFirstPageOfEachViewCarriesTheHeaderAndFooter) {
    const char *two_views =
        "{UTF-8}\n"
        "alpha = 1\n\t~\t\n\t~\t\n\t|\n\n"
        "beta = 2\n\t~\t\n\t~\t\n\t|\n\n"
        "\\\\\\---///\nV300\n*first\n10,1,alpha,100,100,30,12,8,3,0,0,0,0,0,0\n"
        "\\\\\\---///\nV300\n*second\n10,1,alpha,100,100,30,12,8,3,0,0,0,0,0,0\n"
        "10,2,beta,3000,2500,30,12,8,3,0,0,0,0,0,0\n"
        "///---\\\\\\\n";
    Sketch_frame f;
    Block_slot st = frame_on_model(&f, two_views, 0);
    ASSERT_NE(st, nullptr);
    const int saved_mode = g_print_mode;
    const unsigned char saved_stamp = EV.print_opts[0];
    char *saved_footer = EV.print_text;
    char *saved_header = g_print_header;
    char header[] = "Report View: x", footer[] = "Footer words";
    g_print_header = header;
    EV.print_text = footer;
    EV.print_opts[0] = 1;
    g_print_mode = PRINT_MODE_ALL_VIEWS;
    std::string pdf = temp_path("marked.pdf");
    const int printed = print_export_sketch(&f, 0, pdf.c_str());
    g_print_mode = saved_mode;
    EV.print_opts[0] = saved_stamp;
    EV.print_text = saved_footer;
    g_print_header = saved_header;
    ASSERT_EQ(printed, 1);
    // The second view (beta far from the origin) takes several pages.
    const int pages = pdf_pages(pdf);
    ASSERT_GE(pages, 3);
    char year[8];
    const time_t now = time(nullptr);
    strftime(year, sizeof year, "%Y", localtime(&now));
    std::vector<int> marked;
    for (int page = 1; page <= pages; page++) {
        const std::string text =
            command_output("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " '" + pdf + "' -");
        const bool header_on = text.find("Report View:") != std::string::npos;
        EXPECT_EQ(header_on, text.find("Footer words") != std::string::npos) << page;
        if (!header_on) continue;
        marked.push_back(page);
        EXPECT_NE(text.find(year), std::string::npos) << page;
        EXPECT_NE(text.find(page == 1 ? "first" : "second"), std::string::npos) << text;
    }
    // Page 1 is the first view's only page; the second view starts on page 2.
    EXPECT_EQ(marked, (std::vector<int>{1, 2}));
    remove(pdf.c_str());
    _free_st(st);
}

TEST(Sketch_printing, TheScaleFollowsTheScalingChoice) {
    const float inches[2] = {5, 4};
    const struct {
        unsigned bits;
        int percent, export_w, export_h;
        double scale;
    } cases[] = {
        {1, 100, 3000, 1000, 0.5},           // 5 inches at 300 dpi over 3000 dots
        {2, 100, 3000, 2400, 0.5},           // 4 inches: 1200 of 2400
        {1 | 2, 100, 3000, 600, 0.5},        // the smaller of 0.5 and 2
        {0, 100, 3000, 600, 1.0},            // no size given
        {16, 50, 3000, 600, 0.5},            // a percentage
        {16, 5, 3000, 600, 1.0},             // below 6 percent: not taken
        {4, 100, 4500, 600, 0.5},            // fit: the page less an inch (2250) over 4500
        {4, 100, 1125, 600, 1.0},            // fit without enlarging
        {8, 100, 1125, 600, 2.0},            // fit, enlarging
        {8, 100, 1125, 6000, 3000.0 / 6000}, // the taller direction decides
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(sketch_print_scale(c.bits, c.percent, inches, 2550, 3300, 300, c.export_w, c.export_h),
                         c.scale)
            << c.bits << " " << c.percent << " " << c.export_w;
}

// The large view fitted to the page prints on one page; landscape turns the
// paper.
TEST(Sketch_printing, AViewFittedToThePageTakesOnePageAndLandscapeTurnsIt) {
    const std::string text = generated_sketch_model(200);
    Sketch_frame big;
    Block_slot st = frame_on_model(&big, text.c_str(), 0);
    ASSERT_NE(st, nullptr);
    const unsigned char saved_bits = EV.size_options[2], saved_turn = EV.print_opts[2];
    // The print options' orientation: 1 landscape, 2 portrait.
    const struct {
        unsigned char bits, turn;
        bool one_page;
    } cases[] = {{16, 2, false}, {8, 2, true}, {8, 1, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE((int)c.bits * 10 + c.turn);
        EV.size_options[2] = c.bits;
        EV.print_opts[2] = c.turn;
        std::string pdf = temp_path("fitted.pdf");
        ASSERT_EQ(print_export_sketch(&big, 0, pdf.c_str()), 1);
        if (c.one_page) EXPECT_EQ(pdf_pages(pdf), 1);
        else EXPECT_GT(pdf_pages(pdf), 1);
        const std::string size = pdf_field(pdf, "Page size");
        const double w = atof(size.c_str()), h = atof(size.substr(size.find('x') + 1).c_str());
        EXPECT_EQ(w > h, c.turn == 1) << size;
        remove(pdf.c_str());
    }
    EV.size_options[2] = saved_bits;
    EV.print_opts[2] = saved_turn;
    _free_st(st);
}

TEST(Sketch_printing, ALargeViewGoesOverSeveralPagesAndAnEmptyOneIsRefused) {
    const std::string text = generated_sketch_model(200);
    Sketch_frame big;
    Block_slot st = frame_on_model(&big, text.c_str(), 0);
    ASSERT_NE(st, nullptr);
    std::string pdf = temp_path("large.pdf");
    ASSERT_EQ(print_export_sketch(&big, 0, pdf.c_str()), 1);
    // 50 words across at 120 units: about 6,000 pixels wide.
    EXPECT_GE(pdf_pages(pdf), 6);
    std::string words = command_output("pdftotext '" + pdf + "' -");
    for (const char *w : {"v0", "v49", "v199"}) EXPECT_NE(words.find(w), std::string::npos) << w;
    remove(pdf.c_str());
    _free_st(st);

    const char *plain = "{UTF-8}\na = 1\n\t~\t\n\t~\t\n\t|\n\n";
    Model_text_error error{};
    st = read_model_text(plain, strlen(plain), "plain.kmt", &error);
    ASSERT_NE(st, nullptr);
    Sketch_frame empty;
    empty.w.model = st;
    model2view(empty.w, -1, 0, 0, 0, 0, empty.opt);
    Message_capture cap;
    EXPECT_EQ(print_export_sketch(&empty, 0, pdf.c_str()), 0);
    EXPECT_EQ(cap.numbers(), (std::vector<std::pair<int, int>>{{8, 1360}}));
    EXPECT_NE(access(pdf.c_str(), F_OK), 0);
    _free_st(st);
}

// A hover tip's graph: the name on top, the range left of the plot, the
// times under it, and the curve in the plot between them.
TEST(Sketch_tip_graph, TheCurveStandsBetweenItsLabels) {
    const int width = 240, height = 144;
    Canvas c(width, height);
    Word_curve rising;
    for (int i = 0; i <= 50; i++) {
        rising.times.push_back((float)i * 2);
        rising.values.push_back((float)i * 0.2f);
    }
    Word_graph_range memory;
    draw_labelled_word_graph(c.dc, "Population", {rising}, 0.0f, 100.0f, memory, Word_graph_options{}, true, NA, NA,
                             2, 2, width - 2, height - 2);
    EXPECT_FLOAT_EQ(memory.minimum, 0.0f);  // the range is remembered as for the word
    EXPECT_FLOAT_EQ(memory.maximum, 10.0f);
    wxImage image = c.image();
    int left = width, top = height, bottom = 0, blue = 0;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            Rgb p = pixel(image, x, y);
            if (p.b > 150 && p.r < 100 && p.g < 100) {
                blue++;
                left = std::min(left, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    ASSERT_GT(blue, 100);
    auto text_in = [&](int x0, int y0, int x1, int y1) {
        for (int y = std::max(0, y0); y < std::min(height, y1); y++)
            for (int x = std::max(0, x0); x < std::min(width, x1); x++) {
                Rgb p = pixel(image, x, y);
                if (p.r < 100 && p.g < 100 && p.b < 100) return true;
            }
        return false;
    };
    EXPECT_GT(left, 10);            // a margin for the range
    EXPECT_GT(top, 10);             // a line for the name
    EXPECT_LT(bottom, height - 10); // a line for the times
    EXPECT_TRUE(text_in(0, 0, width, top)) << "name";
    EXPECT_TRUE(text_in(0, 0, left - 1, height)) << "range";
    EXPECT_TRUE(text_in(left, bottom + 2, width, height)) << "times";
}

}  // namespace
