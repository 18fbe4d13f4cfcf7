// The headless driver and the package tool as a user runs them: a packaged
// model and a model of the other byte order run like the loose native
// model, a protected package needs its password, a library beside the model
// is loaded, and --units prints the units report.
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

#include "model/store/byte_order.h"
#include "runtime/package.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/private_home.h"
#include "tests/support/run_program.h"

namespace {

// The driver keeps its settings in the home: one of the run's own.
const auto *Home = ::testing::AddGlobalTestEnvironment(new Private_home("kes_kesrun_home"));

std::string plugin(const char *name) { return std::string(KES_BUILD_DIR) + "/test_plugins/" + name + ".so"; }

class Kesrun_packages : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir("kes_kesrun");
        ASSERT_FALSE(dir_.empty());
        model_ = dir_ + "/m.kmf";
        ASSERT_EQ(run_program("kmt2kmf", {std::string(KES_TEST_DATA) + "/fixtures/growth.kmt", model_}, dir_), 0);
        ASSERT_EQ(run_program("kesrun", {model_, "--run", "loose", "--out", dir_, "--tab", dir_ + "/loose.tab"}, dir_), 0);
        loose_ = slurp(dir_ + "/loose.tab");
        ASSERT_FALSE(loose_.empty());
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string dir_, model_, loose_;
};

TEST_F(Kesrun_packages, PackagedModelRunsLikeTheLooseOne) {
    spit(dir_ + "/m.ini", "[kestro]\nUnits1=widget,gadget\n");
    std::string pkg = dir_ + "/m.kpm";
    ASSERT_EQ(run_program("kespack", {pkg, model_, dir_ + "/m.ini"}, dir_), 0);
    std::string listing;
    ASSERT_EQ(run_program("kespack", {"--list", pkg}, dir_, &listing, true), 0);
    EXPECT_NE(listing.find("2 members"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 1  m.ini"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 0  m.kmf"), std::string::npos) << listing;
    // The loose model is not what runs: move it away.
    std::filesystem::rename(model_, dir_ + "/elsewhere.kmf");
    ASSERT_EQ(run_program("kesrun", {pkg, "--run", "packed", "--out", dir_, "--tab", dir_ + "/packed.tab"}, dir_), 0);
    EXPECT_EQ(slurp(dir_ + "/packed.tab"), loose_);
    EXPECT_FALSE(std::filesystem::exists(model_)) << "the package was unpacked";

    ASSERT_EQ(run_program("kespack", {pkg, dir_ + "/elsewhere.kmf", "--password", "secret"}, dir_), 0);
    // A model packed alone comes second, after an empty member.
    ASSERT_EQ(run_program("kespack", {"--list", pkg}, dir_, &listing, true), 0);
    EXPECT_NE(listing.find("2 members\n         0  kind 0  .placeholder\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("kind 0  elsewhere.kmf\n"), std::string::npos) << listing;
    std::string out;
    EXPECT_EQ(run_program("kesrun", {pkg, "--password", "wrong", "--out", dir_}, dir_, &out, true), 1);
    EXPECT_NE(out.find("wrong password"), std::string::npos) << out;
    EXPECT_EQ(run_program("kesrun", {pkg, "--password", "secret", "--out", dir_}, dir_), 0);
    EXPECT_EQ(run_program("kespack", {dir_ + "/x.kpm"}, dir_), 2);
}

// The access level asked for is the one the package opens with; a level a
// package cannot hold is a usage error, and no package is written.
TEST_F(Kesrun_packages, TheAccessLevelAskedForIsKeptAndNoOtherIsTaken) {
    const struct {
        const char *asked;
        int status, level;
    } cases[] = {{"0", 0, 0}, {"1", 0, 1}, {"3", 0, 3}, {"5", 0, 5},
                 {"2", 2, -1}, {"4", 2, -1}, {"9", 2, -1}, {"high", 2, -1}, {"", 2, -1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("--access ") + c.asked);
        const std::string pkg = dir_ + "/a.kpm";
        std::filesystem::remove(pkg);
        std::string err;
        EXPECT_EQ(run_program("kespack", {pkg, model_, "--access", c.asked}, dir_, nullptr, false, false, &err), c.status);
        if (c.status != 0) {
            EXPECT_NE(err.find("usage: "), std::string::npos) << err;
            EXPECT_FALSE(std::filesystem::exists(pkg));
            continue;
        }
        int level = -1;
        ASSERT_NE(_open_file_package(pkg.c_str(), nullptr, &level, nullptr), nullptr);
        EXPECT_EQ(level, c.level);
        _close_open_package(0);
    }
}

TEST_F(Kesrun_packages, ForeignOrderModelRunsLikeTheNativeOne) {
    std::string bytes = slurp(model_);
    ASSERT_TRUE(reverse_container_bytes(&bytes, false));
    std::string foreign = dir_ + "/foreign.kmf";
    spit(foreign, bytes);
    ASSERT_EQ(run_program("kesrun", {foreign, "--run", "f", "--out", dir_, "--tab", dir_ + "/f.tab"}, dir_), 0);
    EXPECT_EQ(slurp(dir_ + "/f.tab"), loose_);
    EXPECT_TRUE(slurp(foreign) == slurp(model_));
}

TEST_F(Kesrun_packages, LibraryBesideTheModelIsLoaded) {
    std::string out;
    std::filesystem::copy_file(plugin("ext_version"), dir_ + "/m.so");
    // The refused library is an error: the status says so.
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 1);
    EXPECT_NE(out.find("5860 expected, 5861 found"), std::string::npos) << out;
    std::filesystem::remove(dir_ + "/m.so");
    std::filesystem::copy_file(plugin("ext_good"), dir_ + "/m.so");
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 0);
    EXPECT_EQ(out.find("external-function library"), std::string::npos) << out;
    // One that others may write is not loaded.
    std::filesystem::remove(dir_ + "/m.so");
    std::filesystem::copy_file(plugin("ext_version"), dir_ + "/m.so");
    std::filesystem::permissions(dir_ + "/m.so", std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    ASSERT_EQ(run_program("kesrun", {model_, "--out", dir_}, dir_, &out, true), 0);
    EXPECT_EQ(out.find("external-function library"), std::string::npos) << out;
}

TEST_F(Kesrun_packages, UnitsOptionPrintsTheReport) {
    std::string text = "{UTF-8}\n";
    for (const char *e : {"INITIAL TIME = 0\n\t~\tMonth", "FINAL TIME = 4\n\t~\tMonth", "TIME STEP = 1\n\t~\tMonth",
                          "SAVEPER = 1\n\t~\tMonth", "a = 2\n\t~\tm", "t0 = 1\n\t~\tMonth", "y = a + t0\n\t~\tm"})
        text += std::string(e) + "\n\t~\t\n\t|\n\n";
    spit(dir_ + "/u.kmt", text);
    ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/u.kmt", dir_ + "/u.kmf"}, dir_), 0);
    std::string out;
    EXPECT_EQ(run_program("kesrun", {"--units", dir_ + "/u.kmf"}, dir_, &out, true), 1);
    EXPECT_NE(out.find("y = a + t0"), std::string::npos) << out;
    EXPECT_NE(out.find("t0 : Month"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir_ + "/u.kdf")) << "--units runs nothing";
    spit(dir_ + "/u.kmt", text.substr(0, text.find("y = a + t0")));
    ASSERT_EQ(run_program("kmt2kmf", {dir_ + "/u.kmt", dir_ + "/u.kmf"}, dir_), 0);
    EXPECT_EQ(run_program("kesrun", {"--units", dir_ + "/u.kmf"}, dir_, &out, true), 0);
}

}  // namespace
