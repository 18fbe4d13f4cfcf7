// Test support: the program as kestro runs it, in the test's own process on
// a copy of the bundled model in a new folder (its home too): the command
// language and the custom screens installed, and the current model's
// diagram followed at idle time as kestro follows it under a screen.
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "screens/command_thread.h"
#include "screens/screen_window.h"
#include "tests/support/program_in_process.h"

class Program_with_screens : public ::testing::Environment {
public:
    // The folder is named after prefix and kept in *dir; the bundled
    // models' files named in beside are copied next to the model.
    Program_with_screens(const char *prefix, std::string *dir, std::vector<std::string> beside = {})
        : prefix_(prefix), dir_(dir), beside_(std::move(beside)) {}
    void SetUp() override {
        take_display();
        *dir_ = make_temp_dir(prefix_);
        const std::string models = std::string(KES_TEST_DATA) + "/../../models";
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", *dir_ + "/kesread.kmf");
        for (const std::string &file : beside_) std::filesystem::copy_file(models + "/" + file, *dir_ + "/" + file);
        setenv("HOME", dir_->c_str(), 1);
        setenv("XDG_STATE_HOME", (*dir_ + "/state").c_str(), 1);
        install_command_language();
        install_custom_screens();
        const std::string model = *dir_ + "/kesread.kmf";
        Kestro_app_hooks hooks = kestro_app_hooks(("\"" + model + "\"").c_str());
        idle() = hooks.maintain;
        hooks.maintain = [] {
            if (idle()) idle()();
            follow_model_under_screen();
        };
        ASSERT_TRUE(start_program_with(hooks, model));
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(*dir_);
    }

private:
    // The program's own idle work, run before the model is followed.
    static void (*&idle())() {
        static void (*f)() = nullptr;
        return f;
    }
    const char *prefix_;
    std::string *dir_;
    std::vector<std::string> beside_;
};
