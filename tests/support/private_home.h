// Test support: a home folder of the test program's own for the whole run,
// so that what the code under test (and the programs it starts) keeps in
// the user's home, the settings file first, never reaches the real one nor
// a home shared with other tests.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/support/file_helpers.h"

class Private_home : public ::testing::Environment {
public:
    explicit Private_home(const char *folder_prefix) : prefix_(folder_prefix) {}
    void SetUp() override {
        dir_ = make_temp_dir(prefix_);
        ASSERT_FALSE(dir_.empty());
        const char *home = getenv("HOME");
        had_home_ = home != nullptr;
        if (home) old_home_ = home;
        setenv("HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_home_) setenv("HOME", old_home_.c_str(), 1);
        else unsetenv("HOME");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    const char *prefix_;
    std::string dir_, old_home_;
    bool had_home_ = false;
};
