// kesrun --tool draws the bar graph, strip graphs, Gantt chart and
// sensitivity bands of a variable without a display, from the run just
// made or from the runs loaded with --load: the pictures hold the bars,
// strips, periods and bands where the values put them.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "tests/engine/sim_fixture.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

// Regions that grow at three rates, machines switched on for ten months
// each from three start times, an output with three causes, and a growth
// rate for sensitivity runs.
std::string model_text() {
    return "{UTF-8}\n" + control_text(0, 60, 1, "1") + "region : north, south, east\n\t~\t\n\t~\t\n\t|\n\n" +
           "machine : m1, m2, m3\n\t~\t\n\t~\t\n\t|\n\n" + entry("growth[region] = 0.01, 0.03, 0.05") +
           entry("Population[region] = INTEG(Population[region] * growth[region], 100)") +
           entry("start[machine] = 5, 20, 40") + entry("on[machine] = PULSE(start[machine], 10)") +
           entry("output = capital * labour * efficiency") + entry("capital = INTEG(investment, 50)") +
           entry("investment = 2") + entry("labour = 10 + Time") + entry("efficiency = 0.8") + entry("g = 0.05") +
           entry("x = INTEG(g * x, 100)");
}

class Kesrun_tools : public testing::Test {
protected:
    void SetUp() override {
        dir = test_directory("tools");
        ASSERT_FALSE(dir.empty());
        spit(dir + "/m.kmt", model_text());
        model = dir + "/m.kmf";
        ASSERT_EQ(run_program("kmt2kmf", {dir + "/m.kmt", model}, dir), 0);
        const char *display = getenv("DISPLAY");
        if (display) saved_display = display;
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        if (!saved_display.empty()) setenv("DISPLAY", saved_display.c_str(), 1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    int kesrun(std::vector<std::string> args) {
        args.insert(args.begin(), model);
        return run_program("kesrun", args, dir, nullptr, false, true);  // a run without --out is written there
    }
    std::string dir, model, saved_display;
};

}  // namespace

TEST_F(Kesrun_tools, BarGraphOfASubscriptedVariable) {
    std::string png = dir + "/bar.png";
    ASSERT_EQ(kesrun({"--out", dir, "--run", "base", "--tool", "Bar", "Population[region]", "--png", png}), 0);
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    // Drawn at the size its window opens at: at least 10 cm (377 pixels at
    // 96 dpi), not the sliver three bars alone would want.
    EXPECT_GE(image.width, 377);
    // Three blue bars side by side; the east one (growing fastest) tallest.
    std::vector<int> tops;
    bool in_bar = false;
    for (int x = 0; x < image.width; x++) {
        int top = -1;
        for (int y = image.height / 4; y < image.height; y++)
            if (is_blue(image.at(x, y))) {
                top = y;
                break;
            }
        if (top >= 0 && !in_bar) tops.push_back(top);
        in_bar = top >= 0;
    }
    ASSERT_EQ(tops.size(), 3u);
    EXPECT_GT(tops[0], tops[1]);
    EXPECT_GT(tops[1], tops[2]);
    // Loaded runs instead of a new run: two runs, two colours.
    ASSERT_EQ(kesrun({"--out", dir, "--run", "second"}), 0);
    std::string two = dir + "/two.pdf";
    ASSERT_EQ(kesrun({"--tool", "bar", "Population[region]", "--load", dir + "/base.kdf", "--load", dir + "/second.kdf",
                      "--pdf", two}),
              0);
    EXPECT_EQ(slurp(two).compare(0, 5, "%PDF-"), 0);
    // Usage errors: an unknown tool, --load without --tool, no picture;
    // a run that cannot be opened; a variable without values.
    EXPECT_EQ(kesrun({"--tool", "Pie", "x", "--png", png}), 2);
    EXPECT_EQ(kesrun({"--load", dir + "/base.kdf"}), 2);
    EXPECT_EQ(kesrun({"--tool", "Bar", "x"}), 2);
    EXPECT_EQ(kesrun({"--tool", "Bar", "x", "--load", dir + "/none.kdf", "--png", png}), 1);
    EXPECT_EQ(kesrun({"--tool", "Bar", "nothing", "--load", dir + "/base.kdf", "--png", png}), 1);
}

TEST_F(Kesrun_tools, StripGraphsOfAVariableAndItsCauses) {
    std::string png = dir + "/strip.png";
    ASSERT_EQ(kesrun({"--out", dir, "--run", "base", "--tool", "Strip", "output", "--png", png}), 0);
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    // Three strips (output, capital, labour): three bands of rows that hold
    // the blue line, one under the other; efficiency is listed as text.
    int bands = 0;
    bool in = false;
    for (int y = 0; y < image.height; y++) {
        bool blue = false;
        for (int x = image.width / 3; x < image.width && !blue; x++) blue = is_blue(image.at(x, y));
        if (blue && !in) bands++;
        in = blue;
    }
    // The run's legend line, then the three strips.
    EXPECT_EQ(bands, 4);
}

TEST_F(Kesrun_tools, GanttChartOfAnOnOffSeries) {
    std::string png = dir + "/gantt.png";
    ASSERT_EQ(kesrun({"--out", dir, "--run", "base", "--tool", "Gantt", "on[machine]", "--png", png}), 0);
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    // One bar per machine, each a sixth of the time axis long, starting
    // later row by row.
    std::vector<std::pair<int, int>> bars;  // first and last blue column per row band
    int last_row = -10;
    for (int y = 0; y < image.height; y++) {
        int first = -1, last = -1;
        for (int x = 0; x < image.width; x++)
            if (is_blue(image.at(x, y))) {
                if (first < 0) first = x;
                last = x;
            }
        if (first < 0) continue;
        if (y != last_row + 1) bars.push_back({first, last});
        last_row = y;
    }
    ASSERT_EQ(bars.size(), 4u);  // the run's legend swatch, then m1, m2, m3
    EXPECT_LT(bars[1].first, bars[2].first);
    EXPECT_LT(bars[2].first, bars[3].first);
    int w0 = bars[1].second - bars[1].first, w2 = bars[3].second - bars[3].first;
    EXPECT_NEAR(w0, w2, 3);
}

TEST_F(Kesrun_tools, SensitivityBandsOf200Runs) {
    std::string ksc = dir + "/s.ksc", lst = dir + "/s.lst", png = dir + "/sens.png";
    spit(ksc, "200,M,3\ng = RANDOM_UNIFORM(0.01, 0.08)\n");
    spit(lst, "x\n");
    ASSERT_EQ(kesrun({"--out", dir, "--run", "s", "--sensitivity", ksc, "--save", lst, "--tool", "Sensitivity", "x",
                      "--png", png}),
              0);
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    // The bands widen with time: they cover more rows of the plot near the
    // right end than near the left (rows neither white, grid grey nor a
    // dark line); the legend's swatches lie left of these columns.
    auto band_rows = [&](int x) {
        int n = 0;
        for (int y = image.height / 8; y < image.height; y++) {
            Rgb c = image.at(x, y);
            n += !(c == White) && !(c.r == 200 && c.g == 200 && c.b == 200) && !is_dark(c);
        }
        return n;
    };
    EXPECT_GT(band_rows(image.width * 9 / 10), band_rows(image.width / 4) + 5);
    // A run that is not a sensitivity run is refused.
    ASSERT_EQ(kesrun({"--out", dir, "--run", "plain"}), 0);
    EXPECT_EQ(kesrun({"--tool", "Sensitivity", "x", "--load", dir + "/plain.kdf", "--png", png}), 1);
}

// The tree diagram of output: its three causes, and efficiency's and
// capital's own, drawn in dark text and links left of the root's name;
// --out still gives the tree as text.
TEST_F(Kesrun_tools, TreeDiagramOfAVariableWithThreeCauses) {
    std::string png = dir + "/tree.png";
    ASSERT_EQ(kesrun({"--tool", "Tree Diagram", "output", "--png", png}), 0);
    Image image = read_png(png);
    ASSERT_TRUE(image.ok());
    // The rows holding dark pixels form one band per name stacked down the
    // left column (capital's cause investment, capital, labour, efficiency).
    int dark_rows = 0, right_dark = 0;
    for (int y = 0; y < image.height; y++) {
        bool dark = false;
        for (int x = 0; x < image.width && !dark; x++) dark = is_dark(image.at(x, y));
        dark_rows += dark;
        for (int x = image.width * 3 / 4; x < image.width; x++) right_dark += is_dark(image.at(x, y));
    }
    EXPECT_GT(dark_rows, image.height / 4);
    EXPECT_GT(right_dark, 0);  // the root's name at the right
    std::string text = dir + "/tree.txt";
    ASSERT_EQ(kesrun({"--tool", "Tree Diagram", "output", "--out", text}), 0);
    EXPECT_NE(slurp(text).find("<- capital"), std::string::npos) << slurp(text);
    EXPECT_EQ(kesrun({"--tool", "Tree Diagram", "nothing", "--png", png}), 1);
}
