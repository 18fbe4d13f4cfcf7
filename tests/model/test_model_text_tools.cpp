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

// Each of the writer's other forms of model text, over the bundled model
// and every test model: the text reads back with kmt2kmf, and a model that
// simulates gives the same values from it.
TEST_F(Model_text_tools, EveryFormOfTheTextReadsBackToAModelThatRunsAlike) {
    const std::vector<std::vector<std::string>> forms = {
        {"--order", "sorted"}, {"--no-increments"}, {"--equations", "trees"}, {"--equations", "layout"},
        {"--compact"},         {"--order", "sorted", "--equations", "trees", "--compact", "--no-increments"},
    };
    int ran = 0;
    for (const fs::path &source : model_texts()) {
        SCOPED_TRACE(source.string());
        const std::string name = source.stem().string(), folder = dir_ + "/" + name;
        fs::create_directories(folder);
        const std::string a = folder + "/" + name + ".kmf";
        fs::copy_file(source, folder + "/" + name + ".kmt", fs::copy_options::overwrite_existing);
        if (run_program("kmt2kmf", {folder + "/" + name + ".kmt", a}, dir_) != 0) continue;
        std::string out;
        const bool runs =
            run_program("kesrun", {a, "--out", folder, "--tab", folder + "/run.tab"}, dir_, &out, true) == 0;
        const std::string values = runs ? slurp(folder + "/run.tab") : std::string();
        if (runs) ran++;
        for (size_t f = 0; f < forms.size(); f++) {
            std::string shown;
            for (const std::string &word : forms[f]) shown += " " + word;
            SCOPED_TRACE(shown);
            const std::string step = folder + "/form" + std::to_string(f);
            fs::create_directories(step);
            const std::string text = step + "/" + name + ".kmt", b = step + "/" + name + ".kmf";
            std::vector<std::string> args = {"--text", a, "-o", text};
            args.insert(args.end(), forms[f].begin(), forms[f].end());
            ASSERT_EQ(run_program("kesdump", args, dir_, &out, true), 0) << out;
            ASSERT_EQ(run_program("kmt2kmf", {text, b}, dir_, &out, true), 0) << out << "\n" << slurp(text);
            if (!runs) continue;
            ASSERT_EQ(run_program("kesrun", {b, "--out", step, "--tab", step + "/run.tab"}, dir_, &out, true), 0)
                << out;
            EXPECT_EQ(slurp(step + "/run.tab"), values);
        }
    }
    EXPECT_GT(ran, 3);
}

// The forms differ where they say: ranges lose their increments, trees
// print the equations anew, compact text ends entries with " |"; the
// comments listing names each variable with its comment and is no model;
// an unknown form is a usage error.
TEST_F(Model_text_tools, EachFormWritesWhatItSays) {
    const std::string source = std::string(KES_TEST_DATA) + "/fixtures/basic.kmt", a = dir_ + "/basic.kmf";
    ASSERT_EQ(run_program("kmt2kmf", {source, a}, dir_), 0);
    auto text_of = [&](std::vector<std::string> options) {
        std::vector<std::string> args = {"--text", a};
        args.insert(args.end(), options.begin(), options.end());
        std::string out;
        EXPECT_EQ(run_program("kesdump", args, dir_, &out), 0);
        return out;
    };
    const std::string plain = text_of({});
    EXPECT_NE(plain.find("[0,1,0.01]"), std::string::npos) << plain;
    const std::string no_steps = text_of({"--no-increments"});
    EXPECT_EQ(no_steps.find("[0,1,0.01]"), std::string::npos) << no_steps;
    EXPECT_NE(no_steps.find("[0,1]"), std::string::npos) << no_steps;
    EXPECT_NE(text_of({"--compact"}).find("\t~ Fraction added each month. |\n"), std::string::npos);
    EXPECT_NE(text_of({"--equations", "trees"}), plain);
    const std::string listing = text_of({"--order", "comments"});
    EXPECT_NE(listing.find("rate - Fraction added each month."), std::string::npos) << listing;
    EXPECT_EQ(listing.find("~"), std::string::npos) << listing;
    spit(dir_ + "/listing.kmt", listing);
    std::string out;
    EXPECT_NE(run_program("kmt2kmf", {dir_ + "/listing.kmt", dir_ + "/listing.kmf"}, dir_, &out, true), 0);
    for (const std::vector<std::string> &wrong :
         {std::vector<std::string>{"--order", "alphabetical"}, {"--equations"}, {"--order"}, {"--trees"}})
        EXPECT_EQ(run_program("kesdump", [&] {
                      std::vector<std::string> args = {"--text", a};
                      args.insert(args.end(), wrong.begin(), wrong.end());
                      return args;
                  }(), dir_, &out, true),
                  2);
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
