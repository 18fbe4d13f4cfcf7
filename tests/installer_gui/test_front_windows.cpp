// The bundle installer's three windows under a window manager: the readme
// and the licence with their texts, the target window refusing an empty
// field and installing into a folder; cancelling the licence ends it, and
// without its readme it shows nothing. With KESTRO_SHOT_DIR set, each
// window is kept as a picture.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <functional>

#include "installer/bundle/front_windows.h"
#include "tests/installer_gui/installer_app.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Installer_app("kesfront"));
std::vector<std::string> Alerts;

std::string item(HWND w, int id) {
    char buffer[4096];
    int n = get_dlg_item_text(w, id, buffer, sizeof buffer);
    return std::string(buffer, n > 0 ? (size_t)n : 0);
}

class FrontWindows : public ::testing::Test {
protected:
    void SetUp() override {
        dir = make_temp_dir("kes_front");
        medium = dir + "/medium/";
        ASSERT_EQ(system(("mkdir -p '" + medium + "Kestro.app' '" + dir + "/target'").c_str()), 0);
        ASSERT_EQ(system(("cp '" KES_BUILD_DIR "/kesinst' '" + medium + "'").c_str()), 0);
        spit(medium + "Kestro.app/kestro", "program");
        spit(medium + "readme.txt", "Kestro read me\r\nSecond line");
        spit(medium + "license.txt", "Licence terms");
        Alerts.clear();
        set_front_alert([](const std::string &m) { Alerts.push_back(m); });
    }
    void TearDown() override {
        idle_step() = nullptr;
        set_front_alert(nullptr);
        system(("rm -rf '" + dir + "'").c_str());
    }
    // Drives the windows: act(step, window) once per window shown, after a moment.
    void drive(const std::function<void(int, HWND)> &act) { drive_windows(front_current_window, act, 400); }
    std::string dir, medium;
};

TEST_F(FrontWindows, ReadmeLicenceAndTargetInstallTheBundle) {
    std::vector<int> steps;
    drive([&](int step, HWND w) {
        steps.push_back(step);
        screenshot(("bundle_window_" + std::to_string(step)).c_str(), 0);
        expect_client_size(w, 560, 420);
        if (step == 0) {
            EXPECT_EQ(item(w, FRONT_TEXT), "Kestro read me \nSecond line");
        } else if (step == 1) {
            EXPECT_EQ(item(w, FRONT_TEXT), "Licence terms");
        }
        if (step == 2) {
            vwx_set_dlg_item_text(w, FRONT_TARGET, "");
            KestroSendMessage(w, WM_COMMAND, FRONT_CONFIRM, 0);  // refused: the window stays
            EXPECT_EQ(front_current_window(nullptr), w);
            vwx_set_dlg_item_text(w, FRONT_TARGET, (dir + "/target").c_str());
        }
        KestroSendMessage(w, WM_COMMAND, FRONT_CONFIRM, 0);
    });
    EXPECT_EQ(run_front_end(medium, ""), 0);
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Alerts, (std::vector<std::string>{"You must fill in the software installation target",
                                                "Kestro has successfully been installed to " + dir + "/target"}));
    EXPECT_EQ(slurp(dir + "/target/Kestro.app/kestro"), "program");
}

TEST_F(FrontWindows, CancellingTheLicenceEndsWithoutTheTargetWindow) {
    std::vector<int> steps;
    drive([&](int step, HWND w) {
        steps.push_back(step);
        KestroSendMessage(w, WM_COMMAND, step == 1 ? FRONT_CANCEL : FRONT_CONFIRM, 0);
    });
    EXPECT_EQ(run_front_end(medium, ""), -1);
    EXPECT_EQ(steps, (std::vector<int>{0, 1}));
    EXPECT_TRUE(Alerts.empty());
}

TEST_F(FrontWindows, WithoutItsReadmeNothingIsShown) {
    unlink((medium + "readme.txt").c_str());
    bool any = false;
    drive([&](int, HWND w) {
        any = true;
        KestroSendMessage(w, WM_COMMAND, FRONT_CANCEL, 0);
    });
    EXPECT_EQ(run_front_end(medium, ""), -1);
    EXPECT_FALSE(any);
}

}  // namespace
