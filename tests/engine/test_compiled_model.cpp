// Compiled-model libraries: found by the model's name in the working
// directory, checked against the interface version and the model's stamp,
// run in place of the interpreter with the same results; every mismatch
// leaves the interpreter in charge and gives its reason.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/plugin.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

const char *const stamp = "(2026-01-01 00:00) From cm.kmf";

class Compiled_model : public Sim_test {
protected:
    void SetUp() override {
        Sim_test::SetUp();
        ASSERT_TRUE(load(control_text(0, 30, 0.25, "1") + entry("Stock = INTEG(Flow, 100)") +
                         entry("Flow = Stock * Rate") + entry("Rate = 0.03")));
        strcpy(st_extension(st_)->header.stamp, stamp);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s/", dir_.c_str());
    }
    void TearDown() override {
        unbind_sim_lib();
        EV.work_dir[0] = 0;
        Sim_test::TearDown();
    }
    // Puts the test library `plugin` in a folder of its own as the file the
    // model looks for, and makes that folder the working directory.
    void install(const char *plugin, const char *as) {
        std::string folder = dir_ + "/" + std::to_string(++installs_);
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/test_plugins/" + plugin + ".so", folder + "/" + as);
        snprintf(EV.work_dir, sizeof EV.work_dir, "%s/", folder.c_str());
    }
    void expect_unbound() {
        EXPECT_EQ(EV.sim_lib, nullptr);
        for (void *e : EV.sim_lib_entries) EXPECT_EQ(e, nullptr);
    }
    int installs_ = 0;
};

TEST_F(Compiled_model, NameComesFromTheModel) {
    EXPECT_STREQ(_get_simdll_name(1, 0), "libcm_sim.so");
    EXPECT_STREQ(_get_simdll_name(0, 1), "libcm_asim");
}

TEST_F(Compiled_model, RunsLikeTheInterpreter) {
    Message_capture capture;
    // No library: the interpreter, the reason, and no message.
    EXPECT_STREQ(_model_match(0), "#2092");
    EXPECT_TRUE(capture.numbers().empty());
    ASSERT_EQ(run("interpreted"), 1);

    install("cm_good", "libcm_sim.so");
    EXPECT_EQ(_model_match(0), nullptr);
    ASSERT_NE(EV.sim_lib, nullptr);
    for (void *e : EV.sim_lib_entries) EXPECT_NE(e, nullptr);
    ASSERT_EQ(run("compiled"), 1);
    auto calls = (int (*)())dlsym(EV.sim_lib, "probe_calls");
    ASSERT_NE(calls, nullptr);
    EXPECT_GT(calls(), 100);  // the library computed the run
    for (const char *name : {"Stock", "Flow"}) {
        std::vector<float> a = series("interpreted", name), b = series("compiled", name);
        ASSERT_EQ(a.size(), 31u) << name;
        EXPECT_EQ(a, b) << name;
    }
}

// A failure inside the library's auxiliaries (Flow overflows at TIME 0.5):
// the library computes in an order of its own, so the row of the failure
// keeps the level the step moved and has the step's other values missing.
TEST_F(Compiled_model, AFailureInTheLibraryLeavesWhatTheStepComputesMissing) {
    ASSERT_TRUE(load(control_text(0, 30, 0.25, "1") + entry("Stock = INTEG(Flow, 100)") +
                     entry("Flow = Stock * Rate") + entry("Rate = 1e+18")));
    strcpy(st_extension(st_)->header.stamp, stamp);
    install("cm_good", "libcm_sim.so");
    ASSERT_EQ(_model_match(0), nullptr);
    ASSERT_EQ(run("failed"), 1);
    float stock = 100.0f;
    for (int step = 0; step < 2; step++) stock = stock + 0.25f * (stock * 1e18f);
    std::vector<float> times;
    series("failed", "Stock", &times);
    EXPECT_EQ(times, (std::vector<float>{0.0f, 0.5f}));
    const std::vector<float> level = saved("failed", "Stock"), flow = saved("failed", "Flow");
    ASSERT_EQ(level.size(), 2u);
    ASSERT_EQ(flow.size(), 2u);
    EXPECT_EQ(level[1], stock);
    EXPECT_TRUE(value_is_na(flow[1])) << flow[1];
}

struct Mismatch {
    const char *plugin;
    const char *file;
    int live;
    const char *reason;
};

TEST_F(Compiled_model, MismatchesFallBackWithTheReason) {
    const Mismatch cases[] = {
        {"cm_other", "libcm_sim.so", 0, "#2095"},
        {"cm_live", "libcm_sim.so", 0, "#2095"},
        {"cm_good", "libcm_asim.so", 1, "#2095"},
        {"cm_no_curloop", "libcm_sim.so", 0, "#2631"},
        {"cm_version", "libcm_sim.so", 0, "version 5861, expected 5860"},
    };
    for (const Mismatch &c : cases) {
        SCOPED_TRACE(c.plugin);
        // A bound library first, which a failed match must drop.
        install("cm_good", "libcm_sim.so");
        ASSERT_EQ(_model_match(0), nullptr);
        install(c.plugin, c.file);
        Message_capture capture({{2098, "version %d, expected %d"}});
        const char *why = _model_match(c.live);
        ASSERT_NE(why, nullptr);
        EXPECT_STREQ(why, c.reason);
        EXPECT_TRUE(capture.numbers().empty());
        expect_unbound();
    }
    // The live variant is accepted for a live run.
    install("cm_live", "libcm_asim.so");
    EXPECT_EQ(_model_match(1), nullptr);
}

TEST_F(Compiled_model, LibraryOthersMayWriteIsNotRun) {
    install("cm_good", "libcm_sim.so");
    std::string lib = std::string(EV.work_dir) + "libcm_sim.so";
    std::filesystem::permissions(lib, std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    Message_capture capture;
    EXPECT_STREQ(_model_match(0), "#2103");
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{7, 2102}}));
    expect_unbound();
    std::filesystem::permissions(lib, std::filesystem::perms::group_write, std::filesystem::perm_options::remove);
    EXPECT_EQ(_model_match(0), nullptr);
}

// The library is named as the file it was looked for, the loader's reason
// too, never by the descriptor it was loaded through.
TEST_F(Compiled_model, LibraryThatCannotLoadIsReported) {
    std::filesystem::create_directories(dir_ + "/bad");
    spit(dir_ + "/bad/libcm_sim.so", "not a library at all");
    snprintf(EV.work_dir, sizeof EV.work_dir, "%s/bad/", dir_.c_str());
    Message_capture capture({{2102, "%s cannot be loaded: %s"}});
    EXPECT_STREQ(_model_match(0), "#2103");
    EXPECT_EQ(capture.numbers(), (std::vector<std::pair<int, int>>{{7, -1}}));
    const std::string file = dir_ + "/bad/libcm_sim.so";
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].text.find(file + " cannot be loaded: " + file + ": "), 0u)
        << capture.messages()[0].text;
    EXPECT_EQ(capture.messages()[0].text.find("/proc/"), std::string::npos) << capture.messages()[0].text;
    expect_unbound();
    ASSERT_EQ(run("fallback"), 1);
    EXPECT_EQ(series("fallback", "Stock").size(), 31u);
}

}  // namespace
