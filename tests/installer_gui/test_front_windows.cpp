// The bundle installer's three windows under a window manager: the readme
// and the licence with their texts, the target window refusing an empty
// field (a stop box) and installing into a folder (an information box that
// says so); cancelling the licence ends it, and a text it cannot read it
// names with the reason. With KESTRO_SHOT_DIR set, each window and the
// last box are kept as pictures.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/uiaction.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "installer/bundle/front_windows.h"
#include "tests/installer_gui/installer_app.h"
#include "winapi/winapi_gdi.h"
#include "winapi/wx_internal.h"
#include "tests/support/bare_app.h"
#include "tests/support/file_helpers.h"
#include "tests/support/screenshot.h"
#include "tests/support/window_manager.h"

namespace {

const auto *Env = ::testing::AddGlobalTestEnvironment(new Installer_app("kesfront"));
std::vector<std::pair<std::string, bool>> Alerts;  // message, success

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
        set_front_alert([](const std::string &m, bool success) { Alerts.emplace_back(m, success); });
    }
    void TearDown() override {
        idle_step() = nullptr;
        set_front_alert(nullptr);
        system(("rm -rf '" + dir + "'").c_str());
    }
    // Drives the windows: act(step, window) once per window shown, once it
    // stands still on the screen.
    void drive(const std::function<void(int, HWND)> &act, bool keyboard = false) {
        drive_windows(front_current_window, act, 300, keyboard);
    }
    std::string dir, medium;
};

TEST_F(FrontWindows, ReadmeLicenceAndTargetInstallTheBundle) {
    std::vector<int> steps;
    drive([&](int step, HWND w) {
        steps.push_back(step);
        screenshot(("bundle_window_" + std::to_string(step)).c_str(), 0);
        expect_client_size(w, 560, 420);
        if (step == 0) {
            EXPECT_EQ(control_text(w, FRONT_TEXT), "Kestro read me \nSecond line");
        } else if (step == 1) {
            EXPECT_EQ(control_text(w, FRONT_TEXT), "Licence terms");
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
    EXPECT_EQ(Alerts, (std::vector<std::pair<std::string, bool>>{
                          {"You must fill in the software installation target", false},
                          {"Kestro has successfully been installed to " + dir + "/target", true}}));
    EXPECT_EQ(slurp(dir + "/target/Kestro.app/kestro"), "program");
}

// A refusal stops with the stop box of the install; the success is an
// information box in the install's name.
TEST(FrontAlerts, SuccessInformsAndAFailureStops) {
    EXPECT_STREQ(front_alert_caption(true), "Kestro Install");
    EXPECT_EQ(front_alert_style(true), (unsigned)(MB_OK | MB_ICONASTERISK));
    EXPECT_STREQ(front_alert_caption(false), "Stop from Kestro Install");
    EXPECT_EQ(front_alert_style(false), (unsigned)(MB_OK | MB_ICONHAND));
}

// The end of an install as the user sees it: the box that says where
// Kestro went, under the install's name.
TEST_F(FrontWindows, TheInstallEndsWithABoxSayingWhereKestroWent) {
    set_front_alert(nullptr);
    std::string caption, text;
    drive([&](int step, HWND w) {
        if (step == 2) vwx_set_dlg_item_text(w, FRONT_TARGET, (dir + "/target").c_str());
        KestroSendMessage(w, WM_COMMAND, FRONT_CONFIRM, 0);
    });
    // The box runs its own loop: the idle step answers it once the window
    // manager shows it framed and it stands still there.
    auto drive_front = idle_step();
    Frame_rect last{};
    DWORD still_since = 0;
    idle_step() = [&, drive_front] {
        if (!Running_message_box) {
            drive_front();
            return;
        }
        Frame_rect now{};
        const std::string title = Running_message_box->GetTitle().ToStdString();
        if (!own_frame(title, &now) || now.left != last.left || now.top != last.top || now.right != last.right ||
            now.bottom != last.bottom) {
            last = now;
            still_since = KestroGetTickCount();
            return;
        }
        if (KestroGetTickCount() - still_since < 300) return;
        caption = title;
        screenshot("bundle_installed", 0);
        Running_message_box->EndModal(wxID_OK);
    };
    EXPECT_EQ(run_front_end(medium, ""), 0);
    EXPECT_EQ(caption, "Kestro Install");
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

// Escape cancels in every window, the target window too (its field has
// the keyboard): the install ends there, nothing put in place.
TEST_F(FrontWindows, EscapeCancelsInEachWindow) {
    for (int at : {0, 2}) {
        std::vector<int> steps;
        drive([&](int step, HWND w) {
            steps.push_back(step);
            if (step < at) {
                KestroSendMessage(w, WM_COMMAND, FRONT_CONFIRM, 0);
                return;
            }
            if (step == 2) vwx_set_dlg_item_text(w, FRONT_TARGET, (dir + "/target").c_str());
            wxUIActionSimulator().Char(WXK_ESCAPE);
        }, true);
        EXPECT_EQ(run_front_end(medium, ""), -1) << "Escape in window " << at;
        EXPECT_EQ(steps.back(), at);
        EXPECT_EQ(steps.size(), (size_t)at + 1);
    }
    EXPECT_NE(access((dir + "/target/Kestro.app").c_str(), F_OK), 0);
    EXPECT_TRUE(Alerts.empty());
}

// A text that cannot be read ends the front end before its window, saying
// which file and why: one line on standard error and a stop box.
TEST_F(FrontWindows, ATextThatCannotBeReadIsNamedWithTheReason) {
    const struct {
        const char *what;
        const char *file;
        const char *reason;
        std::vector<int> windows;  // shown before
    } cases[] = {
        {"no readme", "readme.txt", "No such file or directory", {}},
        {"a folder in the readme's place", "readme.txt", "Is a directory", {}},
        {"no licence", "license.txt", "No such file or directory", {0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = medium + c.file;
        unlink(path.c_str());
        if (strcmp(c.reason, "Is a directory") == 0) mkdir(path.c_str(), 0755);
        Alerts.clear();
        std::vector<int> windows;
        drive([&](int step, HWND w) {
            windows.push_back(step);
            KestroSendMessage(w, WM_COMMAND, FRONT_CONFIRM, 0);
        });
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_front_end(medium, ""), -1);
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string message = path + " cannot be read: " + c.reason;
        EXPECT_EQ(err, "kesfront: " + message + "\n");
        EXPECT_EQ(Alerts, (std::vector<std::pair<std::string, bool>>{{message, false}}));
        EXPECT_EQ(windows, c.windows);
        rmdir(path.c_str());
        spit(path, "text");
    }
}

}  // namespace
