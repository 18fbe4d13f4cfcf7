// The program's model inputs as a user meets them: a model whose data and
// constants are read from a tab table beside it (GET DIRECT) opens and
// simulates from the toolbar with the values the headless driver gives;
// an external-function library beside a model is loaded with it, and one
// that others may write is not.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/sim_dispatch.h"
#include "dialogs/common/progress.h"
#include "tests/support/file_helpers.h"
#include "tests/support/program_in_process.h"
#include "tests/support/run_program.h"
#include "tests/support/run_series.h"
#include "tests/support/screenshot.h"

namespace {

std::string Dir;

std::string entry(const std::string &equation) { return equation + "\n\t~\t\n\t~\t\n\t|\n\n"; }

// obs is a series of the table's rows (times in column A, values from B1
// down), k and j single cells; the model uses all three.
std::string data_model_text() {
    return "{UTF-8}\n" + entry("obs := GET DIRECT DATA('d.tab', '', 'A', 'B1')") +
           entry("k = GET DIRECT CONSTANTS('d.tab', '', 'D1')") + entry("j = GET DIRECT CONSTANTS('d.tab', '', 'D2')") +
           entry("y = obs * k + j") + entry("S = INTEG(y, 0)") + entry("INITIAL TIME = 0") + entry("FINAL TIME = 4") +
           entry("TIME STEP = 0.5") + entry("SAVEPER = 0.5");
}

std::string plain_model_text() {
    return "{UTF-8}\n" + entry("a = 1") + entry("b = a * 2") + entry("INITIAL TIME = 0") + entry("FINAL TIME = 2") +
           entry("TIME STEP = 1") + entry("SAVEPER = 1");
}

class Data_model_program : public ::testing::Environment {
public:
    void SetUp() override {
        take_display();
        Dir = make_temp_dir("kes_datain");
        spit(Dir + "/d.tab", "0\t10\t\t2.5\n2\t30\t\t-1\n4\t20\n");
        spit(Dir + "/m.kmt", data_model_text());
        ASSERT_EQ(run_program("kmt2kmf", {Dir + "/m.kmt", Dir + "/m.kmf"}, Dir), 0);
        setenv("HOME", Dir.c_str(), 1);
        setenv("XDG_STATE_HOME", (Dir + "/state").c_str(), 1);
        ASSERT_TRUE(start_program_on(Dir + "/m.kmf"));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(Dir);
    }
};

const auto *Env = ::testing::AddGlobalTestEnvironment(new Data_model_program);

const int SIMULATE_ROW = 11;

bool run_over() { return !sim_dispatch_busy() && EV.work_count == 0 && !progress_window(); }

std::vector<float> series(const std::string &run_file, const char *variable) { return run_series(run_file, variable); }

bool read_model(const std::string &path) {
    _read_model(1, 0, path.c_str(), nullptr);
    return pump_until([&] { return wait_for_model_reads(0) && current_model_path() == path; }, 20000);
}

TEST(Program_data_inputs, AModelReadingItsCellsSimulatesAsTheHeadlessDriverDoes) {
    ASSERT_EQ(current_model_path(), Dir + "/m.kmf");
    const std::string run = Dir + "/Current.kdf";
    click_toolbar_row(SIMULATE_ROW);
    ASSERT_TRUE(pump_until([&] { return run_over() && std::filesystem::exists(run); }, 20000));
    screenshot("data_inputs_simulated");
    std::string reference = Dir + "/reference", out;
    std::filesystem::create_directories(reference);
    // The program reads the table named in the model from the model's
    // folder; the headless driver from its working folder.
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(Dir);
    const int status = run_program("kesrun", {Dir + "/m.kmf", "--out", reference, "--run", "ref"}, Dir, &out, true);
    std::filesystem::current_path(was);
    ASSERT_EQ(status, 0) << out;
    // The data keeps the table's points; the constants are single cells.
    EXPECT_EQ(series(run, "obs"), (std::vector<float>{10, 30, 20}));
    const struct {
        const char *variable;
        size_t points;
    } compared[] = {{"y", 9}, {"S", 9}, {"k", 1}, {"j", 1}};
    for (const auto &c : compared) {
        SCOPED_TRACE(c.variable);
        std::vector<float> ours = series(run, c.variable), theirs = series(reference + "/ref.kdf", c.variable);
        ASSERT_EQ(ours.size(), c.points);
        ASSERT_EQ(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); i++)
            ASSERT_EQ(__builtin_bit_cast(uint32_t, ours[i]), __builtin_bit_cast(uint32_t, theirs[i])) << i;
    }
    // obs rises 10 a unit of time from 10: y = obs * k + j.
    EXPECT_EQ(series(run, "y")[0], 10 * 2.5f - 1);
    EXPECT_EQ(series(run, "y")[1], 15 * 2.5f - 1);
}

TEST(Program_data_inputs, ALibraryBesideTheModelIsLoadedWithItUnlessOthersMayWriteIt) {
    spit(Dir + "/p.kmt", plain_model_text());
    ASSERT_EQ(run_program("kmt2kmf", {Dir + "/p.kmt", Dir + "/p.kmf"}, Dir), 0);
    std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/test_plugins/ext_good.so", Dir + "/p.so");
    ASSERT_TRUE(read_model(Dir + "/p.kmf"));
    EXPECT_NE(EV.ext_lib, nullptr);
    EXPECT_NE(EV.ext_dispatch, nullptr);
    EXPECT_EQ(EV.ext_funcversion, 3);

    // The model without one leaves none loaded.
    ASSERT_TRUE(read_model(Dir + "/m.kmf"));
    EXPECT_EQ(EV.ext_lib, nullptr);

    std::filesystem::permissions(Dir + "/p.so", std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    ASSERT_TRUE(read_model(Dir + "/p.kmf"));
    EXPECT_EQ(EV.ext_lib, nullptr);
    ASSERT_TRUE(read_model(Dir + "/m.kmf"));
}

}  // namespace
