// Shared set-up of the data-exchange tests: a temporary folder, message
// capture, and reading a dataset's series back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rundata/exchange/dataset_values.h"
#include "rundata/exchange/exchange.h"
#include "rundata/rundata.h"
#include "runtime/globals.h"
#include "runtime/threads.h"
#include "tests/support/file_helpers.h"
#include "tests/support/message_capture.h"

struct Series_points {
    std::vector<float> times, values;
};

// Tests share process-wide state through EV and the open dataset handles, so set-up resets the
// settings and tear-down closes the handles.
class Exchange_test : public ::testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        cap.reset_counts();
        EV.quiet_level = 0;
        EV.time_slop[0] = 0;
        dir = make_temp_dir("kes_exchange");
        // A fatal failure here skips the test body, but TearDown still runs, then with an empty
        // dir.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        close_all_kdf(1);
        // With an error code, a failed removal does not throw, and the result is ignored.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string &name) const { return dir + "/" + name; }
    std::string write(const std::string &name, const std::string &text) {
        spit(path(name), text);
        return path(name);
    }
    // The present points of an element of a dataset file.
    Series_points points(const std::string &file, const char *name) {
        // The handle stays open until TearDown; if the open fails, both vectors come back empty.
        Series_points p;
        int h = kdf_open(file.c_str());
        // ASSERT_GE cannot be used in a function that returns a value, hence the separate check of
        // h below.
        EXPECT_GE(h, 0) << file;
        if (h >= 0) dataset_vals(h, name, &p.times, &p.values);
        return p;
    }
    // Level and number must match in the same message: a captured (3, 953) does not satisfy
    // has_message(5, 953).
    bool has_message(int level, int number) const {
        for (auto &m : cap.numbers())
            if (m.first == level && m.second == number) return true;
        return false;
    }
    Message_capture cap;
    std::string dir;
};
