// The Kalman filter: on a one-level linear model with noisy data, the
// filtered level and the likelihood follow a scalar Kalman filter written
// out here; a singular covariance gives its message, never NaN; and the
// matrix kernels on small cases.
#include <math.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "analysis/kalman.h"
#include "analysis/payoff.h"
#include "tests/engine/run_inputs_fixture.h"

namespace {

class Kalman_test : public Inputs_test {
protected:
    void TearDown() override {
        kalman_close();
        Inputs_test::TearDown();
    }
    // Data z at 0, 1, ..., 10 from a run of its own; its path and values.
    std::string noisy_data(std::vector<float> *z) {
        EXPECT_TRUE(load("{UTF-8}\n" + entry("z = 10 * EXP(-0.1 * Time) + SIN(Time * 7)") + control_text(0, 10, 1, "1")));
        EXPECT_EQ(run("data"), RUN_DONE);
        *z = series("data", "z");
        close_all_kdf(1);
        return run_path("data");
    }
    int filtered_run(const std::string &name, const std::string &data, const std::string &kpd, const std::string &prm) {
        return run_with(name, [&](RunRequest &rq) {
            rq.kalman_control = prm.c_str();
            rq.data_files = data.c_str();
            rq.payoff_file = kpd.c_str();
            rq.kalman = 1;
        });
    }
};

// The scalar filter written out: G = 1 + a dt, H = 1; with a steady-state
// limit the gain and the innovation variance stay as they were at that
// update. Compares the filtered level and the likelihood.
void expect_closed_form(const std::vector<float> &z, const std::vector<float> &x, double loglike_got, int steady) {
    const double R = 0.5, Q = 0.2, P0 = 2, a = -0.1, dt = 1, G = 1 + a * dt;
    double xs = 10, P = P0, loglike = 0, K = 0, S = 0;
    for (int t = 0; t <= 10; t++) {
        double xp = xs, Pp = P;
        if (t > 0) {
            xp = xs + dt * a * xs;
            Pp = G * P * G + Q;
        }
        if (steady == 0 || t < steady) {
            S = Pp + R;
            K = Pp / S;
        }
        const double r = z[(size_t)t] - xp;
        xs = xp + K * r;
        loglike += -0.5 * (log(S) + r * r / S);
        P = 1 / (1 / Pp + 1 / R);
        EXPECT_NEAR(x[(size_t)t], xs, 1e-4 * fabs(xs)) << "at " << t;
    }
    EXPECT_NEAR(loglike_got, loglike, 1e-4 * fabs(loglike));
}

TEST_F(Kalman_test, ScalarFilterMatchesTheClosedForm) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_EQ(z.size(), 11u);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n");
    struct Case {
        const char *settings;
        int steady;  // the update from which the gain stays
    } cases[] = {{":NSDW = 4\n:COM a scalar filter\nx 0.2 2\n", 0},
                 {":IDHT ON\nx 0.2 2\n", 0},
                 {":STEA yes\n:NSS 3\nx 0.2 2\n", 3}};
    for (const Case &c : cases) {
        std::string prm = file("kal.prm", c.settings);
        GV.last_payoff = 0;
        ASSERT_EQ(filtered_run("filtered", data, kpd, prm), RUN_DONE) << c.settings;
        std::vector<float> x = series("filtered", "x");
        ASSERT_EQ(x.size(), 11u);
        expect_closed_form(z, x, GV.last_payoff, c.steady);
        EXPECT_EQ(KAL.step_count, 11);
    }
}

TEST_F(Kalman_test, PredictionStepReportsLeaveTheRunAsItWas) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n"), prm = file("kal.prm", "x 0.2 2\n");
    ASSERT_EQ(filtered_run("plain", data, kpd, prm), RUN_DONE);
    ASSERT_EQ(run_with("reported",
                       [&](RunRequest &rq) {
                           rq.kalman_control = prm.c_str();
                           rq.data_files = data.c_str();
                           rq.payoff_file = kpd.c_str();
                           rq.kalman = 1;
                           rq.step_report = 1;
                           rq.step_report_count = 2;
                       }),
              RUN_DONE);
    // The runs ahead are undone: the filtered run is the same.
    std::vector<float> plain = series("plain", "x"), reported = series("reported", "x");
    ASSERT_EQ(plain.size(), 11u);
    EXPECT_EQ(plain, reported);
    // Report 2: at each update the prediction one step further on, from
    // the state before the correction, against the next data point.
    std::vector<std::string> lines;
    std::istringstream in(read_file_bytes(dir_ + "/reported_2step.err"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 20u);
    const double R = 0.5, Q = 0.2, a = -0.1;
    double xs = 10, P = 2;
    for (int t = 0; t < 10; t++) {
        double xp = t > 0 ? xs + a * xs : xs, Pp = t > 0 ? (1 + a) * P * (1 + a) + Q : P;
        double time = 0, err = 0;
        EXPECT_EQ(lines[(size_t)2 * t], "x|z");
        ASSERT_EQ(sscanf(lines[(size_t)2 * t + 1].c_str(), "%lg %lg", &time, &err), 2);
        EXPECT_EQ(time, t + 1);
        EXPECT_NEAR(err, xp * (1 + a) - z[(size_t)t + 1], 1e-4 * fabs(xp));
        const double K = Pp / (Pp + R);
        xs = xp + K * (z[(size_t)t] - xp);
        P = 1 / (1 / Pp + 1 / R);
    }
    EXPECT_FALSE(read_file_bytes(dir_ + "/reported_1step.err").empty());
}

TEST_F(Kalman_test, TheTraceHoldsOneBlockPerUpdate) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n"), prm = file("kal.prm", ":DEBUG\nx 0.2 2\n");
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    int r = filtered_run("traced", data, kpd, prm);
    kalman_close();
    std::filesystem::current_path(was);
    ASSERT_EQ(r, RUN_DONE);
    std::string trace = read_file_bytes(dir_ + "/kalman.err");
    EXPECT_NE(trace.find("\n\n****Time = 0;  Sample = 1 \npredicted state xhatp:\n"), std::string::npos);
    EXPECT_NE(trace.find("Dynamics Matrix\n"), std::string::npos);
    EXPECT_NE(trace.find("Measurement Matrix\n             0            \n0            1 "), std::string::npos);
    EXPECT_NE(trace.find(" covxp before init_kalman: - (Time = 0)\n           0 \n"), std::string::npos);
    int blocks = 0;
    for (size_t at = 0; (at = trace.find("********************************", at)) != std::string::npos; at++) blocks++;
    EXPECT_EQ(blocks, 11);
    EXPECT_NE(trace.find("Time = 10;  Sample = 11 \n"), std::string::npos);
}

TEST_F(Kalman_test, SingularCovarianceIsReportedNotNaN) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    // No observation noise, no process noise and no initial uncertainty.
    std::string kpd = file("cal.kpd", "x | z 0\n");
    std::string prm = file("kal.prm", "x 0 0\n");
    Message_capture cap;
    GV.last_payoff = 0;
    ASSERT_EQ(filtered_run("singular", data, kpd, prm), RUN_DONE);
    EXPECT_TRUE(has_message(cap, MSG_KAL_FAILED));
    EXPECT_TRUE(has_message(cap, MSG_KAL_FAILED_STEP));
    EXPECT_TRUE(isfinite(GV.last_payoff));
    for (float v : series("singular", "x")) EXPECT_TRUE(isfinite(v));
}

// A bad line of the settings is reported and left out: the run filters as
// with the good lines alone. Settings that cannot be read refuse the run.
TEST_F(Kalman_test, BadSettingsLinesAreLeftOut) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n");
    ASSERT_EQ(filtered_run("good", data, kpd, file("good.prm", "x 0.2 2\n")), RUN_DONE);
    ASSERT_EQ(filtered_run("unseeded", data, kpd, file("unseeded.prm", "x 0.2\n")), RUN_DONE);
    const std::vector<float> good = series("good", "x"), unseeded = series("unseeded", "x");
    ASSERT_EQ(good.size(), 11u);
    ASSERT_FALSE(same_bits(good, unseeded));
    struct Case {
        const char *text;
        int message;  // 0: none
        const std::vector<float> &filtered;
    } cases[] = {{":BOGUS 1\nx 0.2 2\n", MSG_KAL_KEYWORD, good},
                 {":LEAS maybe\nx 0.2 2\n", MSG_TRUTH_EXPECTED, good},
                 {":STEA = maybe\nx 0.2 2\n", MSG_TRUTH_EXPECTED, good},
                 {":LAGM abc\nx 0.2 2\n", MSG_NUMBER_EXPECTED, good},
                 {"a 1\nx 0.2 2\n", MSG_KAL_NOT_LEVEL, good},
                 {"x = nosuch\nx 0.2 2\n", MSG_KAL_Q_VALUE, good},
                 {"x 0.2 ?\n", MSG_KAL_P_VALUE, unseeded},
                 {"x 0.2 nosuch\n", 0, unseeded}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string prm = file("bad.prm", c.text);
        Message_capture cap;
        ASSERT_EQ(filtered_run("bad", data, kpd, prm), RUN_DONE);
        if (c.message) {
            EXPECT_TRUE(has_message(cap, c.message));
        } else {
            EXPECT_FALSE(has_message(cap, MSG_KAL_P_VALUE));
        }
        EXPECT_TRUE(same_bits(series("bad", "x"), c.filtered));
    }
    Message_capture cap;
    std::string missing = dir_ + "/none.prm";
    EXPECT_EQ(filtered_run("none", data, kpd, missing), RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_KAL_OPEN));
}

// An unknown keyword is named in the message.
TEST_F(Kalman_test, UnknownKeywordsAreNamed) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n");
    for (const char *word : {"BOGUS", "WHAT"}) {
        std::string prm = file("word.prm", std::string(":") + word + " 1\nx 1\n");
        Message_capture cap({{MSG_KAL_KEYWORD, "#707 [%s]"}});
        EXPECT_EQ(filtered_run("word", data, kpd, prm), RUN_DONE) << word;
        int named = 0;
        for (const Captured_message &m : cap.messages())
            if (m.number == MSG_KAL_KEYWORD) named += m.text.find(std::string("[") + word + "]") != std::string::npos;
        EXPECT_EQ(named, 1) << word;
    }
}

// The filters without covariance propagation on the scalar model. Least
// squares (H = 1) puts the level on each data point; a user's gain (never
// set, so 0) leaves the model's own path. S is the mean square of the
// residuals so far (R where there is none yet); with IDRE it is not formed
// and the payoff is minus the plain sum of squares.
TEST_F(Kalman_test, FiltersWithoutPropagationFollowTheirClosedForms) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n");
    enum Payoff { SUMSQ_OVER_S, PLAIN_SUMSQ, LOGLIKE };
    struct Case {
        const char *settings;
        bool on_data;  // the level is put on the data
        Payoff payoff;
    } cases[] = {{":LEAS 1\nx 0.2 2\n", true, SUMSQ_OVER_S},
                 {":LEAS 1\n:IDRE 1\nx 0.2 2\n", true, PLAIN_SUMSQ},
                 {":USER 1\nx 0.2 2\n", false, LOGLIKE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        std::string prm = file("kal.prm", c.settings);
        GV.last_payoff = 0;
        ASSERT_EQ(filtered_run("nonprop", data, kpd, prm), RUN_DONE);
        std::vector<float> x = series("nonprop", "x");
        ASSERT_EQ(x.size(), 11u);
        double xs = 10, sum_r2 = 0, payoff = 0;
        for (int t = 0; t <= 10; t++) {
            const double xp = t > 0 ? xs - 0.1 * xs : xs, r = z[(size_t)t] - xp;
            sum_r2 += r * r;
            double S = sum_r2 / (t + 1);
            if (S <= 0) S = 0.5;
            if (c.payoff == SUMSQ_OVER_S) payoff -= r * r / S;
            if (c.payoff == PLAIN_SUMSQ) payoff -= r * r;
            if (c.payoff == LOGLIKE) payoff += -0.5 * (log(S) + r * r / S);
            xs = c.on_data ? z[(size_t)t] : xp;
            EXPECT_NEAR(x[(size_t)t], xs, 1e-4 * fabs(xs) + 1e-5) << "at " << t;
        }
        EXPECT_NEAR(GV.last_payoff, payoff, 1e-3 * fabs(payoff)) << c.settings;
    }
}

double number_after(const std::string &text, const std::string &mark) {
    size_t at = text.find(mark);
    return at == std::string::npos ? NAN : atof(text.c_str() + at + mark.size());
}

// The whiteness test on the raw residuals of a least-squares filter (IDRE)
// with two lags: the normalised mean square and lag-1 product, the largest
// of them, and the ratio of squared differences to squares.
TEST_F(Kalman_test, TheWhitenessTestReportsTheNormalisedLagProducts) {
    std::vector<float> z;
    std::string data = noisy_data(&z);
    ASSERT_TRUE(load("{UTF-8}\n" + entry("x = INTEG(a * x, 10)") + entry("a = -0.1") + control_text(0, 10, 1, "1")));
    std::string kpd = file("cal.kpd", "x | z 0.5\n");
    std::string prm = file("kal.prm", ":LEAS 1\n:IDRE 1\n:LAGM 2\n:NSDW 2\n:DEBUG\nx 0.2 2\n");
    Message_capture cap({{MSG_KAL_WHITE_FRACTION, "#701 %g within %g"},
                         {MSG_KAL_WHITE_LARGEST, "#702 largest %g"},
                         {MSG_KAL_WHITE_RATIOS, "#703 ratios"}});
    const std::filesystem::path was = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    int result = filtered_run("white", data, kpd, prm);
    std::filesystem::current_path(was);
    ASSERT_EQ(result, RUN_DONE);
    std::vector<double> r;
    double xs = 10;
    for (int t = 0; t <= 10; t++) {
        r.push_back(z[(size_t)t] - (t > 0 ? xs - 0.1 * xs : xs));
        xs = z[(size_t)t];
    }
    double r0 = 0, r1 = 0, squares = 0, differences = 0;
    for (int t = 0; t <= 10; t++) r0 += r[(size_t)t] * r[(size_t)t] / 11;
    for (int t = 1; t <= 10; t++) {
        r1 += r[(size_t)t] * r[(size_t)t - 1] / 10;
        squares += r[(size_t)t] * r[(size_t)t];
        differences += (r[(size_t)t] - r[(size_t)t - 1]) * (r[(size_t)t] - r[(size_t)t - 1]);
    }
    const double p0 = (r0 - 1) * sqrt(11.0 / 2), p1 = r1 * (1 + 10) / sqrt(10.0);
    const int within = (fabs(p0) <= 2) + (fabs(p1) <= 2);
    std::string fraction, largest, ratios;
    for (const Captured_message &m : cap.messages()) {
        if (m.number == MSG_KAL_WHITE_FRACTION) fraction = m.text;
        if (m.number == MSG_KAL_WHITE_LARGEST) largest = m.text;
        if (m.number == MSG_KAL_WHITE_RATIOS) ratios = m.text;
    }
    EXPECT_NEAR(number_after(fraction, "#701 "), 2, 1e-9) << fraction;
    EXPECT_NEAR(number_after(fraction, "within "), within / 2.0, 1e-9) << fraction;
    EXPECT_NEAR(number_after(largest, "largest "), std::max(fabs(p0), fabs(p1)), 1e-3 * std::max(fabs(p0), fabs(p1)))
        << largest;
    EXPECT_NEAR(number_after(ratios, "\n"), differences / squares, 0.01) << ratios;
}

// Matrices of the kernels from rows.
struct Rows {
    std::vector<std::vector<float>> rows;
    std::vector<float *> ptr;
    explicit Rows(std::initializer_list<std::vector<float>> r) : rows(r) {
        for (auto &row : rows) ptr.push_back(row.data());
    }
    Kal_matrix m() { return ptr.data(); }
};

TEST(Kalman_kernels, FactorInverseAndProducts) {
    Rows one{{4.0f}};
    EXPECT_EQ(mfs(one.m(), one.m(), 1), 'O');
    EXPECT_FLOAT_EQ(one.rows[0][0], 2);
    for (float bad : {0.0f, -1.0f}) {
        Rows b{{bad}};
        EXPECT_EQ(mfs(b.m(), b.m(), 1), 'S');
    }
    Rows second_zero({{1}, {1, 1}});  // second pivot exactly 0
    EXPECT_EQ(mfs(second_zero.m(), second_zero.m(), 2), 'S');
    EXPECT_FLOAT_EQ(second_zero.rows[0][0], 1);

    // [[4, 2], [2, 3]]: factor, then inverse = [[3, -2], [-2, 4]] / 8.
    Rows a({{4}, {2, 3}}), copy({{0}, {0, 0}});
    EXPECT_EQ(mfs(a.m(), a.m(), 2), 'O');
    EXPECT_EQ(_mis(a.m(), 2, copy.m()), 'O');
    EXPECT_NEAR(a.rows[0][0], 3.0 / 8, 1e-6);
    EXPECT_NEAR(a.rows[1][0], -2.0 / 8, 1e-6);
    EXPECT_NEAR(a.rows[1][1], 4.0 / 8, 1e-6);
    EXPECT_NEAR(copy.rows[0][0], 0.5, 1e-6);  // the inverse factor
    Rows zero_diag{{0.0f}};
    EXPECT_EQ(_mis(zero_diag.m(), 1, nullptr), 'S');

    // With S = I, A S A' and A' S A are the lower triangles of A A' and A' A.
    Rows g({{1, 2}, {3, 4}}), id({{1}, {0, 1}}), r({{0}, {0, 0}});
    mmgsgt(g.m(), id.m(), r.m(), 2, 2);
    EXPECT_FLOAT_EQ(r.rows[0][0], 5);
    EXPECT_FLOAT_EQ(r.rows[1][0], 11);
    EXPECT_FLOAT_EQ(r.rows[1][1], 25);
    mmgtsg(g.m(), id.m(), r.m(), 2, 2);
    EXPECT_FLOAT_EQ(r.rows[0][0], 10);
    EXPECT_FLOAT_EQ(r.rows[1][0], 14);
    EXPECT_FLOAT_EQ(r.rows[1][1], 20);
}

}  // namespace
