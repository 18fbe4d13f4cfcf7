// Two runs of one model compared as a report.
#include "tests/rundata/run_fixture.h"

#include "rundata/exchange/exchange.h"

namespace {

// Saves two runs of a small model to separate datasets and checks the number of differences and
// the text that comparing them gives. While a test runs, the global compare_sink points at a
// function that appends to one string, which the tests search. Inputs are changed before
// start_run, and the run is then stepped and written by run_with. Text gathers across comparisons
// until it is cleared, so a test that needs only the latest report must empty it first.
std::string report;
void collect(const char *text) { report += text; }

class Compare_test : public Run_fixture {
protected:
    void SetUp() override {
        Run_fixture::SetUp();
        report.clear();
        compare_sink = collect;
    }
    void TearDown() override {
        // The sink is global, so leaving it set would keep text flowing into this string after the
        // test.
        compare_sink = nullptr;
        Run_fixture::TearDown();
    }
    // The small run over count times; stock gains `bump` from time `from` on.
    void run_with(const std::string &file, uint32_t count, float bump, uint32_t from) {
        for (uint32_t t = 0; t < count; t++) {
            // With bump 1 from time 3, stock goes 100, 102, 104, 107, 109, 111; without it, time 3
            // gives 106.
            values[S_STOCK] = 100.0f + 2.0f * (float)t + (t >= from ? bump : 0.0f);
            values[S_FLOW] = 1.0f;
            values[S_X1] = (float)t;
            values[S_X2] = 10.0f;
            values[S_LATE] = t < 2 ? NA : (float)t * 3.0f;
            // A failed ASSERT returns only from this helper; the calling test carries on.
            ASSERT_EQ(save_at((float)t), 0);
        }
        ASSERT_GE(write_save(file.c_str(), SS.save_head, nullptr), 0);
        free_save_handles();
    }
    // Overwrites one y value of the first lookup in place, so later runs use it too. Points count
    // from 0, and rec[6] is where that lookup's y values begin.
    void set_lookup_y(uint32_t point, float y) {
        Model_header *hd = model_header(st);
        const uint32_t *rec = (const uint32_t *)st_words(hd->lookups);
        (*st_block(hd->lookup_data))[rec[6] + point] = f32_bits(y);
    }
    int count(const std::string &needle) const {
        int n = 0;
        for (size_t at = report.find(needle); at != std::string::npos; at = report.find(needle, at + 1)) n++;
        return n;
    }
};

}  // namespace

TEST_F(Compare_test, OneConstantOneLookupPointOneInitialValueAndALevel) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    std::string one = path("one.kdf"), two = path("two.kdf");
    run_with(one, 6, 0, 0);
    values[S_RATE] = 0.7f;
    values[S_START] = 8.0f;
    set_lookup_y(1, 0.6f);
    start_run();
    run_with(two, 6, 1.0f, 3);
    // Differences count by variable, not by time: stock is off at times 3, 4 and 5 but adds one,
    // beside rate, start and effect.
    EXPECT_EQ(compare_runs_report(one.c_str(), two.c_str(), 0, 0), 4);
    EXPECT_EQ(count("rate differs:\n     0.5           " + one + "\n     0.7           " + two + "\n"), 1);
    EXPECT_EQ(count("start differs:\n     7             " + one + "\n     8             " + two + "\n"), 1);
    EXPECT_EQ(count("effect differs:\n     X"), 1);
    EXPECT_EQ(count("     1                   0.5                 0.6                 \n"), 1);
    EXPECT_EQ(count("stock first differs at time 3:\n     106           " + one + "\n     107           " + two), 1);
    EXPECT_EQ(count("differs"), 4);
    EXPECT_EQ(count("*** Levels"), 1);
    EXPECT_EQ(count("*** Auxiliaries"), 0);
}

TEST_F(Compare_test, TolerancesAndAxes) {
    Model_builder b("run.kmf");
    build_run_model(b, 0);
    use_model(b);
    std::string one = path("one.kdf"), two = path("two.kdf"), shorter = path("short.kdf");
    run_with(one, 6, 0, 0);
    // 0.502 is 0.4 % above the first run's 0.5, inside a 1 % tolerance but not a zero one.
    values[S_RATE] = 0.502f;
    start_run();
    run_with(two, 6, 0, 0);
    start_run();
    run_with(shorter, 4, 0, 0);
    // Within 1 % the constant is equal; exactly it is not.
    EXPECT_EQ(compare_runs_report(one.c_str(), two.c_str(), 0.01f, 0), 0);
    EXPECT_EQ(compare_runs_report(one.c_str(), two.c_str(), 0, 0), 1);
    report.clear();
    // Axes of different lengths: the last common time, then only common times.
    int h1 = kdf_open(one.c_str()), h3 = kdf_open(shorter.c_str());
    EXPECT_EQ(comp_2_runs("one", h1, "short", h3, 0, 8, 0, 0), 0);
    EXPECT_NE(report.find("agree up to 3"), std::string::npos);
    // The same handle twice is refused.
    Message_capture local;
    // The result -1 keeps a refusal apart from 0, which means no differences.
    EXPECT_EQ(comp_2_runs("one", h1, "one", h1, 0, 8, 0, 0), -1);
    EXPECT_EQ(local.numbers(), (std::vector<std::pair<int, int>>{{8, 1971}}));
}
