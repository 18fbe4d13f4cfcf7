// A test binary whose global set-up failed ends there, with a failure: its
// tests would otherwise each be reported as skipped, which ctest counts as
// no failure, and the fault would pass unseen.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

namespace {

class Set_up_failure : public testing::EmptyTestEventListener {
    void OnEnvironmentsSetUpEnd(const testing::UnitTest &unit) override {
        if (!unit.ad_hoc_test_result().Failed()) return;
        fflush(stdout);
        fprintf(stderr, "The test program's global set-up failed (above): none of its tests ran.\n");
        _exit(1);
    }
};

const bool Set_up_failure_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new Set_up_failure);
    return true;
}();

}  // namespace
