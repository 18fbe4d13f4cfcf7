// Floating-point masks: the mask and flag bits of MXCSR after each call,
// the flags raised by masked operations, and which exceptions trap once
// unmasked (observed in a child process, so the test process never traps).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>

#include "runtime/fpmask.h"

namespace {

// Operands the compiler cannot fold.
volatile double v_zero = 0.0, v_one = 1.0, v_three = 3.0, v_big = 1e308, v_tiny = 1e-300, v_denormal = 1e-310;
volatile double v_sink;

double divide_by_zero() { return v_one / v_zero; }
double zero_by_zero() { return v_zero / v_zero; }
double overflow() { return v_big * 10.0; }
double underflow() { return v_tiny * v_tiny; }
double inexact() { return v_one / v_three; }
double denormal_operand() { return v_denormal * v_one; }
double exact() { return v_one + v_three; }

struct Fp_case {
    const char *name;
    double (*op)();
    unsigned flag;  // flag raised when masked (0: none)
    int trap_code;  // si_code of the SIGFPE once unmasked (0: no trap)
};

const Fp_case cases[] = {
    {"divide by zero", divide_by_zero, FP_FLAG_ZERO_DIVIDE, FPE_FLTDIV},
    {"invalid", zero_by_zero, FP_FLAG_INVALID, FPE_FLTINV},
    {"overflow", overflow, FP_FLAG_OVERFLOW, FPE_FLTOVF},
    {"underflow", underflow, FP_FLAG_UNDERFLOW, 0},
    {"inexact", inexact, FP_FLAG_INEXACT, 0},
    {"denormal operand", denormal_operand, FP_FLAG_DENORMAL, 0},
    {"exact", exact, 0, 0},
};

class Fpmask : public ::testing::Test {
protected:
    void SetUp() override { saved_ = _mm_getcsr(); }
    void TearDown() override { _mm_setcsr(saved_); }
    unsigned saved_ = 0;
};

TEST_F(Fpmask, CallsSetTheMaskAndFlagBitsOnly) {
    const unsigned others = ~(FP_MASK_ALL | FP_FLAGS_ALL);
    // A non-default rounding mode shows the other bits are left alone.
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u);
    unsigned before = v_fpstate() & others;

    v_fpunmask();
    EXPECT_EQ(v_fpstate() & FP_MASK_ALL, 0x1900u);
    v_fpmask();
    EXPECT_EQ(v_fpstate() & FP_MASK_ALL, 0x1F80u);
    v_fpunmask();
    v_fpunmask();
    EXPECT_EQ(v_fpstate() & FP_MASK_ALL, 0x1900u);

    v_fpmask();
    v_sink = inexact();
    EXPECT_NE(v_fpflags(), 0u);
    v_fpclear();
    EXPECT_EQ(v_fpflags(), 0u);
    EXPECT_EQ(v_fpstate() & FP_MASK_ALL, 0x1F80u);
    EXPECT_EQ(v_fpstate() & others, before);
}

TEST_F(Fpmask, MaskedOperationsRaiseFlagsAndGoOn) {
    for (const Fp_case &c : cases) {
        SCOPED_TRACE(c.name);
        v_fpmask();
        v_fpclear();
        ASSERT_EQ(v_fpflags(), 0u);
        double r = c.op();
        v_sink = r;
        if (c.flag) {
            EXPECT_NE(v_fpflags() & c.flag, 0u);
        } else {
            EXPECT_EQ(v_fpflags(), 0u);
        }
        // Only the expected exception among the three that trap in a run.
        unsigned run_traps = FP_FLAG_INVALID | FP_FLAG_ZERO_DIVIDE | FP_FLAG_OVERFLOW;
        EXPECT_EQ(v_fpflags() & run_traps, c.flag & run_traps);
        v_fpclear();
        EXPECT_EQ(v_fpflags(), 0u);
    }
    v_fpmask();
    EXPECT_TRUE(std::isinf(divide_by_zero()));
    EXPECT_TRUE(std::isnan(zero_by_zero()));
    v_fpclear();
}

void report_trap(int, siginfo_t *info, void *) { _exit(100 + info->si_code); }

// Runs op in a child with the run's traps unmasked; the exit status is 0
// when it finished and 100 + si_code when it trapped.
int status_in_child(double (*op)(), void (*prepare)()) {
    pid_t pid = fork();
    if (pid == 0) {
        struct sigaction sa = {};
        sa.sa_sigaction = report_trap;
        sa.sa_flags = SA_SIGINFO;
        sigaction(SIGFPE, &sa, nullptr);
        prepare();
        v_sink = op();
        _exit(0);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
}

TEST_F(Fpmask, UnmaskedRunModeTrapsInvalidZeroDivideAndOverflowOnly) {
    for (const Fp_case &c : cases) {
        SCOPED_TRACE(c.name);
        int want = c.trap_code ? 100 + c.trap_code : 0;
        EXPECT_EQ(status_in_child(c.op, [] {
                      v_fpclear();
                      v_fpunmask();
                  }),
                  want);
    }
}

TEST_F(Fpmask, MaskingAgainAfterUnmaskingStopsTheTraps) {
    for (const Fp_case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(status_in_child(c.op, [] {
                      v_fpunmask();
                      v_fpmask();
                  }),
                  0);
    }
}

TEST_F(Fpmask, MasksBelongToTheCallingThread) {
    v_fpmask();
    unsigned in_thread = 0;
    pthread_t t;
    pthread_create(
        &t, nullptr,
        [](void *out) -> void * {
            v_fpunmask();
            *(unsigned *)out = v_fpstate() & FP_MASK_ALL;
            return nullptr;
        },
        &in_thread);
    pthread_join(t, nullptr);
    EXPECT_EQ(in_thread, 0x1900u);
    EXPECT_EQ(v_fpstate() & FP_MASK_ALL, 0x1F80u);
}

}  // namespace
