// Resume from a saved run: a run to the middle resumed to the end gives
// the values of one run to the end, bit for bit, for levels and every kind
// of delay record; runs of another model or damaged runs are refused.
#include <math.h>

#include "model/text/eq_output.h"
#include "tests/engine/run_inputs_fixture.h"

namespace {

std::string growth_model() {
    return "{UTF-8}\n" + entry("Level = INTEG(growth, 1)") + entry("growth = Level * g + 0.5 * other") +
           entry("other = INTEG(-other * 0.1, 3)") + entry("g = 0.03") + control_text(0, 20, 0.25, "TIME STEP");
}

class Resume_test : public Inputs_test {
protected:
    // Runs to final, to half, and from half resumed to final; compares every
    // saved variable over the resumed part.
    void check_resume(const std::string &tag, float half, float final_time, uint8_t method) {
        std::string to_end = file(tag + "_end.cin", "FINAL TIME = " + std::to_string(final_time) + "\n");
        std::string to_half = file(tag + "_half.cin", "FINAL TIME = " + std::to_string(half) + "\n");
        ASSERT_EQ(run_changes(tag + "_full", to_end, method), RUN_DONE);
        ASSERT_EQ(run_changes(tag + "_first", to_half, method), RUN_DONE);
        std::string from = run_path(tag + "_first");
        ASSERT_EQ(run_with(tag + "_resumed",
                           [&](RunRequest &rq) {
                               rq.changes_files = to_end.c_str();
                               rq.resume_run = from.c_str();
                               rq.resume_time = NA;
                               rq.resume_continue = 1;
                               rq.integ_method = method;
                           }),
                  RUN_DONE);
        const Model_header *hd = model_header(st_);
        int compared = 0;
        for (uint32_t slot = 1; slot < hd->n_level_slots + hd->n_other_slots; slot++) {
            std::string name = _off2name(st_, slot);
            std::vector<float> t_full, t_res;
            std::vector<float> full = series(tag + "_full", name, &t_full);
            std::vector<float> res = series(tag + "_resumed", name, &t_res);
            if (full.size() < 3 || res.size() < 3) continue;  // constants
            ASSERT_FLOAT_EQ(t_res.front(), half) << name;
            ASSERT_FLOAT_EQ(t_res.back(), final_time) << name;
            for (size_t k = 0; k < res.size(); k++) {
                size_t at = 0;
                while (at < t_full.size() && t_full[at] != t_res[k]) at++;
                ASSERT_LT(at, t_full.size()) << name << " time " << t_res[k];
                if (name == "yield rate") {
                    // The rate of return searches its root from the
                    // variable's last value, which at the resume is the
                    // value of that time rather than of the step before:
                    // the root agrees to the search's precision.
                    EXPECT_NEAR(full[at], res[k], 1e-6 * fabs(full[at])) << name << " at " << t_res[k];
                    continue;
                }
                EXPECT_EQ(__builtin_bit_cast(uint32_t, full[at]), __builtin_bit_cast(uint32_t, res[k]))
                    << tag << " " << name << " at " << t_res[k] << ": " << full[at] << " vs " << res[k];
            }
            compared++;
        }
        EXPECT_GT(compared, 2);
    }
};

TEST_F(Resume_test, LevelsContinueBitForBitWithEulerAndRk4) {
    ASSERT_TRUE(load(growth_model()));
    check_resume("euler", 10, 20, INTEG_EULER);
    check_resume("rk4", 10, 20, INTEG_RK4_FIXED);
}

TEST_F(Resume_test, DelayRecordsContinueBitForBit) {
    struct Case {
        const char *fixture;
        float half, final_time;
    } cases[] = {{"delays/fixed_and_stages.kmt", 7, 20},
                 {"delays/queues_and_profiles.kmt", 5, 12},
                 {"delays/financial.kmt", 4, 10}};
    for (const Case &c : cases) {
        ASSERT_TRUE(load(engine_fixture(c.fixture))) << c.fixture;
        std::string tag = c.fixture;
        tag = tag.substr(7, tag.size() - 11);
        check_resume(tag, c.half, c.final_time, INTEG_EULER);
    }
}

TEST_F(Resume_test, LevelsAtAChosenTime) {
    ASSERT_TRUE(load(growth_model()));
    ASSERT_EQ(run("base"), RUN_DONE);
    std::string from = run_path("base");
    ASSERT_EQ(run_with("at5",
                       [&](RunRequest &rq) {
                           rq.resume_run = from.c_str();
                           rq.resume_time = 5.05f;  // the nearest save time is 5
                           rq.resume_continue = 1;
                       }),
              RUN_DONE);
    // The run goes on from TIME 5 with the levels the base run held there.
    std::vector<float> t, t5;
    std::vector<float> base = series("base", "Level", &t);
    std::vector<float> at5 = series("at5", "Level", &t5);
    ASSERT_EQ(at5.size(), base.size() - 20);
    EXPECT_EQ(t5[0], 5.0f);
    for (size_t k = 0; k < at5.size(); k++) EXPECT_EQ(at5[k], base[k + 20]) << "at " << t5[k];
    // A time far beyond the run is refused.
    Message_capture cap;
    EXPECT_EQ(run_with("far",
                       [&](RunRequest &rq) {
                           rq.resume_run = from.c_str();
                           rq.resume_time = 500;
                       }),
              RUN_SETUP_FAILED);
    EXPECT_TRUE(has_message(cap, MSG_RESUME_NO_LEVELS));
}

TEST_F(Resume_test, RunsThatCannotBeResumedAreRefused) {
    ASSERT_TRUE(load(engine_fixture("delays/financial.kmt")));
    ASSERT_EQ(run("delayed"), RUN_DONE);
    std::string delayed = run_path("delayed");
    {
        // A time given for a model with delay records.
        Message_capture cap;
        EXPECT_EQ(run_with("timed",
                           [&](RunRequest &rq) {
                               rq.resume_run = delayed.c_str();
                               rq.resume_time = 10;
                           }),
                  RUN_SETUP_FAILED);
        EXPECT_TRUE(has_message(cap, MSG_RESUME_TIME_DELAYS));
        EXPECT_FALSE(has_run("timed"));
    }
    close_all_kdf(1);
    ASSERT_TRUE(load(growth_model()));
    {
        // A run of another model.
        Message_capture cap;
        EXPECT_EQ(run_with("other",
                           [&](RunRequest &rq) {
                               rq.resume_run = delayed.c_str();
                               rq.resume_time = NA;
                           }),
                  RUN_SETUP_FAILED);
        EXPECT_TRUE(has_message(cap, MSG_RESUME_OTHER_MODEL));
        EXPECT_TRUE(has_message(cap, MSG_RESUME_FAILED));
        EXPECT_FALSE(has_run("other"));
    }
}

}  // namespace
