// The run options' fields read into the run's switches: the report needs
// a whole number of steps in range; without windows the dialog answers go
// on and leaves the options as they were.
#include <gtest/gtest.h>

#include "dialogs/run_options.h"
#include "shell/run_plan.h"

namespace {

TEST(Run_options, FieldsGiveTheSwitchesOrTheNoteThatRefusesThem) {
    const struct {
        bool kalman, stream, report;
        const char *steps;
        int refusal, report_steps;
    } cases[] = {
        {false, false, false, "", 0, 0},
        {true, true, false, "junk", 0, 0},  // no report: the steps are not read
        {false, false, true, "1", 0, 1},
        {true, false, true, " 12 ", 0, 12},
        {false, false, true, "100", 0, MAX_REPORT_STEPS},
        {false, false, true, "101", 3615, 0},
        {false, false, true, "0", 3615, 0},
        {false, false, true, "-2", 3615, 0},
        {false, false, true, "3x", 3615, 0},
        {false, false, true, "", 3615, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("steps '") + c.steps + "'");
        Run_options out;
        out.report_steps = -7;  // left alone when refused
        EXPECT_EQ(run_options_from_fields(c.kalman, c.stream, c.report, c.steps, &out), c.refusal);
        if (c.refusal) {
            EXPECT_EQ(out.report_steps, -7);
            continue;
        }
        EXPECT_EQ(out.kalman, c.kalman);
        EXPECT_EQ(out.stream, c.stream);
        EXPECT_EQ(out.report_steps, c.report_steps);
    }
}

TEST(Run_options, WithoutWindowsTheRunGoesOnAsSetUp) {
    Run_options o;
    o.kalman = true;
    o.report_steps = 4;
    EXPECT_EQ(run_options_dialog("run", "Euler", &o), 1);
    EXPECT_TRUE(o.kalman);
    EXPECT_FALSE(o.stream);
    EXPECT_EQ(o.report_steps, 4);
    EXPECT_EQ(run_options_dialog_window(), nullptr);
}

}  // namespace
