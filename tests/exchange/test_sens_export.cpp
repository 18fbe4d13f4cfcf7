// The sensitivity section of a sensitivity run written in its four layouts.
#include "tests/exchange/small_run.h"

#include "rundata/exchange/exchange.h"
#include "tests/support/file_helpers.h"

namespace {

class Sens_export : public Small_run_test {
protected:
    // Two runs of rate (a constant) and stock (a series of 3 saved times).
    void SetUp() override {
        write_run = false;
        Small_run_test::SetUp();
        SensHeader sens{};
        GV.sens_list = &sens;
        file = path("sens.kdf");
        EV.stream_results = 0;
        for (uint32_t t = 0; t < 3; t++) {
            values[S_STOCK] = 100.0f + (float)t;
            ASSERT_EQ(save_at((float)t), 0);
        }
        int fd = write_save(file.c_str(), SS.save_head, "run.ksc");
        ASSERT_GE(fd, 0);
        Container_header hd{};
        ASSERT_TRUE(_v_read_at(fd, 0, &hd, sizeof hd));
        sens.n_runs = 2;
        sens.n_single = 2;
        sens.n_series = 1;
        sens.n_varied = 1;
        sens.values_pos = hd.extra_pos + sizeof sens + 12;
        uint32_t slots[3] = {S_START, S_RATE, S_STOCK};  // an initial value before the constant
        float run_values[2][5] = {{7, 0.5f, 1, 2, 3}, {8, 0.7f, 5, 6, 7}};
        _v_lseek(fd, (long)hd.extra_pos, 0);
        _v_write(fd, &sens, sizeof sens);
        _v_write(fd, slots, sizeof slots);
        _v_write(fd, run_values, sizeof run_values);
        _v_close(fd);
        ASSERT_EQ(write_save_commit(1), 1);
        GV.sens_list = nullptr;
        free_save_handles();
    }
    std::string exported(const char *options) {
        std::string out = path("s.tab");
        EXPECT_EQ(_export_sens_data({file, out, options}), 0);
        close_all_kdf(1);
        return slurp(out);
    }
    std::string file;
};

}  // namespace

TEST_F(Sens_export, FourLayouts) {
    // Constants first, then the other single values, then the series. The
    // heading's first text is the language file's (here "#<n>").
    EXPECT_EQ(exported(""), "#2000\t1\t2\nrate\t0.5\t0.7\nstart\t7\t8\nT1 stock\t1\t5\nT2 stock\t2\t6\nT3 stock\t3\t7\n");
    EXPECT_EQ(exported("!"), "#2000\t1\t2\nrate\t0.5\t0.7\nstart\t7\t8\nstock\t3\t7\n");
    EXPECT_EQ(exported("!#"), exported("!"));
    EXPECT_EQ(exported("*"), "#2000\trate\tstart\tT1 stock\tT2 stock\tT3 stock\n1\t0.5\t7\t1\t2\t3\n2\t0.7\t8\t5\t6\t7\n");
    EXPECT_EQ(exported("#["),
              "#2001\t0\t1\t2\nrate[S1]\t0.5\nstart[S1]\t7\nstock[S1]\t1\t2\t3\nrate[S2]\t0.7\nstart[S2]\t8\nstock[S2]\t5\t6\t7\n");
    EXPECT_EQ(exported("#*"), "#2001\tS1 rate\tS1 start\tS1 stock\tS2 rate\tS2 start\tS2 stock\n"
                              "0\t0.5\t7\t1\t0.7\t8\t5\n1\t\t\t2\t\t\t6\n2\t\t\t3\t\t\t7\n");
}

TEST_F(Sens_export, NotASensitivityRunWritesNothing) {
    run_small(3, false, path("plain.kdf"));
    cap.clear();
    std::string out = path("p.tab");
    EXPECT_EQ(_export_sens_data({path("plain.kdf"), out}), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
    // A file already there is left as it was.
    spit(out, "kept");
    EXPECT_EQ(_export_sens_data({path("plain.kdf"), out}), 2);
    EXPECT_EQ(slurp(out), "kept");
    EXPECT_TRUE(cap.numbers().empty());
    EXPECT_EQ(_export_sens_data({file}), 0);  // fewer than two arguments
    EXPECT_EQ(_export_sens_data({file, path("no/such/dir/x.tab")}), 1);
    EXPECT_EQ(cap.numbers().back(), std::make_pair(8, 1999));
}
