// Test support: the whole program started in the test's own process on the
// display and driven by pumping its events, so that a test can click and
// type as a user does and look at the program's state directly. The
// environment below starts it on a copy of the bundled model in a folder of
// its own; pump_until waits for a condition with a time-out.
#pragma once

#include <gtest/gtest.h>

#include <wx/uiaction.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "shell/main_window.h"
#include "shell/model_activation.h"
#include "shell/model_reading.h"
#include "shell/toolbar.h"
#include "tests/support/display_lock.h"
#include "tests/support/file_helpers.h"
#include "winapi/winapi.h"

inline bool pump_until(const std::function<bool()> &cond, int timeout_ms = 5000) {
    return kestro_app_pump_until([](void *c) { return (*(const std::function<bool()> *)c)() ? 1 : 0; },
                                 (void *)&cond, timeout_ms) == 1;
}

// Starts the installed program; a display busy with another client's
// arrival can refuse a connection for a moment, so it tries again before
// giving up. 1 started.
inline int start_program_on_display() {
    static char name[] = "kestro";
    static char *argv[] = {name, nullptr};
    int started = 0;
    for (int attempt = 0; attempt < 10 && !started; attempt++) {
        started = kestro_app_start(1, argv);
        if (!started) usleep(300000);
    }
    return started;
}

// The screen point at the middle of a toolbar row.
inline wxPoint toolbar_point(int row) {
    const Toolbar_button &b = toolbar_rows()[row];
    POINT p{b.x + b.width / 2, TOOLBAR_BUTTON_TOP + TOOLBAR_BUTTON_HEIGHT / 2};
    KestroClientToScreen(active_toolbar(), &p);
    return wxPoint(p.x, p.y);
}

// A click on a toolbar button; the pointer then leaves the toolbar.
inline void click_toolbar_row(int row) {
    wxUIActionSimulator sim;
    sim.MouseMove(toolbar_point(row));
    kestro_app_pump(100);
    sim.MouseClick();
    kestro_app_pump(100);
    sim.MouseMove(toolbar_point(row) + wxPoint(0, 200));
}

// A picture of the screen for a person to look at, when asked for (the
// folder in KES_SCREENSHOT_DIR).
inline void take_screenshot(const std::string &name) {
    const char *shots = getenv("KES_SCREENSHOT_DIR");
    if (!shots) return;
    kestro_app_pump(300);
    std::string command = std::string("import -window root '") + shots + "/" + name + "'";
    EXPECT_EQ(system(command.c_str()), 0);
}

// The program on a copy of the bundled model in a new folder (*dir), with
// that folder as its home; it runs until the tests end.
class Bundled_model_program : public ::testing::Environment {
public:
    Bundled_model_program(const char *folder_prefix, std::string *dir) : prefix_(folder_prefix), dir_(dir) {}
    void SetUp() override {
        take_display();
        *dir_ = make_temp_dir(prefix_);
        std::filesystem::copy_file(std::string(KES_BUILD_DIR) + "/kesread.kmf", *dir_ + "/kesread.kmf");
        setenv("HOME", dir_->c_str(), 1);
        setenv("XDG_STATE_HOME", (*dir_ + "/state").c_str(), 1);
        kestro_install_app(("\"" + *dir_ + "/kesread.kmf\"").c_str());
        ASSERT_EQ(start_program_on_display(), 1);
        ASSERT_TRUE(pump_until([] { return !current_model_path().empty() && wait_for_model_reads(0); }, 30000));
        ASSERT_NE(active_toolbar(), nullptr);
    }
    void TearDown() override {
        kestro_app_stop();
        std::filesystem::remove_all(*dir_);
    }

private:
    const char *prefix_;
    std::string *dir_;
};
