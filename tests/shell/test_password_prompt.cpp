// A protected model opened from the program asks for its password in the
// password dialog, its typing hidden: a wrong password is refused and the
// model stays as it was; the right one opens the model.
#include <gtest/gtest.h>

#include <wx/timer.h>
#include <wx/uiaction.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "dialogs/common/dialog_hooks.h"
#include "runtime/globals.h"
#include "runtime/package.h"
#include "shell/message_filter.h"
#include "shell/model_activation.h"
#include "tests/support/model_builder.h"
#include "tests/support/program_in_process.h"
#include "tests/support/screenshot.h"
#include "tests/support/slow_build.h"
#include "winapi/winapi_internal.h"
#include "winapi/wx_internal.h"

namespace {

std::string Dir;

const auto *Env = ::testing::AddGlobalTestEnvironment(new Bundled_model_program("kes_password", &Dir));

const int WAIT_MS = (int)(30000 * Slow_build_factor);

std::atomic<int> Boxes{0};
int count_box(const char *, const char *, unsigned) {
    Boxes++;
    return IDOK;
}

// What one answer to the password dialog saw.
struct Prompt_seen {
    bool shown = false;
    bool hidden_typing = false;
    std::string prompt;
};

// Opens the package from the program and answers its password dialog by
// typing password on the keyboard and pressing OK; waits until the program
// has read or refused the package.
Prompt_seen open_typing(const std::string &package, const std::string &password, const char *shot) {
    Prompt_seen seen;
    int step = 0, ticks = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent &) {
        HWND d = KestroTopDialog;
        HWND edit = d ? KestroGetDlgItem(d, 1660) : nullptr;
        if (++ticks > 400 || !edit) return;
        char text[256] = "";
        if (step == 0) {
            seen.shown = true;
            get_window_text(KestroGetDlgItem(d, 1658), text, sizeof text);
            seen.prompt = text;
            wxWindow *box = window_record(edit) ? window_record(edit)->wx_window : nullptr;
            seen.hidden_typing = box && box->HasFlag(wxTE_PASSWORD);
            KestroSetFocus(edit);
            step = 1;
        } else if (step == 1 && KestroGetFocus() == edit) {
            wxUIActionSimulator().Text(password.c_str());
            step = 2;
        } else if (step == 2) {
            get_window_text(edit, text, sizeof text);
            if (text != password) return;  // the keys are still coming
            screenshot(shot, 0);
            step = 3;
            KestroSendMessage(d, WM_COMMAND, IDOK, 0);
        }
    });
    timer.Start(100);
    EXPECT_EQ(kestro_open_model_file(package.c_str()), 1);
    EXPECT_TRUE(pump_until([&] { return step == 3 && !KestroTopDialog && EV.work_count == 0 && wait_for_model_reads(0); },
                           WAIT_MS))
        << "step " << step;
    timer.Stop();
    pump_until([] { return posted_message_count() == 0; });  // what the read posted is handled
    return seen;
}

TEST(Password_prompt, AProtectedModelIsOpenedOnlyWithItsPasswordTypedHidden) {
    const std::string package = Dir + "/locked.kpm";
    const std::vector<Package_member> members = {
        {"locked.ini", PACKAGE_MEMBER_SETTINGS, "[settings]\n"},
        {"locked.kmf", PACKAGE_MEMBER_PLAIN, read_file_bytes(Dir + "/kesread.kmf")}};
    Package_options options;
    options.password = "open sesame";
    ASSERT_EQ(write_file_package(package.c_str(), members, options), "");
    const std::string before = current_model_path();
    ASSERT_EQ(before, Dir + "/kesread.kmf");

    Dialog_hooks hooks = dialog_hooks();
    const Dialog_hooks saved = hooks;
    hooks.message_box = count_box;
    set_dialog_hooks(hooks);

    // A wrong password: refused with a message, the model stays.
    Prompt_seen wrong = open_typing(package, "sesame", "password-wrong");
    EXPECT_TRUE(wrong.shown);
    EXPECT_TRUE(wrong.hidden_typing);
    EXPECT_FALSE(wrong.prompt.empty());
    EXPECT_GE(Boxes.load(), 1);
    EXPECT_NE(current_model_path(), Dir + "/locked.kmf");

    // The right one opens the packaged model.
    Prompt_seen right = open_typing(package, "open sesame", "password-right");
    EXPECT_TRUE(right.shown);
    EXPECT_EQ(current_model_path(), Dir + "/locked.kmf");

    set_dialog_hooks(saved);
}

}  // namespace
