// The small run of the run-file tests (tests/rundata/run_fixture.h) as the
// source of the exchange tests: its model made current, and a held run of
// six saved times written as run.kdf.
#pragma once

#include "tests/rundata/run_fixture.h"

class Small_run_test : public Run_fixture {
protected:
    void SetUp() override {
        Run_fixture::SetUp();
        EV.time_slop[0] = 0;
        Model_builder b("run.kmf");
        build_run_model(b, 0);
        use_model(b);
        run = path("run.kdf");
        if (write_run) run_small(6, false, run);
        close_all_kdf(1);
    }
    bool write_run = true;
    std::string run;
};
