// Test support for the built-in function suites: vector arguments over
// plain float arrays, a run-like floating-point recovery point, and the
// engine state a built-in reads, reset for each test.
#pragma once

#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>
#include <string.h>

#include <vector>

#include "engine/builtins.h"
#include "model/store/model_records.h"
#include "runtime/fpmask.h"
#include "runtime/pools.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

inline uint32_t f_bits(float f) { return __builtin_bit_cast(uint32_t, f); }
inline bool is_na(double v) { return (float)v == NA; }

// A variable of the given dimension counts (last varies fastest) over its
// own float storage, and vector arguments that start at one of its
// elements. Range ids are made up per dimension (range_base + d) unless
// given.
struct Test_var {
    std::vector<float> values;
    Shape_record shape;
    Vecarg_record arg;

    explicit Test_var(std::vector<int> dims, std::vector<float> init = {}, std::vector<uint32_t> ranges = {}) {
        memset(&shape, 0, sizeof shape);
        shape.n_dims = (uint16_t)dims.size();
        uint32_t count = 1;
        for (int d : dims) count *= (uint32_t)d;
        shape.count = count;
        uint32_t stride = 1;
        for (int d = (int)dims.size() - 1; d >= 0; d--) {
            shape.dim_counts[d] = (uint32_t)dims[d];
            shape.strides[d] = stride;
            stride *= (uint32_t)dims[d];
            shape.ranges[d] = d < (int)ranges.size() ? ranges[d] : 900 + (uint32_t)d;
        }
        values.assign(count, 0.0f);
        for (size_t i = 0; i < init.size() && i < values.size(); i++) values[i] = init[i];
        arg = {values.data(), values.data(), &shape, "v"};
    }
    Test_var(const Test_var &) = delete;
    Test_var &operator=(const Test_var &) = delete;
    // The argument, starting at element first.
    Vecarg_record *at(int first = 0) {
        arg.start = values.data() + first;
        return &arg;
    }
};

// Runs body under an armed floating-point recovery point, as a run does:
// returns true when body left through ERRV.flt_jmp. With traps, SIGFPE is
// trapped too and leaves the same way.
template <class F>
bool leaves_run(F &&body, bool traps = false) {
    struct sigaction act, old;
    memset(&act, 0, sizeof act);
    act.sa_handler = [](int) { siglongjmp(ERRV.flt_jmp, 255); };
    sigemptyset(&act.sa_mask);
    volatile bool left = false;
    ERRV.flt_armed = 1;
    if (traps) sigaction(SIGFPE, &act, &old);
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0) {
        if (traps) {
            v_fpclear();
            v_fpunmask();
        }
        body();
    } else {
        left = true;
    }
    v_fpmask();
    v_fpclear();
    if (traps) sigaction(SIGFPE, &old, nullptr);
    ERRV.flt_armed = 0;
    return left;
}

// The engine state the built-ins read, reset around each test.
class Builtin_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        memset(&interp_builtins, 0, sizeof interp_builtins);
        builtins_install();
        memset(&builtin_services, 0, sizeof builtin_services);
        memset(values, 0, sizeof values);
        GV.values = values;
        GV.rates = nullptr;
        GV.model = nullptr;
        GV.lookups = nullptr;
        GV.lookup_data = nullptr;
        GV.running = 0;
        GV.message_exceptions = nullptr;
        GV.exog_list = nullptr;
        GV.exog_times = 0;
        GV.time_list = nullptr;
        GV.delay_records = nullptr;
        GV.delay_record_count = 0;
        GV.sim_phase = 6;
        GV.market_work = nullptr;
        GV.brzero_size = 0;
        GV.invert_size = 0;
        SS.brzero_state = nullptr;
        SS.invert_work = nullptr;
        SS.curloop_list = nullptr;
        SS.computing_rates = 0;
        SS.dest = values;
        EV.quiet_level = 0;
        EV.app_mode = 0;
        ERRV.flt_armed = 0;
        if (GV.run_pool) blk_clear(GV.run_pool);
        GV.run_pool = _blk_start(0);
        set_time(0, 1);
        GV.initial_time = 0;
        v_fpmask();
        v_fpclear();
    }
    void TearDown() override {
        memset(&interp_builtins, 0, sizeof interp_builtins);
        GV.values = nullptr;
        GV.model = nullptr;
        SS.dest = nullptr;
        SS.curloop_list = nullptr;
    }
    // TIME, TIME STEP and the half-step times as the run loop keeps them.
    static void set_time(float time, float dt) {
        GV.time = time;
        GV.time_step = dt;
        GV.time_plus_half = time + 0.5f * dt;
        GV.time_minus_half = time - 0.5f * dt;
    }
    float values[256];
};
