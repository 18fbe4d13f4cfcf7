// Payoffs: a policy payoff (a weighted integral) and a calibration payoff
// (weighted squared errors at the data times) against values worked out by
// hand, the payoff report's per-element sums, and faulty definitions.
#include <fstream>

#include "analysis/payoff.h"
#include "tests/engine/run_inputs_fixture.h"

namespace {

class Payoff_test : public Inputs_test {
protected:
    double run_payoff(const std::string &name, const std::string &kpd, const std::string &data = "",
                      bool report = false) {
        GV.last_payoff = 0;
        int r = run_with(name, [&](RunRequest &rq) {
            rq.payoff_file = kpd.c_str();
            if (!data.empty()) rq.data_files = data.c_str();
            rq.step_report = report ? 1 : 0;
        });
        EXPECT_EQ(r, RUN_DONE);
        return GV.last_payoff;
    }
    // A run whose "d" = Time * Time is saved at 0, 2, ..., 10.
    std::string squares() {
        EXPECT_TRUE(load("{UTF-8}\n" + entry("d = Time * Time") + control_text(0, 10, 1, "2")));
        EXPECT_EQ(run("squares"), RUN_DONE);
        close_all_kdf(1);
        return run_path("squares");
    }
};

TEST_F(Payoff_test, PolicyPayoffIsTheWeightedIntegral) {
    ASSERT_TRUE(load("{UTF-8}\n" + entry("y = 2") + entry("w = 3") + entry("r : r1, r2") + entry("v[r] = 1, 4") +
                     control_text(0, 5, 0.5, "1")));
    struct Case {
        const char *text;
        double want;
    } cases[] = {
        // 11 evaluations (the initial one included) of weight x value x 0.5.
        {"*P\ny 1\n", 11 * 2 * 1 * 0.5},
        {"*POLICY\ny = w\n", 11 * 2 * 3 * 0.5},
        {"*P\ny -2\n", 11 * 2 * -2 * 0.5},
        {"*P\nv[r] 0.5\n", 11 * (1 + 4) * 0.5 * 0.5},
        {"*p\n\n{ a comment }\ny 1\nw 1\n", 11 * (2 + 3) * 0.5},
    };
    int n = 0;
    for (const Case &c : cases) {
        std::string kpd = file("p" + std::to_string(n) + ".kpd", c.text);
        EXPECT_DOUBLE_EQ(run_payoff("p" + std::to_string(n), kpd), c.want) << c.text;
        n++;
    }
}

TEST_F(Payoff_test, CalibrationPayoffAndItsReport) {
    std::string data = squares();
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(1, 0)") + entry("y = 2 * x") + control_text(0, 10, 1, "1")));
    // x = t and y = 2t against d = t^2 at t = 0, 2, ..., 10.
    double sx = 0, sy = 0;
    for (int t = 0; t <= 10; t += 2) {
        sx += (2.0 * (t - t * t)) * (2.0 * (t - t * t));
        sy += (2.0 * t - t * t) * (2.0 * t - t * t);
    }
    std::string kpd = file("cal.kpd", "*CALIBRATION\ny | d 1\nx | d = -2\n");
    EXPECT_DOUBLE_EQ(run_payoff("cal", kpd, data, true), -(sx + sy));

    // The report: the total, then the elements by the size of their share.
    std::ifstream rep(dir_ + "/cal.rep");
    ASSERT_TRUE(rep.good());
    std::vector<std::string> lines;
    for (std::string line; std::getline(rep, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 6u);
    EXPECT_NE(lines[0].find(std::to_string((long long)-(sx + sy))), std::string::npos) << lines[0];
    EXPECT_EQ(lines[3].rfind("\tSource\tRSquare", 0), 0u);
    char name[64];
    double sum, share;
    int count, missed;
    ASSERT_EQ(sscanf(lines[4].c_str(), "%63[^\t]\t%lg\t%lg\t%d\t%d", name, &sum, &share, &count, &missed), 5);
    EXPECT_STREQ(name, "x|d");
    EXPECT_DOUBLE_EQ(sum, -sx);
    EXPECT_NEAR(share, 100 * sx / (sx + sy), 1e-4);
    EXPECT_EQ(count, 6);
    EXPECT_EQ(missed, 0);
    ASSERT_EQ(sscanf(lines[5].c_str(), "%63[^\t]\t%lg\t%lg\t%d\t%d", name, &sum, &share, &count, &missed), 5);
    EXPECT_STREQ(name, "y|d");
    EXPECT_DOUBLE_EQ(sum, -sy);

    // The one-step report: each element's error at every data time.
    std::string expected;
    for (int t = 0; t <= 10; t += 2)
        expected += "y|d\n" + std::to_string(t) + " " + std::to_string(2 * t - t * t) + "\nx|d\n" + std::to_string(t) +
                    " " + std::to_string(t - t * t) + "\n";
    EXPECT_EQ(read_file_bytes(dir_ + "/cal_1step.err"), expected);
}

TEST_F(Payoff_test, DataTimesAreComparedWithinHalfAStep) {
    // Data at 0, 2, ..., 10 against a run to 5 with TIME STEP 2: the point
    // at 6 lies after the last computed time and is never compared.
    std::string data = squares();
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(1, 0)") + control_text(0, 4, 1, "1")));
    std::string kpd = file("cal.kpd", "x | d 1\n");
    double want = 0;
    for (int t = 0; t <= 4; t += 2) want -= (double)(t - t * t) * (t - t * t);
    EXPECT_DOUBLE_EQ(run_payoff("short", kpd, data, true), want);
    std::ifstream rep(dir_ + "/short.rep");
    std::vector<std::string> lines;
    for (std::string line; std::getline(rep, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 5u);
    int count = 0, missed = 0;
    char name[64];
    double sum, share;
    ASSERT_EQ(sscanf(lines[4].c_str(), "%63[^\t]\t%lg\t%lg\t%d\t%d", name, &sum, &share, &count, &missed), 5);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(missed, 3);
}

TEST_F(Payoff_test, FaultyDefinitionsAreReported) {
    std::string data = squares();
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(1, 0)") + control_text(0, 4, 1, "1")));
    struct Case {
        const char *text;
        int message;
        bool data_file = true;  // the run is given the data file
    } cases[] = {
        {"x | nosuch 1\n", MSG_PAYOFF_NO_DATA},
        // No data file chosen at all: the message says where to choose one.
        {"x | d 1\n", MSG_PAYOFF_NO_DATA_FILE, false},
        {"nosuch | d 1\n", MSG_PAYOFF_UNKNOWN},
        {"x | d\n", MSG_PAYOFF_NO_WEIGHT},
        {"x | d * wrong\n", MSG_PAYOFF_CALIB_WEIGHT},
        {"*P\nnosuch 1\n", MSG_PAYOFF_UNKNOWN},
        {"*P\nx * nosuch\n", MSG_PAYOFF_POLICY_WEIGHT},
    };
    for (const Case &c : cases) {
        std::string kpd = file("bad.kpd", c.text);
        std::filesystem::remove(run_path("bad"));
        Message_capture cap;
        // A run that needs its payoff (here a filtered one) is refused.
        EXPECT_EQ(run_with("bad",
                           [&](RunRequest &rq) {
                               rq.payoff_file = kpd.c_str();
                               if (c.data_file) rq.data_files = data.c_str();
                               rq.kalman = 1;
                           }),
                  RUN_SETUP_FAILED)
            << c.text;
        EXPECT_TRUE(has_message(cap, c.message)) << c.text;
        EXPECT_EQ(has_message(cap, MSG_PAYOFF_NO_DATA), c.message == MSG_PAYOFF_NO_DATA) << c.text;
        // One message, the reader's: not also that the file is needed.
        EXPECT_FALSE(has_message(cap, MSG_PAYOFF_REQUIRED)) << c.text;
        EXPECT_FALSE(has_run("bad"));
    }
}

TEST_F(Payoff_test, ReportStatistics) {
    // Residuals that alternate in sign correlate -1 at lag 1 and +1 at lag
    // 2; one point, or no pair with both model values present, gives 0.
    const float d[] = {1, 3, 1, 3, 1, 3}, m[] = {2, 2, 2, 2, 2, 2};
    const int idx[] = {0, 1, 2, 3, 4, 5};
    EXPECT_NEAR(report_autocor(d, m, 6, idx, 1), -1.0, 1e-12);
    EXPECT_NEAR(report_autocor(d, m, 6, idx, 2), 1.0, 1e-12);
    EXPECT_EQ(report_autocor(d, m, 1, idx, 1), 0.0);
    const float na_model[] = {2, NA, 2, NA, 2, NA};
    EXPECT_EQ(report_autocor(d, na_model, 6, idx, 1), 0.0);  // no pair with both present
}

}  // namespace
