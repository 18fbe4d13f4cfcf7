// Data files: the series of earlier runs feed the data variables of a
// model, interpolated over one data time axis; the end and the lack of data
// are reported once; data equations fill data variables at every data time.
#include "engine/interp.h"
#include "tests/engine/run_inputs_fixture.h"
#include "tests/support/file_helpers.h"

namespace {

class Data_test : public Inputs_test {
protected:
    // A run of a small source model whose "d" = offset + Time * Time is saved
    // every `every` from `start` to `end`; the run's path.
    std::string source_run(const std::string &name, float start, float end, float every, float offset = 5) {
        std::string text = "{UTF-8}\n" + entry("d = " + std::to_string(offset) + " + Time * Time") +
                           control_text(start, end, 1, std::to_string(every).c_str());
        EXPECT_TRUE(load(text));
        EXPECT_EQ(run(name), RUN_DONE);
        close_all_kdf(1);
        return run_path(name);
    }
    int run_data(const std::string &name, const std::string &files) {
        return run_with(name, [&](RunRequest &rq) { rq.data_files = files.c_str(); });
    }
    std::string data_model(const std::string &extra = "") {
        return "{UTF-8}\n" + entry("d") + entry("y = d * 1") + extra + control_text(0, 30, 1, "1");
    }
};

TEST_F(Data_test, SeriesAreInterpolatedAndHeldAfterTheirEnd) {
    std::string src = source_run("src", 0, 20, 10);  // d: 5, 105, 405 at 0, 10, 20
    ASSERT_TRUE(load(data_model()));
    Message_capture cap;
    ASSERT_EQ(run_data("run", src), RUN_DONE);
    std::vector<float> y = series("run", "y");
    ASSERT_EQ(y.size(), 31u);
    const float want[][2] = {{0, 5}, {5, 55}, {10, 105}, {15, 255}, {19, 375}, {20, 405}, {21, 405}, {30, 405}};
    for (auto &w : want) EXPECT_FLOAT_EQ(y[(size_t)w[0]], w[1]) << "at " << w[0];
    int ended = 0;
    for (auto &m : cap.numbers()) ended += m.second == MSG_DATA_ENDED;
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(has_message(cap, MSG_DATA_MISSING));
}

// A series whose slope overflows as TIME 5 reaches its point: the run
// stops there. The delay's output, set before the data, holds its value
// for 5; y and z, computed after the data, were not computed for 5 and are
// missing.
TEST_F(Data_test, AFailureAdvancingTheDataLeavesWhatFollowsMissing) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d = IF THEN ELSE(Time < 6, 3e+38, -3e+38)") + control_text(0, 10, 1, "1")));
    ASSERT_EQ(run("src"), RUN_DONE);
    close_all_kdf(1);
    ASSERT_TRUE(load(data_model(entry("z = y + 1") + entry("late = DELAY FIXED(Time, 2, 0)"))));
    Message_capture cap({{MSG_FLT_VARIABLE, "#1098 %s at %g"}});
    ASSERT_EQ(run_data("run", run_path("src")), RUN_DONE);
    bool named = false;
    for (auto &m : cap.messages()) named |= m.number == MSG_FLT_VARIABLE && m.text.rfind("#1098 d at 5", 0) == 0;
    EXPECT_TRUE(named);
    std::vector<float> times;
    series("run", "Time", &times);
    EXPECT_EQ(times, (std::vector<float>{0, 1, 2, 3, 4, 5}));
    const std::vector<float> y = saved("run", "y"), z = saved("run", "z"), late = saved("run", "late");
    ASSERT_EQ(y.size(), 6u);
    ASSERT_EQ(z.size(), 6u);
    ASSERT_EQ(late.size(), 6u);
    EXPECT_EQ(late[5], 3.0f);
    EXPECT_EQ(y[4], 3e38f);
    EXPECT_TRUE(value_is_na(y[5])) << y[5];
    EXPECT_TRUE(value_is_na(z[5])) << z[5];
}

TEST_F(Data_test, EachInterpolationKind) {
    std::string src = source_run("src", 0, 20, 10);  // d: 5, 105, 405 at 0, 10, 20
    struct Case {
        const char *keyword;
        std::vector<std::pair<int, float>> want;  // TIME, y
    } cases[] = {
        {"", {{0, 5}, {5, 55}, {15, 255}, {25, 405}}},
        {" :HOLD BACKWARD:", {{0, 5}, {5, 5}, {9, 5}, {10, 105}, {15, 105}, {25, 405}}},
        {" :LOOK FORWARD:", {{0, 5}, {1, 105}, {10, 105}, {11, 405}, {25, 405}}},
    };
    int n = 0;
    for (const Case &c : cases) {
        ASSERT_TRUE(load("{UTF-8}\n" + entry(std::string("d") + c.keyword) + entry("y = d * 1") +
                         control_text(0, 30, 1, "1")));
        std::string name = "kind" + std::to_string(n++);
        ASSERT_EQ(run_data(name, src), RUN_DONE) << c.keyword;
        std::vector<float> y = series(name, "y");
        ASSERT_EQ(y.size(), 31u) << c.keyword;
        for (auto &w : c.want) EXPECT_FLOAT_EQ(y[(size_t)w.first], w.second) << c.keyword << " at " << w.first;
    }
    // Raw data: a value only within half a step of a data time, NA elsewhere.
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d :RAW:") + entry("y = d * 1") + control_text(0, 30, 1, "1")));
    ASSERT_EQ(run_data("raw", src), RUN_DONE);
    std::vector<float> t;
    std::vector<float> y = series("raw", "y", &t);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(t, (std::vector<float>{0, 10, 20}));
    EXPECT_EQ(y, (std::vector<float>{5, 105, 405}));
}

TEST_F(Data_test, DataThatBeginsLateIsReportedOnce) {
    std::string src = source_run("late", 5, 25, 10);  // d at 5, 15, 25
    ASSERT_TRUE(load(data_model()));
    Message_capture cap;
    ASSERT_EQ(run_data("run", src), RUN_DONE);
    std::vector<float> y = series("run", "y");
    ASSERT_EQ(y.size(), 31u);
    EXPECT_FLOAT_EQ(y[0], 30);  // the first value from the start
    EXPECT_FLOAT_EQ(y[4], 30);
    EXPECT_FLOAT_EQ(y[10], 30 + 0.5f * 200);
    int missing = 0;
    for (auto &m : cap.numbers()) missing += m.second == MSG_DATA_MISSING;
    EXPECT_EQ(missing, 1);
}

TEST_F(Data_test, TheFileListedLastWins) {
    std::string a = source_run("a", 0, 20, 10, 5);
    std::string b = source_run("b", 0, 20, 10, 1000);
    ASSERT_TRUE(load(data_model()));
    ASSERT_EQ(run_data("ab", a + "," + b), RUN_DONE);
    EXPECT_FLOAT_EQ(series("ab", "y")[0], 1000);
    ASSERT_EQ(run_data("ba", b + "," + a), RUN_DONE);
    EXPECT_FLOAT_EQ(series("ba", "y")[0], 5);
}

TEST_F(Data_test, DataEquationsAreCompletedAtEveryDataTime) {
    std::string src = source_run("src", 0, 20, 10);
    ASSERT_TRUE(load(data_model(entry("e := d * 2") + entry("w = e"))));
    ASSERT_EQ(run_data("run", src), RUN_DONE);
    std::vector<float> w = series("run", "w");
    ASSERT_EQ(w.size(), 31u);
    EXPECT_FLOAT_EQ(w[0], 10);
    EXPECT_FLOAT_EQ(w[10], 210);
    EXPECT_FLOAT_EQ(w[5], 110);  // interpolated between the computed points
    EXPECT_FLOAT_EQ(w[25], 810);
}

// A second data file puts more times on the axis than d has: the data
// equation reads missing points there, takes no value at them and is
// interpolated between the times it has, with nothing reported.
TEST_F(Data_test, ADataEquationReadingMissingPointsSkipsThoseTimes) {
    std::string src = source_run("src", 0, 20, 10);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("f = Time") + control_text(0, 20, 1, "5")));
    ASSERT_EQ(run("dense"), RUN_DONE);
    close_all_kdf(1);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("d") + entry("f") + entry("e := d * 2") + entry("w = e") + entry("v = f") +
                     control_text(0, 30, 1, "1")));
    Message_capture cap;
    ASSERT_EQ(run_data("run", src + "," + run_path("dense")), RUN_DONE);
    for (auto &m : cap.numbers()) EXPECT_LT(m.first, 5) << m.second;
    std::vector<float> w = series("run", "w"), v = series("run", "v");
    ASSERT_EQ(w.size(), 31u);
    EXPECT_FLOAT_EQ(w[5], 110);
    EXPECT_FLOAT_EQ(w[10], 210);
    EXPECT_FLOAT_EQ(w[15], 510);
    EXPECT_FLOAT_EQ(v[15], 15);
}

// How a data equation's element marks its series: accumulating, one total
// or shifted; the series is found wherever the cursor stands; a shift that
// is NA and an element without a series are reported.
TEST_F(Data_test, DataEquationMarksReachTheirSeries) {
    run_inputs_install();
    float values[3] = {0, 0, 0};
    ExogSeries series_of[3] = {};
    for (int i = 0; i < 3; i++) {
        series_of[i].value = &values[i];
        series_of[i].next = i < 2 ? &series_of[i + 1] : nullptr;
    }
    struct Saved {
        void *list = GV.exog_list, *cur = GV.cur_exog;
        float *values = GV.values;
        ~Saved() { GV.exog_list = list, GV.cur_exog = cur, GV.values = values; }
    } saved;
    GV.exog_list = &series_of[0];
    GV.values = values;
    float shift = 2.5f, na_shift = NA;
    const struct {
        int element, cursor;
        float *shift;
        int mark;
        uint8_t mode;
        float point_time;
        int message;
    } cases[] = {
        {0, 0, nullptr, 0x08, 0x88, 0, 0},   // accumulates
        {2, 1, nullptr, 0x10, 0x90, 0, 0},   // one total, found after the cursor
        {0, 2, &shift, 0, 0x80, 2.5f, 0},    // shifted, found before the cursor
        {1, 0, &na_shift, 0, 0x80, NA, MSG_DATA_SHIFT_NA},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        for (auto &e : series_of) e.mode = 0, e.point_time = 0;
        GV.cur_exog = &series_of[c.cursor];
        Message_capture cap;
        ASSERT_NE(interp_builtins.find_exog, nullptr);
        interp_builtins.find_exog(&values[c.element], c.shift, c.mark);
        EXPECT_EQ(series_of[c.element].mode, c.mode);
        EXPECT_EQ(__builtin_bit_cast(uint32_t, series_of[c.element].point_time), __builtin_bit_cast(uint32_t, c.point_time));
        EXPECT_EQ(GV.cur_exog, &series_of[c.element]);
        EXPECT_EQ(has_message(cap, MSG_DATA_SHIFT_NA), c.message == MSG_DATA_SHIFT_NA);
    }
    // Reading a missing point of a marked series warns; of a plain one not.
    Message_capture cap;
    series_of[1].mode = 0;
    interp_builtins.check_time_shift_usage(&values[2], &values[1]);
    EXPECT_FALSE(has_message(cap, MSG_DATA_READS_MARKED));
    series_of[1].mode = 0x08;
    interp_builtins.check_time_shift_usage(&values[2], &values[1]);
    EXPECT_TRUE(has_message(cap, MSG_DATA_READS_MARKED));
    // An element with no series.
    float stray = 0;
    run_with_top_recovery([&] { interp_builtins.find_exog(&stray, nullptr, 0x08); });
    EXPECT_TRUE(has_message(cap, MSG_DATA_NO_SERIES));
}

TEST_F(Data_test, AFailingDataEquationStopsTheSetUp) {
    std::string src = source_run("src", 0, 20, 10);
    ASSERT_TRUE(load(data_model(entry("e := d / (d - d)") + entry("w = e"))));
    Message_capture cap;
    EXPECT_EQ(run_data("run", src), RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_DATA_EQ_FAILED));
    EXPECT_FALSE(has_run("run"));
}

TEST_F(Data_test, AFailedSetUpClosesTheFilesItOpenedAndKeepsTheOthers) {
    std::string src = source_run("src", 0, 20, 10);
    std::string kept = source_run("kept", 0, 20, 10);
    ASSERT_TRUE(load(data_model()));
    ASSERT_GE(kdf_open(kept.c_str()), 0);  // open before the set-up begins
    Message_capture cap;
    // An optimisation without a payoff fails after the data files are read.
    EXPECT_EQ(run_with("fail", [&](RunRequest &rq) {
                  rq.data_files = src.c_str();
                  rq.optimise = 1;
              }),
              RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_PAYOFF_MISSING));
    EXPECT_EQ(kdf_fid(src.c_str()), -1);
    EXPECT_GE(kdf_fid(kept.c_str()), 0);
    close_all_kdf(1);
}

TEST_F(Data_test, MissingSourcesAndFilesAreRefused) {
    std::string src = source_run("src", 0, 20, 10);
    ASSERT_TRUE(load(data_model()));
    {
        Message_capture cap;
        EXPECT_EQ(run("nofile"), RUN_SETUP_FAILED);
        EXPECT_TRUE(has_message(cap, MSG_DATA_NO_SOURCE));
        EXPECT_FALSE(has_run("nofile"));
    }
    {
        Message_capture cap;
        EXPECT_EQ(run_data("badfile", dir_ + "/nosuch.kdf"), RUN_SETUP_FAILED);
        EXPECT_FALSE(has_run("badfile"));
    }
    ASSERT_TRUE(load("{UTF-8}\n" + entry("other") + entry("y = other") + control_text(0, 3, 1, "1")));
    {
        // A data variable the files do not hold: warned once, NA.
        Message_capture cap;
        ASSERT_EQ(run_data("absent", src), RUN_DONE);
        EXPECT_TRUE(has_message(cap, MSG_DATA_NONE));
    }
    // A model that reads no data (the program's road as kesrun's): a data
    // file named for the run that cannot be read refuses the run all the
    // same, named as the data file it is.
    spit(dir_ + "/damaged.kdf", "garbage\n");
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = 1") + control_text(0, 3, 1, "1")));
    for (const std::string &file : {dir_ + "/nosuch.kdf", dir_ + "/damaged.kdf"}) {
        SCOPED_TRACE(file);
        Message_capture cap;
        EXPECT_EQ(run_data("unread", file), RUN_SETUP_FAILED);
        EXPECT_TRUE(has_message(cap, MSG_DATA_FILE_UNREAD));
        EXPECT_FALSE(has_run("unread"));
    }
}

TEST_F(Data_test, AxisTimesMergeWithinTheTolerance) {
    GV.run_pool = _blk_start(0);
    GV.exog_times = 0;
    GV.time_list = nullptr;
    GV.time_slop = 0.001f;
    const float a[] = {0, 1, 2};
    const float b[] = {1.00001f, 1.5f, 3};
    _include_time_vals(a, 3);
    _include_time_vals(b, 3);
    ASSERT_EQ(GV.exog_times, 5);
    const float want[] = {0, 1, 1.5f, 2, 3};
    for (int i = 0; i < 5; i++) EXPECT_FLOAT_EQ(GV.time_list[i], want[i]);
    // Placing a series: two points of one axis time keep the later one.
    float t[] = {1, 1.00001f, 3}, v[] = {10, 11, 30};
    uint8_t bits[1] = {0};
    EXPECT_EQ(_add_time_entry(t, v, 3, bits), 2);
    EXPECT_EQ(bits[0], 0x12);  // axis positions 1 and 4
    EXPECT_FLOAT_EQ(v[0], 11);
    // The tolerance: spacings below TIME STEP lower it, tiny ones do not.
    GV.time_slop = 1;
    const float close[] = {0, 0.25f, 0.25000001f, 1};
    _setup_data_time_slop(close, 4);
    EXPECT_FLOAT_EQ(GV.time_slop, 0.25f);
    blk_clear(GV.run_pool);
    GV.run_pool = nullptr;
    GV.exog_times = 0;
    GV.time_list = nullptr;
    GV.time_slop = 0;
}

}  // namespace
