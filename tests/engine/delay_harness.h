// Test support for the delay kinds: a run clock that plays the simulation
// loop's part around the delay functions (TIME, TIME STEP and the half-step
// time; the hand-over of outputs after TIME moves), and builders for the
// lookup records and vector arguments that some kinds read.
#pragma once

#include <setjmp.h>
#include <string.h>

#include <vector>

#include "engine/delays.h"
#include "engine/interp.h"
#include "model/store/model_records.h"
#include "runtime/recovery.h"
#include "runtime/threads.h"

class Delay_clock {
public:
    // A run from t0 with step dt and n delay instances.
    void start(double t0, double dt, int n_records) {
        setup_mutex();
        memset(values, 0, sizeof values);
        GV.values = values;
        SS.n_values = N_VALUES;
        GV.model = nullptr;
        GV.sim_phase = 6;
        GV.game_state = 0;
        GV.resuming = 0;
        ERRV.flt_armed = 0;
        t0_ = t0;
        dt_ = dt;
        step_ = 0;
        set_time();
        delay_state_setup(n_records);
    }
    ~Delay_clock() {
        delay_state_free();
        GV.values = nullptr;
        ERRV.flt_armed = 0;
    }
    // TIME moves one step on and the outputs are handed over, as the loop
    // does after each delay section.
    void advance() {
        step_++;
        set_time();
        delay_outputs();
    }
    double time() const { return (double)GV.time; }
    long step() const { return step_; }

    static constexpr int N_VALUES = 256;
    float values[N_VALUES];

private:
    void set_time() {
        GV.time = (float)(t0_ + step_ * dt_);
        GV.time_step = (float)dt_;
        GV.time_plus_half = GV.time + 0.5f * GV.time_step;
        GV.time_minus_half = GV.time - 0.5f * GV.time_step;
    }
    double t0_ = 0, dt_ = 1;
    long step_ = 0;
};

// Lookup records (one contiguous array, as GV.lookups holds them) over one
// shared point array (GV.lookup_data).
class Lookup_set {
public:
    // Adds a lookup with the given points.
    void add(const std::vector<float> &xs, const std::vector<float> &ys) {
        int32_t xi = (int32_t)data_.size();
        data_.insert(data_.end(), xs.begin(), xs.end());
        int32_t yi = (int32_t)data_.size();
        data_.insert(data_.end(), ys.begin(), ys.end());
        size_t at = records_.size();
        records_.resize(at + LOOKUP_RECORD_BYTES, 0);
        int32_t n = (int32_t)xs.size();
        memcpy(records_.data() + at + 20, &xi, 4);
        memcpy(records_.data() + at + 24, &yi, 4);
        memcpy(records_.data() + at + 32, &n, 4);
        GV.lookup_data = data_.data();
        GV.lookups = records_.data();
    }
    // Record i's address (valid until the next add).
    void *record(int i) { return records_.data() + (size_t)i * LOOKUP_RECORD_BYTES; }
    ~Lookup_set() {
        GV.lookup_data = nullptr;
        GV.lookups = nullptr;
    }

private:
    std::vector<float> data_;
    std::vector<uint8_t> records_;
};

// A one-dimensional variable passed as a vector argument from its element
// `from`; `count` elements of the variable exist.
class Vector_arg {
public:
    Vector_arg(std::vector<float> elements, int from = 0, int length = -1) : values_(std::move(elements)) {
        memset(&shape_, 0, sizeof shape_);
        shape_.count = (uint32_t)values_.size();
        shape_.n_dims = 1;
        shape_.dim_counts[0] = length < 0 ? (uint32_t)values_.size() : (uint32_t)length;
        if (length >= 0) {
            // A two-dimensional variable whose last dimension has `length`
            // elements: the argument's length is that count.
            shape_.n_dims = 2;
            shape_.strides[0] = (uint32_t)length;
            shape_.strides[1] = 1;
        }
        rec_.start = values_.data() + from;
        rec_.values = values_.data();
        rec_.shape = &shape_;
        rec_.name = "v";
    }
    void *arg() { return &rec_; }

private:
    std::vector<float> values_;
    Shape_record shape_;
    Vecarg_record rec_;
};

// Runs body with the run's floating-point recovery point armed; true when
// body left through it (a run abandoned).
template <class F>
bool abandons_run(F &&body) {
    static volatile bool jumped;
    jumped = false;
    if (sigsetjmp(ERRV.flt_jmp, 1) == 0) {
        ERRV.flt_armed = 1;
        body();
    } else {
        jumped = true;
    }
    ERRV.flt_armed = 0;
    return jumped;
}
