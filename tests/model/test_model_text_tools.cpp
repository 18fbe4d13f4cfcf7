// The model text writer from the command line: kesdump --text writes a
// model file as model text, and kmt2kmf reads that text back to an equal
// model, over the bundled model and every test model. The chain is
// source text -> A -> text 1 -> B -> text 2 -> C: the writer's text is its
// own fixed point, B and C are the same model file (but for the stamp),
// A and B simulate to the same values, and the bundled model's text comes
// back as it was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

namespace fs = std::filesystem;

// The bundled model, then every model text fixture of the tests.
std::vector<fs::path> model_texts() {
    std::vector<fs::path> found;
    for (const auto &folder : fs::directory_iterator(fs::path(KES_TEST_DATA) / ".."))
        if (fs::is_directory(folder.path() / "fixtures"))
            for (const auto &e : fs::directory_iterator(folder.path() / "fixtures"))
                if (e.path().extension() == ".kmt") found.push_back(e.path());
    std::sort(found.begin(), found.end());
    found.insert(found.begin(), fs::path(KES_TEST_DATA) / "../../models/kesread.kmt");
    return found;
}

// kesdump's listing without the stamp line (it holds the time of writing).
std::string listing(const std::string &model, const std::string &dir) {
    std::string out;
    EXPECT_EQ(run_program("kesdump", {model}, dir, &out), 0) << model;
    std::istringstream in(out);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.find(" stamp \"") == std::string::npos) kept += line + "\n";
    return kept;
}

class Model_text_tools : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("kes_text_tools"); }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(Model_text_tools, KesdumpTextReadsBackToAnEqualModel) {
    int checked = 0;
    for (const fs::path &source : model_texts()) {
        SCOPED_TRACE(source.string());
        // The default group takes the file's name: every step keeps it.
        const std::string name = source.stem().string();
        for (const char *step : {"a", "b", "c"}) fs::create_directories(dir_ + "/" + step);
        const std::string a = dir_ + "/a/" + name + ".kmf", b = dir_ + "/b/" + name + ".kmf",
                          c = dir_ + "/c/" + name + ".kmf";
        fs::copy_file(source, dir_ + "/a/" + name + ".kmt", fs::copy_options::overwrite_existing);
        // Fixtures of damaged text are not models.
        if (run_program("kmt2kmf", {dir_ + "/a/" + name + ".kmt", a}, dir_) != 0) continue;
        checked++;
        const std::string text1 = dir_ + "/b/" + name + ".kmt";
        ASSERT_EQ(run_program("kesdump", {"--text", a, "-o", text1}, dir_), 0);
        ASSERT_EQ(run_program("kmt2kmf", {text1, b}, dir_), 0) << slurp(text1);
        std::string text2;
        ASSERT_EQ(run_program("kesdump", {"--text", b}, dir_, &text2), 0);  // to standard output
        EXPECT_EQ(slurp(text1), text2);
        spit(dir_ + "/c/" + name + ".kmt", text2);
        ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/c/" + name + ".kmt", c}, dir_), 0);
        EXPECT_EQ(listing(b, dir_), listing(c, dir_));
        if (name == "kesread") {
            EXPECT_EQ(slurp(text1), slurp(source.string()));
            EXPECT_EQ(listing(a, dir_), listing(b, dir_));
        }
        // A model that simulates gives the same values from its text.
        std::string out;
        if (run_program("kesrun", {a, "--out", dir_ + "/a", "--tab", dir_ + "/a/run.tab"}, dir_, &out, true) == 0) {
            ASSERT_EQ(run_program("kesrun", {b, "--out", dir_ + "/b", "--tab", dir_ + "/b/run.tab"}, dir_, &out, true),
                      0)
                << out;
            const std::string values = slurp(dir_ + "/a/run.tab");
            EXPECT_FALSE(values.empty());
            EXPECT_EQ(values, slurp(dir_ + "/b/run.tab"));
        }
    }
    EXPECT_GT(checked, 10);
}

TEST_F(Model_text_tools, KesdumpTextRefusesWhatIsNoModel) {
    spit(dir_ + "/not.kmf", "not a model");
    std::string out;
    EXPECT_EQ(run_program("kesdump", {"--text", dir_ + "/not.kmf", "-o", dir_ + "/t.kmt"}, dir_, &out, true), 1);
    EXPECT_FALSE(fs::exists(dir_ + "/t.kmt"));
    EXPECT_EQ(run_program("kesdump", {"--text"}, dir_), 2);
    EXPECT_EQ(run_program("kesdump", {"--text", dir_ + "/not.kmf", "-x", "y"}, dir_), 2);
    EXPECT_EQ(run_program("kesdump", {"--help"}, dir_, &out), 0);
    EXPECT_NE(out.find("--text MODEL"), std::string::npos);
}

}  // namespace
