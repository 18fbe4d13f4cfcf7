// Diagrams in model text as other tools write them (the fixture
// fixtures/outside_views.kmt, with beside.bmp), converted by kmt2kmf and
// drawn headless by kesrun --sketch: words with their own look are not
// filled black, quoted names are drawn as their text, arrows end at a
// name's text box, pictures are drawn or framed, and custom graph lines
// after the diagram become the model's custom graphs.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "model/model.h"
#include "model/store/container.h"
#include "runtime/threads.h"
#include "sketch/sketch.h"
#include "sketch/sketch_picture.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"
#include "tools/graphic/custom_defs.h"
#include "tools/graphic/custom_show.h"

namespace {

const auto *App = ::testing::AddGlobalTestEnvironment(new Bare_app("outside-diagrams", true));

class Outside_diagrams : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = test_directory("outside_diagrams");
        const std::string fixtures = std::string(KES_TEST_DATA) + "/fixtures/";
        spit(dir + "/outside.kmt", slurp(fixtures + "outside_views.kmt"));
        spit(dir + "/beside.bmp", slurp(fixtures + "beside.bmp"));
        kmf = dir + "/outside.kmf";
        converted = run_program("kmt2kmf", {dir + "/outside.kmt", kmf}, dir, &said, true);
    }
    void SetUp() override {
        setup_mutex();
        ASSERT_EQ(converted, 0) << said;
        st = _read_st(kmf.c_str(), READ_ST_MODEL);
        ASSERT_NE(st, nullptr);
    }
    void TearDown() override {
        if (st) _free_st(st);
    }
    // The view built as the sketch window builds it.
    Sketch_window view(const char *name) {
        Sketch_window w;
        w.model = st;
        w.shown_level = SK_LEVEL_MAX;
        const int slot = find_sketch_view(st, name);
        EXPECT_GE(slot, 0) << name;
        model2view(w, slot, 0, 0, 0, 0, Sketch_options());
        return w;
    }
    // kesrun --sketch VIEW into a file of that ending; its exit status.
    int draw(const char *name, const std::string &path, std::string *output = nullptr) {
        std::string out;
        int status = run_program("kesrun", {kmf, "--sketch", name, path.find(".pdf") != std::string::npos ? "--pdf" : "--png", path},
                                 dir, &out, true);
        if (output) *output = out;
        return status;
    }
    // Where a diagram point lands in the picture of the whole view.
    static Sketch_area area_of(const Sketch_window &w) {
        Sketch_area a;
        EXPECT_TRUE(whole_sketch_area(w, Sketch_options(), &a));
        return a;
    }
    static int slot_of(const Sketch_window &w, Block_slot st, const std::string &text) {
        for (size_t i = 1; i < w.items.size(); i++)
            if (w.items[i].type == SKO_VARIABLE && sketch_word_text(st, w.items[i]) == text) return (int)i;
        ADD_FAILURE() << "no word " << text;
        return 0;
    }
    static std::string dir, kmf, said;
    static int converted;
    Block_slot st = nullptr;
};

std::string Outside_diagrams::dir, Outside_diagrams::kmf, Outside_diagrams::said;
int Outside_diagrams::converted = -1;

// The share of dark pixels inside a box of the picture (diagram units of
// the view whose picture covers area).
double dark_share(const Image &image, const Sketch_area &a, int left, int top, int right, int bottom) {
    int dark = 0, all = 0;
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++, all++) dark += is_dark(image.at(x - a.left, y - a.top));
    return all ? (double)dark / all : 0;
}

TEST_F(Outside_diagrams, EveryViewConvertsAndCustomGraphLinesBecomeTheModels) {
    EXPECT_EQ(model_header(st)->view_count, 5);
    // One warning: the graph without a variable and the unknown keyword.
    EXPECT_NE(said.find("outside.kmt:101:1: warning: 3 custom graph lines do not fit"), std::string::npos) << said;
    EXPECT_EQ(said.find("warning", said.find("warning") + 1), std::string::npos) << said;
    Custom_set *set = model_custom_set(st);
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->defs.size(), 1u);
    const Custom_def *people = find_custom_def(set, "people");
    ASSERT_NE(people, nullptr);
    EXPECT_EQ(people->title, "People over time");
    ASSERT_EQ(people->vars.size(), 1u);
    EXPECT_EQ(people->vars[0].name, "Population");
    EXPECT_EQ(find_custom_def(set, "nothing_shown"), nullptr);
}

// Lines that carry their own look with a fill of 0-0-0 but without the
// fill's bit: the words, the shadow word, the comment and the cloud are
// drawn with their names on the background, not as black boxes; the word
// whose look has the fill bit is filled.
TEST_F(Outside_diagrams, OwnLooksWithoutTheFillBitDrawNoBlackBoxes) {
    std::string png = dir + "/looks.png", out;
    ASSERT_EQ(draw("Own looks", png, &out), 0) << out;
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    Sketch_window w = view("Own looks");
    const Sketch_area a = area_of(w);
    EXPECT_EQ(image.width, a.width);
    EXPECT_EQ(image.height, a.height);
    int looked = 0;
    for (size_t i = 1; i < 6; i++) {
        const Sketch_item &o = w.items[i];
        SCOPED_TRACE(i);
        ASSERT_TRUE(o.is_word());
        EXPECT_EQ(o.format & 0x04, i == 5 ? 0x04 : 0);
        // Inside the box, a border of 3 pixels left out: letters at most.
        double share = dark_share(image, a, o.x - o.half_width + 3, o.y - o.half_height + 3, o.x + o.half_width - 3,
                                  o.y + o.half_height - 3);
        EXPECT_LT(share, 0.3);
        looked++;
    }
    EXPECT_EQ(looked, 5);
    // The names are written: dark pixels near Population's centre.
    const Sketch_item &population = w.items[1];
    EXPECT_GT(dark_share(image, a, population.x - 30, population.y - 8, population.x + 30, population.y + 8), 0.02);
    // The fill bit's word is yellow around its name.
    const Sketch_item &filled = w.items[5];
    Rgb corner = image.at(filled.x - filled.half_width + 2 - a.left, filled.y - filled.half_height + 2 - a.top);
    EXPECT_TRUE(corner.r > 200 && corner.g > 200 && corner.b < 80) << corner;
}

// Quoted names are drawn without their quotes and escapes; \n breaks the
// line.
TEST_F(Outside_diagrams, QuotedNamesAreDrawnAsTheirText) {
    Sketch_window w = view("Quoted names");
    EXPECT_EQ(sketch_word_text(st, w.items[1]), "Stock with\nNewline");
    EXPECT_EQ(sketch_word_text(st, w.items[2]), "\"Quotes\"");
    std::string pdf = dir + "/names.pdf", out;
    ASSERT_EQ(draw("Quoted names", pdf, &out), 0) << out;
    std::string text = command_output("pdftotext '" + pdf + "' -");
    EXPECT_NE(text.find("Stock with\nNewline"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Quotes\""), std::string::npos) << text;
    EXPECT_EQ(text.find('\\'), std::string::npos) << text;
}

// A long bare name wraps into more lines than its stored box holds: the
// arrow from below ends at the text's box, under its last line, and the
// arrow out of it leaves from the text's side.
TEST_F(Outside_diagrams, ArrowsEndAtTheTextBoxOfABareName) {
    Sketch_window w = view("Long names");
    const int effect = slot_of(w, st, "effect of crowding on the birth rate of the population");
    const int population = slot_of(w, st, "Population");
    ASSERT_GT(effect, 0);
    const Sketch_item &name = w.items[(size_t)effect];
    EXPECT_GT(name.name_half_height, name.half_height);
    const Sketch_item *up = nullptr;
    for (const Sketch_item &o : w.items)
        if (o.is_arrow() && o.from == population && o.to == effect) up = &o;
    ASSERT_NE(up, nullptr);
    EXPECT_NEAR(up->geo.tip_y, name.y + name.name_half_height, 1.0);
    // The drawn text stays above the tip: nothing dark in the row under it.
    std::string png = dir + "/long.png", out;
    ASSERT_EQ(draw("Long names", png, &out), 0) << out;
    Image image = read_png(png);
    const Sketch_area a = area_of(w);
    EXPECT_EQ(dark_share(image, a, name.x - name.name_half_width, (int)up->geo.tip_y + 2,
                         name.x - 8, (int)up->geo.tip_y + 3),
              0.0);
}

// A picture whose data is no bitmap draws its frame, one read from a file
// beside the model draws its pixels, and the arrows to both end on their
// boxes.
TEST_F(Outside_diagrams, PicturesAreDrawnOrFramed) {
    Sketch_window w = view("Pictures");
    ASSERT_GE(w.items.size(), 6u);
    EXPECT_EQ(w.items[2].picture.size(), 630u);
    for (int slot : {4, 5}) {
        const Sketch_item &a = w.items[(size_t)slot];
        ASSERT_TRUE(a.is_arrow()) << slot;
        EXPECT_NEAR(a.geo.tip_y, 130, 1) << slot;
    }
    std::string png = dir + "/pictures.png", out;
    ASSERT_EQ(draw("Pictures", png, &out), 0) << out;
    Image image = read_png(png);
    const Sketch_area a = area_of(w);
    auto at = [&](int x, int y) { return image.at(x - a.left, y - a.top); };
    // The undecodable one: its frame, white inside.
    const Rgb edge = at(110, 100);
    EXPECT_LT(edge.r + edge.g + edge.b, 600) << edge;  // inked (the line is smoothed)
    EXPECT_EQ(at(150, 100), White);
    // The bitmap: red left, blue right, a green band across the middle.
    Rgb left = at(270, 120), right = at(330, 120), band = at(300, 100);
    EXPECT_TRUE(left.r > 180 && left.g < 60 && left.b < 60) << left;
    EXPECT_TRUE(right.b > 180 && right.r < 60 && right.g < 60) << right;
    EXPECT_TRUE(band.g > 150 && band.r < 60) << band;
}

// A packaged model's picture shows what the sketch window shows at the
// package's access level: at level 0 all of it, from level 1 no arrows.
TEST_F(Outside_diagrams, KesrunSketchOfAPackageKeepsToItsAccessLevel) {
    std::string out;
    ASSERT_EQ(draw("Long names", dir + "/bare.png", &out), 0) << out;
    auto dark_pixels = [](const Image &image) {
        int dark = 0;
        for (int y = 0; y < image.height; y++)
            for (int x = 0; x < image.width; x++) dark += is_dark(image.at(x, y));
        return dark;
    };
    const Image bare = read_png(dir + "/bare.png");
    ASSERT_TRUE(bare.ok());
    int dark[2] = {0, 0};
    for (int access : {0, 1}) {
        SCOPED_TRACE(access);
        const std::string pkg = dir + "/level" + std::to_string(access) + ".kpm";
        const std::string png = dir + "/level" + std::to_string(access) + ".png";
        ASSERT_EQ(run_program("kespack", {pkg, kmf, "--access", std::to_string(access)}, dir, &out, true), 0) << out;
        ASSERT_EQ(run_program("kesrun", {pkg, "--sketch", "Long names", "--png", png}, dir, &out, true), 0) << out;
        const Image image = read_png(png);
        ASSERT_TRUE(image.ok());
        dark[access] = dark_pixels(image);
    }
    EXPECT_EQ(slurp(dir + "/level0.png"), slurp(dir + "/bare.png"));
    EXPECT_GT(dark[0], 0);
    EXPECT_LT(dark[1], dark[0]);
}

TEST_F(Outside_diagrams, KesrunSketchNamesTheViewByNameOrNumber) {
    std::string out;
    EXPECT_EQ(draw("2", dir + "/second.png", &out), 0) << out;
    EXPECT_NE(out.find("picture written to"), std::string::npos) << out;
    EXPECT_TRUE(read_png(dir + "/second.png").ok());
    EXPECT_EQ(draw("No such view", dir + "/none.png", &out), 1);
    EXPECT_NE(out.find("no view No such view"), std::string::npos) << out;
    EXPECT_EQ(draw("9", dir + "/none.png", &out), 1);
    EXPECT_EQ(run_program("kesrun", {kmf, "--sketch", "Pictures"}, dir, &out, true), 2);
    EXPECT_NE(out.find("--sketch"), std::string::npos) << out;
}

}  // namespace
