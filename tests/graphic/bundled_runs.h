// Runs of the bundled model made by the headless driver, as a user makes
// them, and opened for the output tools' tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rundata/rundata.h"
#include "runtime/threads.h"
#include "tests/support/file_helpers.h"
#include "tests/support/model_builder.h"
#include "tests/support/run_program.h"

class Bundled_runs : public testing::Test {
protected:
    void SetUp() override {
        setup_mutex();
        dir = test_directory("runs");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        close_all_kdf(1);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A run of the bundled model, with a changes file when given.
    int run(const char *name, const char *changes) {
        std::vector<std::string> args = {std::string(KES_BUILD_DIR) + "/kesread.kmf", "--out", dir, "--run", name};
        if (changes) {
            std::string cin = dir + "/" + name + ".cin";
            spit(cin, changes);
            args.push_back("--changes");
            args.push_back(cin);
        }
        if (run_program("kesrun", args, dir) != 0) return -1;
        return kdf_open((dir + "/" + name + ".kdf").c_str());
    }
    std::string dir;
};
