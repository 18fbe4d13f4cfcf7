// The tab-separated table of a run, as kesrun --tab writes it: the export
// of the Data menu and of kesdata export. Every saved value of the run is
// written, the constants as one value; a run that saves no times (SAVEPER
// 0) still gives its table and kesrun ends well.
#include <stdio.h>

#include "rundata/exchange/exchange.h"
#include "tests/engine/sim_fixture.h"
#include "tests/support/file_helpers.h"
#include "tests/support/run_program.h"

namespace {

class Tab_export : public Sim_test {
protected:
    std::string export_run(const std::string &run_name) {
        std::string path = dir_ + "/" + run_name + ".tab";
        kdf2other(EXPORT_TAB, {run_path(run_name), path});
        return slurp(path);
    }
};

TEST_F(Tab_export, EverySavedValueIsWritten) {
    std::string text = "{UTF-8}\n" + entry("gain = 2") + entry("s = SAMPLE IF TRUE(Time > 1.5, Time, :NA:)") +
                       entry("y = gain * Time") + entry("v[r] = gain * e[r] * Time") + entry("r : one, two") +
                       entry("e[r] = 1, 2");
    ASSERT_TRUE(load(text + control_text(0, 3, 1, "1")));
    ASSERT_EQ(run("all"), RUN_DONE);
    // A missing value is an empty cell.
    EXPECT_EQ(export_run("all"),
              "Time\t0\t1\t2\t3\n"
              "e[one]\t1\n"
              "e[two]\t2\n"
              "FINAL TIME\t3\n"
              "gain\t2\n"
              "INITIAL TIME\t0\n"
              "s\t\t\t2\t3\n"
              "SAVEPER\t1\n"
              "TIME STEP\t1\n"
              "v[one]\t0\t2\t4\t6\n"
              "v[two]\t0\t4\t8\t12\n"
              "y\t0\t2\t4\t6\n");
}

// kesrun --tab on a model with SAVEPER = 0, and kesdata export of the same
// run, give the same table; both end with 0.
TEST_F(Tab_export, ARunThatSavesNoTimesIsExportedByKesrunAsByKesdata) {
    const std::string kmt = dir_ + "/s0.kmt", kmf = dir_ + "/s0.kmf";
    spit(kmt, "{UTF-8}\n" + entry("gain = 2") + entry("y = gain * Time") + control_text(0, 3, 1, "0"));
    ASSERT_EQ(run_program("kmt2kmf", {kmt, kmf}, dir_), 0);
    std::string said;
    ASSERT_EQ(run_program("kesrun", {kmf, "--out", dir_, "--run", "s0", "--tab", dir_ + "/s0.tab"}, dir_, &said, true), 0)
        << said;
    ASSERT_EQ(run_program("kesdata", {"export", dir_ + "/s0.kdf", "--as", "tab", "-o", dir_ + "/by_kesdata.tab"}, dir_), 0);
    EXPECT_EQ(slurp(dir_ + "/s0.tab"), slurp(dir_ + "/by_kesdata.tab"));
    EXPECT_NE(slurp(dir_ + "/s0.tab").find("gain\t2"), std::string::npos) << slurp(dir_ + "/s0.tab");
}

}  // namespace
