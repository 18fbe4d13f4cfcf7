// Test support: the saved values of a variable in a run data file, read as
// the tools read them.
#pragma once

#include <string>
#include <vector>

#include "rundata/rundata.h"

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
