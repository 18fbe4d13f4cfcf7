// kesrun --graph draws the run's graph of a variable with no display at
// all: a PNG of the graph's medium size with the line in it, or a one-page
// PDF; options that do not go together are refused.
#include <gtest/gtest.h>

#include <stdlib.h>

#include "tests/graphic/bundled_runs.h"
#include "tests/support/bare_app.h"

namespace {

class Kesrun_graph : public Bundled_runs {
protected:
    void SetUp() override {
        Bundled_runs::SetUp();
        const char *display = getenv("DISPLAY");
        if (display) saved_display = display;
        unsetenv("DISPLAY");
    }
    void TearDown() override {
        if (!saved_display.empty()) setenv("DISPLAY", saved_display.c_str(), 1);
        Bundled_runs::TearDown();
    }
    int kesrun(std::vector<std::string> extra) {
        std::vector<std::string> args = {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--out", dir, "--run", "base"};
        args.insert(args.end(), extra.begin(), extra.end());
        return run_program("kesrun", args, dir);
    }
    std::string saved_display;
};

}  // namespace

TEST_F(Kesrun_graph, PngOfTheRunsGraphWithoutADisplay) {
    std::string png = dir + "/population.png";
    ASSERT_EQ(kesrun({"--graph", "Population", "--png", png}), 0);
    Image image = read_png(png);
    ASSERT_EQ(image.width, 576);  // 6 by 4 inches at 96 dpi
    ASSERT_EQ(image.height, 384);
    // The population grows: its line is in the lower half on the left and
    // the upper half on the right.
    auto blue_rows = [&](int x) {
        std::vector<int> rows;
        for (int y = 0; y < image.height * 4 / 5; y++)
            if (is_blue(image.at(x, y))) rows.push_back(y);
        return rows;
    };
    std::vector<int> early = blue_rows(image.width / 5), late = blue_rows(image.width * 4 / 5);
    ASSERT_FALSE(early.empty());
    ASSERT_FALSE(late.empty());
    EXPECT_GT(early.front(), image.height / 2);
    EXPECT_LT(late.front(), image.height / 2);
    int dark = 0;
    for (int y = 0; y < 30; y++)
        for (int x = image.width / 3; x < image.width * 2 / 3; x++) dark += is_dark(image.at(x, y));
    EXPECT_GT(dark, 40);  // the title
}

TEST_F(Kesrun_graph, PdfAndRefusedOptions) {
    std::string pdf = dir + "/population.pdf";
    ASSERT_EQ(kesrun({"--graph", "Population", "--pdf", pdf}), 0);
    std::string bytes = slurp(pdf);
    ASSERT_GT(bytes.size(), 1000u);
    EXPECT_EQ(bytes.compare(0, 5, "%PDF-"), 0);
    // A variable the run does not hold: the empty graph is written, and the
    // status says that nothing was found.
    std::string empty = dir + "/none.png";
    EXPECT_EQ(kesrun({"--graph", "No such thing", "--png", empty}), 1);
    EXPECT_TRUE(read_png(empty).ok());
    // Usage errors, and a file that cannot be written.
    EXPECT_EQ(kesrun({"--graph", "Population"}), 2);
    EXPECT_EQ(kesrun({"--png", dir + "/x.png"}), 2);
    EXPECT_EQ(kesrun({"--graph", "Population", "--png", dir + "/missing/x.png"}), 1);
}
