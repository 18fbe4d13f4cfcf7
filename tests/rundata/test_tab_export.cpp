// The tab-separated export of a run: every saved value of the run, the
// constants as one value and the series with their missing points.
#include <stdio.h>

#include "rundata/tab_export.h"
#include "tests/engine/sim_fixture.h"

namespace {

class Tab_export : public Sim_test {
protected:
    std::string export_run(const std::string &run_name) {
        int h = kdf_open(run_path(run_name).c_str());
        EXPECT_GE(h, 0);
        std::string path = dir_ + "/" + run_name + ".tab";
        FILE *out = fopen(path.c_str(), "w");
        EXPECT_NE(out, nullptr);
        if (!out) return "";
        EXPECT_GE(kdf_write_tab(h, out), 0);
        fclose(out);
        kdf_close(h);
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(Tab_export, EverySavedValueIsWritten) {
    std::string text = "{UTF-8}\n" + entry("gain = 2") + entry("s = SAMPLE IF TRUE(Time > 1.5, Time, :NA:)") +
                       entry("y = gain * Time") + entry("v[r] = gain * e[r] * Time") + entry("r : one, two") +
                       entry("e[r] = 1, 2");
    ASSERT_TRUE(load(text + control_text(0, 3, 1, "1")));
    ASSERT_EQ(run("all"), RUN_DONE);
    EXPECT_EQ(export_run("all"),
              "Time\t0\t1\t2\t3\n"
              "e[one]\t1\n"
              "e[two]\t2\n"
              "FINAL TIME\t3\n"
              "gain\t2\n"
              "INITIAL TIME\t0\n"
              "s\tNA\tNA\t2\t3\n"
              "SAVEPER\t1\n"
              "TIME STEP\t1\n"
              "v[one]\t0\t2\t4\t6\n"
              "v[two]\t0\t4\t8\t12\n"
              "y\t0\t2\t4\t6\n");
}

TEST_F(Tab_export, NoRunNoTable) {
    FILE *out = tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(kdf_write_tab(-1, out), -1);
    EXPECT_EQ(kdf_write_tab(7, out), -1);
    EXPECT_EQ(ftell(out), 0);
    fclose(out);
}

}  // namespace
