// Test support: the saved values of a variable, and the value of a constant,
// in a run data file, read as the tools read them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rundata/rundata.h"
#include "runtime/globals.h"

inline std::vector<float> run_series(const std::string &run_file, const char *variable) {
    int handle = kdf_open(run_file.c_str());
    if (handle < 0) return {};
    int n = time_cnt(handle);
    std::vector<float> values(n > 0 ? n : 0), times(values.size());
    double lo = 0, hi = 0;
    int is_data = 0;
    int got = var_vals(variable, nullptr, handle, values.data(), times.data(), &lo, &hi, &is_data);
    values.resize(got > 0 ? got : 0);
    return values;
}

// The constant's value in the run file (NA when it cannot be read).
inline float run_constant(const std::string &run_file, const char *name) {
    float value = NA;
    int handle = kdf_open(run_file.c_str());
    EXPECT_GE(handle, 0) << run_file;
    if (handle >= 0) {
        EXPECT_EQ(const_vals(name, handle, &value), 1) << name;
        kdf_close(handle);
    }
    return value;
}
